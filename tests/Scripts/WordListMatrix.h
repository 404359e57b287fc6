#pragma once

#include "MatrixCoding.h"
#include "WordLists.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// A table of plain-text files drawn from real word lists with a seed: sentences of 2 to 12
// random words in every language the lists give, with the punctuation of the language, each
// written in every encoding that writes it exactly (precomposed, decomposed, or composed as far
// as the code page composes), as
// - a whole file (file), a heading of 2 to 4 words (heading), a long text past 1,024 bytes
//   beyond ASCII (long);
// - pasted into a script kept in UTF-8 whose own text is drawn the same way from another
//   language, the scripts' writing systems taken in turn: a word (word), a line (line), several
//   lines (lines), a word glued to a word of the script on either side (glued), inside the
//   script's quotes or the script's word inside pasted quotes (quoted), and two lines from two
//   code pages (twoPastes).
namespace WordListMatrix {

// The kinds of file in the order the table draws them.
inline const QStringList kKinds = {QStringLiteral("file"),  QStringLiteral("heading"), QStringLiteral("long"),
                                   QStringLiteral("word"),  QStringLiteral("line"),    QStringLiteral("lines"),
                                   QStringLiteral("glued"), QStringLiteral("quoted"),  QStringLiteral("twoPastes")};

// The seed CI draws the table with; the tally of exact cells kept beside the test is of it.
constexpr std::uint64_t kFixedSeed = 20250611;

// What each file is made of: the script's own text in UTF-8, a whole file, or a pasted run.
struct Segment {
    enum class Role { host, file, paste };
    Role role = Role::host;
    QString text;
    QByteArray bytes;
    std::vector<QString> leftOut;  // what a pair of kLeftOut reads the bytes as
};

struct Cell {
    int index = 0;  // its place in the table drawn with the seed
    QString kind;
    QString language;
    QString writingSystem;
    QString form;      // NFC, NFD, or "composed": composed as far as the code page writes it
    QString encoding;  // of the paste, or of the two pastes ("KOI8-R+ISO-8859-7")
    QString host;      // the language of the UTF-8 script; empty for a whole file
    std::vector<Segment> segments;

    QByteArray bytes() const;
    QString exact() const;
    QString name() const;
};

// Pairs of encodings whose readings of a language's (or writing system's) text the bytes do not
// tell apart.
extern const std::vector<MatrixCoding::LeftOut> kLeftOut;

std::vector<Cell> cells(const std::vector<WordLists::WordList>& lists, std::uint64_t seed);

// How `decoded` (none: refused) reads the cell.
MatrixCoding::Outcome judge(const Cell& cell, const std::optional<QString>& decoded);

}  // namespace WordListMatrix
