#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// What the tables of plain-text files share: writing a text in an encoding and reading it back,
// what a pasted run gives once its bytes are lost, and the tally of how each file read.
namespace MatrixCoding {

// Every code page the decoder may name or read, the DOS code pages of the scripts' languages,
// and Unicode with and without a byte-order mark.
extern const std::vector<const char*> kEncodings;

// `text` in `encoding` (an ICU name, or UTF-16LE, UTF-16BE, UTF-32LE, UTF-32BE, with "+mark" for
// a byte-order mark, UTF-8+mark, Johab), none where the encoding does not write it exactly.
std::optional<QByteArray> encode(const QString& text, const QString& encoding);

// Whether `encoding` is Unicode (a byte-order mark or UTF-16 and UTF-32), not a code page.
bool isUnicode(const QString& encoding);

// The bytes read in `encoding` (an ICU name), none where it does not read them.
std::optional<QString> decodeStrictly(const QByteArray& bytes, const char* encoding);

// What pasted bytes read as once they are lost: each byte beyond ASCII one U+FFFD, the rest as
// it is.
QString repairedPaste(const QByteArray& bytes);

// A text whose bytes are plausible text in two encodings, the one that wrote it and `read`: it
// may read as either. `language` names a language of the table, or a writing system.
struct LeftOut {
    const char* language;
    const char* written;
    const char* read;
};

// What the bytes of a text in `language` (or `writingSystem`) written in `encoding` read as in
// another encoding, for each pair of `pairs` that names it and reads them as plausible text.
std::vector<QString> leftOutReadings(const std::vector<LeftOut>& pairs, const QString& language,
                                     const QString& writingSystem, const QString& encoding, const QByteArray& bytes);

// exact: as written; repaired: a pasted run lost (repairedPaste), the rest as written, or a whole
// file lost so, its ASCII as written; refused:
// no text; leftOut: as a pair of the table reads it; leftOutAsUtf8: a file whose bytes are all
// valid UTF-8, read so; wrong: any other text.
enum class Outcome { exact, repaired, refused, leftOut, leftOutAsUtf8, wrong };

QString outcomeName(Outcome outcome);

// How the files of each kind read, the kinds in the order given or first counted.
struct Tally {
    QStringList kinds;
    std::map<QString, std::map<Outcome, int>> counts;

    void add(const QString& kind, Outcome outcome);
    int count(const QString& kind, Outcome outcome) const;
    int total(Outcome outcome) const;
    QString summary() const;
};

// The counts kept in the repository beside a table's test: "kind count" lines for the exact
// files, "wrong kind count" lines for those read as other text, # comments. None where the file
// is missing.
struct Kept {
    std::map<QString, int> exact;
    std::map<QString, int> wrong;
};
Kept kept(const QString& path);

// Prints the exact and wrong counts of each kind of `tally` to keep in `keptFile` (a path in the
// source tree), and fails the test where a kind has fewer exact files, or more read as other
// text, than that file keeps.
void expectNoWorseThanKept(const Tally& tally, const char* keptFile);

}  // namespace MatrixCoding
