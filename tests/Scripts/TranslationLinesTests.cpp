// Plain-text import over lines people wrote: the translations of the programs every Debian system
// holds (coreutils, dpkg, tar, grep, sed, findutils, diffutils, bash), with their quotation
// marks, apostrophes and dashes. Each language's lines are drawn with a fixed seed and written in
// the code page its Windows users' files are in, each line alone and six in one file. A file may
// read exactly, lose its letters beyond ASCII (one U+FFFD a byte), or be refused; no language may
// have fewer exact lines or files, nor more read as other text, than the tally kept beside this
// test.
#include "MatrixCoding.h"
#include "SeededRandom.h"

#include "Scripts/PlainTextDecoder.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <set>

namespace {

using MatrixCoding::Outcome;

constexpr std::uint64_t kSeed = 20261216;
constexpr int kLinesAlone = 60;
constexpr int kFiles = 10;
constexpr int kLinesPerFile = 6;
constexpr qsizetype kShortestLine = 20;
constexpr qsizetype kLongestLine = 200;

const char kKeptFile[] = "tests/Scripts/TranslationLinesExact.txt";
const char kLocaleFolder[] = "/usr/share/locale";
const char* const kCatalogues[] = {"coreutils", "dpkg", "tar", "grep", "sed", "findutils", "diffutils", "bash"};

struct Language {
    const char* name;  // as the catalogues' folder names it
    const char* codePage;
};
const Language kLanguages[] = {
    {"en@quot", "windows-1252"}, {"de", "windows-1252"}, {"fr", "windows-1252"}, {"es", "windows-1252"},
    {"it", "windows-1252"},    {"pt", "windows-1252"}, {"pt_BR", "windows-1252"}, {"nl", "windows-1252"},
    {"sv", "windows-1252"},    {"da", "windows-1252"}, {"nb", "windows-1252"}, {"fi", "windows-1252"},
    {"ca", "windows-1252"},    {"ga", "windows-1252"}, {"eu", "windows-1252"}, {"gl", "windows-1252"},
    {"cs", "windows-1250"},    {"pl", "windows-1250"}, {"hu", "windows-1250"}, {"sk", "windows-1250"},
    {"sl", "windows-1250"},    {"hr", "windows-1250"}, {"ro", "windows-1250"}, {"ru", "windows-1251"},
    {"uk", "windows-1251"},    {"bg", "windows-1251"}, {"be", "windows-1251"}, {"sr", "windows-1251"},
    {"el", "windows-1253"},    {"tr", "windows-1254"}, {"he", "windows-1255"}, {"ar", "windows-1256"},
    {"lt", "windows-1257"},    {"lv", "windows-1257"}, {"et", "windows-1257"}, {"vi", "windows-1258"},
    {"ja", "Shift_JIS"},       {"zh_CN", "GBK"},       {"zh_TW", "Big5"},        {"ko", "windows-949"},
    {"th", "windows-874"},
};

// The translations a GNU message catalogue holds, the first plural form of each; none where the
// file is missing or not a catalogue.
std::vector<QString> translationsIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    constexpr quint32 kMagic = 0x950412de;
    if (data.size() < 20) return {};
    const bool little = qFromLittleEndian<quint32>(data.constData()) == kMagic;
    if (!little && qFromBigEndian<quint32>(data.constData()) != kMagic) return {};
    const auto word = [&](quint64 at) -> std::optional<quint32> {
        if (at + 4 > quint64(data.size())) return std::nullopt;
        return little ? qFromLittleEndian<quint32>(data.constData() + at) : qFromBigEndian<quint32>(data.constData() + at);
    };
    const quint32 count = word(8).value_or(0);
    const quint64 originals = word(12).value_or(0);
    const quint64 translated = word(16).value_or(0);
    std::vector<QString> texts;
    for (quint64 i = 0; i < count; ++i) {
        const auto originalLength = word(originals + 8 * i);
        const auto length = word(translated + 8 * i);
        const auto offset = word(translated + 8 * i + 4);
        if (!originalLength || !length || !offset || quint64(*offset) + *length > quint64(data.size())) break;
        if (*originalLength == 0) continue;  // the catalogue's header
        const QByteArray text = data.mid(*offset, *length);
        texts.push_back(QString::fromUtf8(text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'))));
    }
    return texts;
}

// The lines of a language's translations that make a line of text: of some length, with
// characters beyond ASCII that its code page writes, no control character, each once.
std::vector<QString> linesOf(const Language& language) {
    std::set<QString> lines;
    for (const char* catalogue : kCatalogues) {
        const QString path = QStringLiteral("%1/%2/LC_MESSAGES/%3.mo").arg(QLatin1String(kLocaleFolder), QLatin1String(language.name), QLatin1String(catalogue));
        for (const QString& translation : translationsIn(path)) {
            for (const QString& piece : translation.split(u'\n')) {
                const QString line = piece.trimmed();
                if (line.size() < kShortestLine || line.size() > kLongestLine) continue;
                if (std::none_of(line.begin(), line.end(), [](QChar c) { return c.unicode() >= 0x80; })) continue;
                if (std::any_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x20 || c == QChar::ReplacementCharacter; })) continue;
                if (!MatrixCoding::encode(line, QLatin1String(language.codePage))) continue;
                lines.insert(line);
            }
        }
    }
    return {lines.begin(), lines.end()};
}

Outcome judge(const QString& text, const QByteArray& bytes, const std::optional<QString>& decoded) {
    if (!decoded) return Outcome::refused;
    if (*decoded == text) return Outcome::exact;
    if (*decoded == MatrixCoding::repairedPaste(bytes)) return Outcome::repaired;
    // Bytes of a code page that are valid UTF-8 as well are taken as UTF-8, as import takes any.
    if (const auto utf8 = MatrixCoding::decodeStrictly(bytes, "UTF-8"); utf8 && *utf8 == *decoded) return Outcome::leftOutAsUtf8;
    return Outcome::wrong;
}

TEST(TranslationLines, readAsWrittenLostOrNotAtAllInTheirLanguagesCodePage) {
    MatrixCoding::Tally tally;
    int languages = 0;
    int shown = 0;
    for (const Language& language : kLanguages) {
        std::vector<QString> lines = linesOf(language);
        if (lines.empty()) continue;
        ++languages;
        SeededRandom random(SeededRandom::seedFor(kSeed, QLatin1String(language.name)));
        for (std::size_t i = lines.size(); i > 1; --i) std::swap(lines[i - 1], lines[random.below(i)]);
        std::vector<QString> texts;
        std::vector<QString> kinds;
        std::size_t next = 0;
        for (int i = 0; i < kLinesAlone && next < lines.size(); ++i) {
            texts.push_back(lines[next++] + u'\n');
            kinds.push_back(QLatin1String(language.name) + QStringLiteral("/line"));
        }
        for (int i = 0; i < kFiles && next + kLinesPerFile <= lines.size(); ++i) {
            QString file;
            for (int k = 0; k < kLinesPerFile; ++k) file += lines[next++] + u'\n';
            texts.push_back(file);
            kinds.push_back(QLatin1String(language.name) + QStringLiteral("/file"));
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const QByteArray bytes = *MatrixCoding::encode(texts[i], QLatin1String(language.codePage));
            const std::optional<QString> decoded = PlainTextDecoder::decode(bytes);
            const Outcome outcome = judge(texts[i], bytes, decoded);
            tally.add(kinds[i], outcome);
            if (outcome == Outcome::wrong && ++shown <= 40) {
                const auto shownText = [](const QString& text) { return QString(text).replace(u'\n', QStringLiteral(" ⏎ ")).left(300).toStdString(); };
                std::cout << "WRONG " << kinds[i].toStdString() << " (" << language.codePage << ")\n  written: " << shownText(texts[i])
                          << "\n  read as: " << shownText(*decoded) << '\n';
            }
        }
    }
    if (languages == 0) GTEST_SKIP() << "no translation under " << kLocaleFolder << " (a system installed without them)";
    std::cout << tally.summary().toStdString() << '\n';

    MatrixCoding::expectNoWorseThanKept(tally, kKeptFile);
}

}  // namespace
