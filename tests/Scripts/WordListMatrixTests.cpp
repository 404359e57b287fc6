// Plain-text import over a table drawn from real word lists with a seed (WordListMatrix.h):
// every file must give its text exactly; a pasted run may be lost (one U+FFFD a byte beyond
// ASCII) with the script's own text around it exact; a file may be refused, read as a pair of
// encodings the bytes do not tell apart, or, where all its bytes are valid UTF-8, as UTF-8;
// never as other text. A byte-order mark leaves no doubt. With the fixed seed no kind may have
// fewer exact files, nor more files read as other text, than the tally kept beside this test
// (the files read as other text are those the decoder still gets wrong; the tally only goes down).
//
// CADENZO_MATRIX_SEED=<number> draws another table (then any wrong file fails the test);
// CADENZO_MATRIX_DUMP=<path> writes every file that did not read exactly to <path>, one a line:
// kind, language, encoding, host, outcome, expected, decoded, bytes in hex, tab-separated.
#include "WordListMatrix.h"

#include "Scripts/PlainTextDecoder.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using MatrixCoding::Outcome;
using WordListMatrix::Cell;

constexpr int kWordsPerLanguage = 3000;
constexpr int kWrongShown = 40;
constexpr qsizetype kHexShown = 160;

const char kFloorsFile[] = "tests/Scripts/WordListMatrixExact.txt";

// Control characters and the tab that parts the fields of the dump written visibly.
QString visible(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0)) out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else out += c;
    }
    return out;
}

QString hex(const QByteArray& bytes, qsizetype most) {
    const QString shown = QString::fromLatin1(bytes.left(most).toHex(' '));
    return bytes.size() > most ? shown + QStringLiteral(" … (%1 bytes)").arg(bytes.size()) : shown;
}

// The dictionaries' own forms: affix flags after a slash, fields after a tab, a byte-order mark,
// and the SET line anywhere in the .aff file after a space or a tab.
TEST(WordLists, readsTheWordOfADictionaryEntryAndTheEncodingOfItsAffixFile) {
    struct Entry {
        const char* line;
        const char* word;  // nullptr: none
    };
    const Entry entries[] = {{"Straße/NS", "Straße"}, {"üzletág/2\t24067", "üzletág"}, {"Москва", "Москва"},
                             {"po:noun st:word", "po:noun"}, {"1\\/2/X", nullptr}, {"/AB", nullptr}};
    for (const Entry& e : entries) {
        const auto word = WordLists::dicEntryWord(QByteArrayView(e.line));
        if (e.word) EXPECT_EQ(word, QByteArray(e.word)) << e.line;
        else EXPECT_FALSE(word) << e.line;
    }
    struct Aff {
        const char* text;
        const char* encoding;
    };
    const Aff affs[] = {{"SET UTF-8\nTRY abc\n", "UTF-8"},
                        {"FLAG\tlong\nAF 2\nAF TbTc # 1\nSET\tUTF-8\r\n", "UTF-8"},
                        {"\xEF\xBB\xBFSET ISO8859-2\r\nTRY a\n", "ISO-8859-2"},
                        {"SET microsoft-cp1251\n", "windows-1251"},
                        {"TRY esiar\n", "ISO-8859-1"}};
    for (const Aff& aff : affs) EXPECT_EQ(WordLists::affEncoding(QByteArray(aff.text)), QByteArray(aff.encoding)) << aff.text;
}

TEST(WordListMatrix, everyDrawnFileReadsAsWrittenRepairedLeftOutOrNotAtAll) {
    const QByteArray seedText = qgetenv("CADENZO_MATRIX_SEED");
    bool fromEnvironment = false;
    const std::uint64_t seed = seedText.isEmpty() ? WordListMatrix::kFixedSeed : seedText.toULongLong(&fromEnvironment);
    ASSERT_TRUE(seedText.isEmpty() || fromEnvironment) << "CADENZO_MATRIX_SEED is no number: " << seedText.toStdString();
    std::cout << "word-list matrix seed " << seed
              << (fromEnvironment ? " (from CADENZO_MATRIX_SEED)" : " (fixed; CADENZO_MATRIX_SEED draws another table)") << '\n';

    QElapsedTimer timer;
    timer.start();
    const std::vector<WordLists::WordList> lists = WordLists::load(seed, kWordsPerLanguage);
    if (lists.empty()) {
        GTEST_SKIP() << "no word list installed: tools/install-deps.sh installs tools/deps/test-tools.txt";
    }
    const std::vector<Cell> cells = WordListMatrix::cells(lists, seed);
    const qint64 drawnMs = timer.restart();

    std::map<QString, int> perSystem;
    std::map<QString, std::vector<QString>> languagesPerSystem;
    std::map<QString, int> hostsPerSystem;
    std::map<QString, QString> systemOf;
    for (const auto& list : lists) {
        languagesPerSystem[list.writingSystem].push_back(list.language);
        systemOf[list.language] = list.writingSystem;
    }
    for (const Cell& cell : cells) {
        ++perSystem[cell.writingSystem];
        if (!cell.host.isEmpty()) ++hostsPerSystem[systemOf[cell.host]];
    }
    std::cout << cells.size() << " files from " << lists.size() << " word lists, by writing system:\n";
    for (const auto& [system, count] : perSystem) {
        std::cout << "  " << system.toStdString() << ' ' << count << ", host of " << hostsPerSystem[system] << " (" << QStringList(languagesPerSystem[system].begin(), languagesPerSystem[system].end()).join(u' ').toStdString() << ")\n";
    }

    const QString dumpPath = qEnvironmentVariable("CADENZO_MATRIX_DUMP");
    QFile dump(dumpPath);
    if (!dumpPath.isEmpty()) {
        ASSERT_TRUE(dump.open(QIODevice::WriteOnly | QIODevice::Truncate)) << dumpPath.toStdString();
    }

    MatrixCoding::Tally tally;
    tally.kinds = WordListMatrix::kKinds;
    std::map<QString, double> msPerKind;
    int wrong = 0;
    std::vector<const Cell*> markNotExact;
    for (const Cell& cell : cells) {
        const QByteArray bytes = cell.bytes();
        QElapsedTimer decoding;
        decoding.start();
        const auto decoded = PlainTextDecoder::decode(bytes);
        msPerKind[cell.kind] += decoding.nsecsElapsed() / 1e6;
        const Outcome outcome = WordListMatrix::judge(cell, decoded);
        tally.add(cell.kind, outcome);
        if (cell.encoding.endsWith(u"+mark") && outcome != Outcome::exact) markNotExact.push_back(&cell);
        if (outcome == Outcome::wrong && ++wrong <= kWrongShown) {
            std::cout << "WRONG #" << cell.index << ' ' << cell.name().toStdString() << "\n  bytes: " << hex(bytes, kHexShown).toStdString()
                      << "\n  written: " << visible(cell.exact()).left(400).toStdString()
                      << "\n  read as: " << visible(*decoded).left(400).toStdString() << '\n';
        }
        if (dump.isOpen() && outcome != Outcome::exact) {
            const QStringList fields = {cell.kind, cell.language, cell.encoding + u' ' + cell.form, cell.host, MatrixCoding::outcomeName(outcome),
                                        visible(cell.exact()), decoded ? visible(*decoded) : QString(), QString::fromLatin1(bytes.toHex())};
            dump.write(fields.join(u'\t').toUtf8() + '\n');
        }
    }
    const qint64 decodedMs = timer.elapsed();
    std::cout << tally.summary().toStdString() << '\n'
              << "drawn in " << drawnMs << " ms, decoded and judged in " << decodedMs << " ms; decoding took";
    for (const QString& kind : tally.kinds) std::cout << ' ' << kind.toStdString() << ' ' << qRound(msPerKind[kind]) << " ms";
    std::cout << '\n';
    if (wrong > kWrongShown) std::cout << "(" << wrong - kWrongShown << " more wrong files not shown; CADENZO_MATRIX_DUMP lists them all)\n";

    if (fromEnvironment) {
        EXPECT_EQ(wrong, 0) << "files read as other text, seed " << seed;
    }
    // A byte-order mark leaves no doubt.
    for (std::size_t i = 0; i < markNotExact.size() && i < std::size_t(kWrongShown); ++i) {
        std::cout << "MARK NOT EXACT #" << markNotExact[i]->index << ' ' << markNotExact[i]->name().toStdString() << '\n';
    }
    EXPECT_TRUE(markNotExact.empty()) << markNotExact.size() << " files with a byte-order mark not read exactly";

    if (fromEnvironment) return;
    MatrixCoding::expectNoWorseThanKept(tally, kFloorsFile);
}

}  // namespace
