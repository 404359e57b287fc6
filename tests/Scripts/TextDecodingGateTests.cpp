// The last step of plain-text import holds whatever reading the decoder hands it to its rules:
// each file of the word-list table (WordListMatrix.h) goes through the gate with readings no
// decoder should choose (none, a code page, UTF-16, UTF-8 with runs drawn at random, each read
// in a code page drawn at random), and what comes out must keep the file's byte-order mark, its
// valid UTF-8, its words of UTF-8 and, but for several characters in common use, its ASCII as
// written, and hold no character no text holds.
#include "MatrixCoding.h"
#include "WordListMatrix.h"

#include "SeededRandom.h"
#include "Scripts/TextDecodingGate.h"
#include "Scripts/TextEncodings.h"
#include "Scripts/TextPlausibility.h"

#include <gtest/gtest.h>

namespace {

using TextDecodingGate::Reading;
using TextDecodingGate::Run;
using TextEncodings::Encoding;
using Form = Encoding::Form;

constexpr int kWordsPerLanguage = 300;
constexpr int kEveryNthCell = 4;

const std::vector<Encoding>& codePages() {
    static const std::vector<Encoding> pages = [] {
        std::vector<Encoding> list;
        for (const char* name : {"windows-1252", "windows-1251", "windows-1250", "ISO-8859-5", "KOI8-R", "Shift_JIS", "GB18030",
                                 "Big5-HKSCS", "EUC-KR", "windows-1256", "windows-1255", "TIS-620", "IBM866", "EUC-JP"})
            list.push_back({Form::icu, name});
        return list;
    }();
    return pages;
}

// Readings of `bytes` the gate must hold to its rules: none, each of a few whole readings, and
// UTF-8 with runs drawn at random, each in a code page drawn at random or in none.
std::vector<std::optional<Reading>> hostileReadings(QByteArrayView bytes, SeededRandom& random) {
    std::vector<std::optional<Reading>> readings = {std::nullopt, Reading{{Form::utf8}, {}}, Reading{{Form::utf16LE}, {}},
                                                    Reading{{Form::utf16BE}, {}}};
    readings.push_back(Reading{codePages()[random.below(codePages().size())], {}});
    std::vector<Run> runs;
    qsizetype at = 0;
    while (bytes.size() > 0 && at < bytes.size()) {
        const qsizetype begin = at + qsizetype(random.below(std::uint64_t(bytes.size() - at)));
        const qsizetype end = begin + 1 + qsizetype(random.below(std::uint64_t(std::min<qsizetype>(bytes.size() - begin, 40))));
        const std::size_t page = random.below(codePages().size() + 1);
        runs.push_back({begin, end, page < codePages().size() ? TextEncodings::lasting(codePages()[page]) : nullptr});
        at = end + qsizetype(random.below(60));
    }
    readings.push_back(Reading{{Form::utf8}, std::move(runs)});
    return readings;
}

// The words of UTF-8 of `bytes` as written, in order.
std::vector<QString> wordsOfUtf8(QByteArrayView bytes) {
    std::vector<QString> words;
    TextDecodingGate::forEachGroup(bytes, [&](const TextDecodingGate::Group& group) {
        if (TextDecodingGate::isWordOfUtf8(group))
            words.push_back(QString::fromUtf8(bytes.sliced(group.charactersBegin, group.charactersEnd - group.charactersBegin)));
    });
    return words;
}

// The characters of `text` in common use that `encoding` writes in more than one byte (in UTF-16,
// every one), a combining mark that makes a letter of some language with the ASCII letter before
// it among them.
int commonBeyondAscii(QStringView text, const Encoding& encoding) {
    int common = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!encoding.isUnicode() && c.unicode() < 0x80) continue;
        const bool letterMark = i > 0 && text[i - 1].unicode() < 0x80 && text[i - 1].isLetter() && c.category() == QChar::Mark_NonSpacing &&
                                TextDecodingGate::detail::marksALetterOfALanguage(uchar(text[i - 1].unicode()), c.unicode());
        common += (c.unicode() < 0x80 ? c.isLetterOrNumber() : TextPlausibility::isInCommonUse(c.unicode()) || letterMark) ? 1 : 0;
    }
    return common;
}

// What a rule of the gate says the text of `bytes` is, where one says; empty where the gate may choose.
std::optional<QString> fixedText(QByteArrayView bytes) {
    if (const std::optional<TextEncodings::Mark> mark = TextEncodings::byteOrderMark(bytes)) {
        if (mark->encoding.form != Form::utf8) return TextEncodings::read(mark->encoding, bytes.sliced(mark->size), TextEncodings::Undefined::replace);
        return std::nullopt;
    }
    if (bytes.isValidUtf8() && !TextDecodingGate::plainlyUnicode(bytes)) return QString::fromUtf8(bytes).remove(QChar(0xFEFF));
    return std::nullopt;
}

TEST(TextDecodingGate, holdsEveryFileToItsRulesWhateverReadingItIsGiven) {
    const std::vector<WordLists::WordList> lists = WordLists::load(WordListMatrix::kFixedSeed, kWordsPerLanguage);
    if (lists.empty()) GTEST_SKIP() << "no word list installed: tools/install-deps.sh installs tools/deps/test-tools.txt";
    const std::vector<WordListMatrix::Cell> cells = WordListMatrix::cells(lists, WordListMatrix::kFixedSeed);
    SeededRandom random(WordListMatrix::kFixedSeed);
    int checked = 0;
    int failures = 0;
    for (std::size_t c = 0; c < cells.size() && failures < 20; c += kEveryNthCell) {
        const QByteArray bytes = cells[c].bytes();
        const std::optional<QString> fixed = fixedText(bytes);
        const bool marked = TextEncodings::byteOrderMark(bytes).has_value();
        const bool validUtf8 = bytes.isValidUtf8();
        const std::vector<QString> words = wordsOfUtf8(bytes);
        for (const std::optional<Reading>& reading : hostileReadings(bytes, random)) {
            ++checked;
            const std::optional<QString> text = TextDecodingGate::text(bytes, reading);
            const QString what = cells[c].name() + QStringLiteral(" read as ") +
                                 (reading ? QString::fromLatin1(reading->encoding.name()) + QStringLiteral(" with %1 runs").arg(reading->runs.size()) : QStringLiteral("nothing"));
            const auto fail = [&](const char* rule) {
                ADD_FAILURE() << rule << ": " << what.toStdString() << "\n  gave " << (text ? text->left(200).toStdString() : "nothing");
                ++failures;
            };
            if (fixed) {
                // No text file holds NUL: one that would is refused.
                const std::optional<QString> expected = fixed->contains(QChar(u'\0')) ? std::nullopt : fixed;
                if (text != expected) fail("a byte-order mark or valid UTF-8 decides");
                continue;
            }
            if (!text) continue;
            if (text->contains(QChar(u'\0'))) fail("no text holds NUL");
            if (!marked && !validUtf8 && TextEncodings::holdsImpossible(*text)) fail("no character no text holds");
            // A whole reading that takes ASCII bytes into other characters comes out only where it
            // holds several characters in common use beyond ASCII, never for one or two.
            if (!marked && !validUtf8 && reading && reading->encoding.form != Form::utf8 &&
                text == TextEncodings::read(reading->encoding, bytes, TextEncodings::Undefined::replace) &&
                TextEncodings::takesAscii(reading->encoding, bytes, *text) && commonBeyondAscii(*text, reading->encoding) < 3)
                fail("ASCII stays ASCII");
            // A file read as UTF-8, with runs or under its mark, keeps its words of UTF-8.
            if ((reading && reading->encoding.form == Form::utf8) || marked) {
                qsizetype from = 0;
                for (const QString& word : words) {
                    const qsizetype at = text->indexOf(word, from);
                    if (at < 0) {
                        fail(qPrintable(QStringLiteral("the word of UTF-8 \"%1\" stays as written").arg(word)));
                        break;
                    }
                    from = at + word.size();
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// A reading that takes ASCII bytes into other characters keeps them where it holds three
// characters in common use beyond ASCII; a letter of another alphabet than Latin that stands
// alone glued before an ASCII letter is a stray byte and the letter it took, and does not count.
TEST(TextDecodingGate, countsNoLetterAStrayByteMadeOfTheAsciiLetterAfterIt) {
    struct Case {
        const char* encoding;
        const char* text;
        bool keeps;
    };
    const Case cases[] = {
        // Walloon with no-break spaces after its apostrophes, read in Johab.
        {"Johab", "L'만sp慮mint inte deus royes ki s'맙huv叛", false},
        // Syllables side by side, the last before ASCII letters.
        {"Johab", "서울역KTX", true},
        // Latin letters in GB 18030, four bytes each with ASCII digits among them.
        {"GB18030", "tróðurplátuna", true},
        {"Big5-HKSCS", "kB=1,000、K=1,024、MB=1,000,000。", true},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const Encoding encoding = QByteArray(c.encoding) == "Johab" ? Encoding{Form::johab} : Encoding{Form::icu, c.encoding};
        const std::optional<QByteArray> bytes = MatrixCoding::encode(text, QString::fromLatin1(c.encoding));
        ASSERT_TRUE(bytes) << c.text;
        ASSERT_TRUE(TextEncodings::takesAscii(encoding, *bytes, text)) << c.text;
        EXPECT_EQ(TextDecodingGate::keepsAscii(encoding, *bytes, text), c.keeps) << c.text << " in " << c.encoding;
    }
}

// A group is told by its own characters, whatever the walks before it met: a Devanagari vowel
// sign, then an arrow that takes its place among the characters kept, which is no vowel sign and
// makes no word of the letter before it.
TEST(TextDecodingGate, groupsBytesByTheirOwnCharactersWhateverWasWalkedBefore) {
    const QByteArray file = QByteArray("\xE9") + QString::fromUtf8("क\u293E").toUtf8() + QByteArray("\xE9");
    const std::vector<QString> first = wordsOfUtf8(file);
    wordsOfUtf8(QString::fromUtf8("का").toUtf8());
    EXPECT_EQ(wordsOfUtf8(file), first);
    EXPECT_TRUE(first.empty());
}

}  // namespace

namespace {

// No code page reads NUL but from a zero byte, which the reading of a whole file relies on to
// search its bytes for one rather than its text: every byte and every pair of bytes, and GB 18030's
// four-byte sequences, in each code page import reads.
TEST(TextEncodings, noCodePageReadsNulFromAnythingButAZeroByte) {
    std::vector<QString> names;
    for (const char* name : MatrixCoding::kEncodings) {
        const QString encoding = QString::fromLatin1(name);
        if (!encoding.startsWith(u"UTF-") && encoding != u"Johab") names.push_back(encoding);
    }
    names.push_back(QStringLiteral("macintosh"));
    QByteArray pairs;
    for (int lead = 1; lead < 0x100; ++lead) {
        for (int trail = 1; trail < 0x100; ++trail) pairs.append(char(lead)).append(char(trail)).append(' ');
    }
    QByteArray fourBytes;
    for (int first = 0x81; first <= 0xFE; first += 5) {
        for (int third = 0x81; third <= 0xFE; ++third) fourBytes.append(char(first)).append('0').append(char(third)).append("9 ");
    }
    for (const QString& name : names) {
        const TextEncodings::Encoding encoding{TextEncodings::Encoding::Form::icu, name.toLatin1()};
        for (const QByteArray& bytes : {pairs, fourBytes}) {
            const std::optional<QString> text = TextEncodings::read(encoding, bytes, TextEncodings::Undefined::replace);
            ASSERT_TRUE(text) << name.toStdString();
            EXPECT_FALSE(text->contains(QChar(u'\0'))) << name.toStdString();
        }
    }
}

// Every character no text holds, wherever it stands in a text of letters, ideographs and pairs
// that are: the scan reads blocks of units at once, and a pair goes on past it.
TEST(TextEncodings, findsEveryCharacterNoTextHoldsWhereverItStands) {
    const std::vector<std::pair<const char*, QString>> impossible = {
        {"C1 control", QString(QChar(0x85))},
        {"private use", QString(QChar(0xE000))},
        {"unassigned", QString(QChar(0x0378))},
        {"lone high half", QString(QChar(0xD83D))},
        {"lone low half", QString(QChar(0xDE00))},
        {"private use beyond the first plane", QString::fromUcs4(U"\U000F0000", 1)},
    };
    const QString emoji = QString::fromUcs4(U"\U0001F600", 1);
    const QString text = QString::fromUtf8("Dobrý den 東京 ") + emoji + QString::fromUtf8(" ünd ") + emoji + QStringLiteral(" ok");
    EXPECT_FALSE(TextEncodings::holdsImpossible(text));
    for (const auto& [name, character] : impossible) {
        for (qsizetype at = 0; at <= text.size(); ++at) {
            // Not between the halves of a pair.
            if (at > 0 && at < text.size() && text[at].isLowSurrogate()) continue;
            QString written = text;
            written.insert(at, character);
            EXPECT_TRUE(TextEncodings::holdsImpossible(written)) << name << " at " << at;
            QString replaced = written;
            TextEncodings::replaceImpossible(replaced);
            QString expected = text;
            expected.insert(at, QChar(QChar::ReplacementCharacter));
            EXPECT_EQ(replaced, expected) << name << " at " << at;
        }
    }
}

}  // namespace
