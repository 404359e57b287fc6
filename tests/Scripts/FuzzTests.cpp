// Random and mutated input for the script-file reader, the markup parser, the text tools and
// the document readers: none may crash, and what they return must still be well formed. The
// generator is seeded, so a failure repeats.
#include "Scripts/FormattedLine.h"
#include "Scripts/JohabDecoder.h"
#include "Scripts/OfficeXML.h"
#include "Scripts/PlainTextDecoder.h"
#include "Scripts/RTFReader.h"
#include "Scripts/ScriptCoding.h"
#include "Scripts/ScriptMarkup.h"
#include "Scripts/TextUnit.h"

#include "OfficeFixtures.h"
#include "StoredZip.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Rounds of the first three tests; the reader tests run a quarter, 5000. As the seeds are fixed, a
// higher number keeps the earlier inputs and adds new ones after them.
constexpr int kRounds = 20000;

// All methods draw from one engine, so each draw shifts those that follow: an added or reordered
// call changes every later input of that test. The engine's sequence is set by the C++ standard,
// but the distribution's is not, so another standard library may give other inputs for the same
// seed.
class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    // Gives 0 to n - 1. n must be at least 1, since the distribution needs a range that is not
    // reversed.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    QByteArray bytes(int maxLength) {
        // The length is 0 to maxLength inclusive. The bytes start uninitialized, so the loop has
        // to fill all of them.
        QByteArray out(below(maxLength + 1), Qt::Uninitialized);
        for (char& c : out) c = char(below(256));
        return out;
    }

    // A valid script file with a few bytes changed, cut, doubled or inserted.
    QByteArray mutated(const QByteArray& valid) {
        QByteArray out = valid;
        // One to four edits; fewer when a cut at 0 empties the array, which ends the loop before
        // below() could be asked for a number under 0.
        const int edits = 1 + below(4);
        // Breaks the JSON syntax or the values in it: half a surrogate pair, a number beyond the
        // range of a double, a zone offset of 25 hours, a UTF-8 lead byte without its follower.
        static const QByteArray kPieces[] = {"{", "}", "[", "]", "\"", ",", ":", "\\", "\\u", "\\ud83d", "null", "1e999",
                                             "-0", "true", "\xff", "\xc3", "\xe2\x80\xa8", ".5", "Z", "+25:00", "\x00"};
        for (int i = 0; i < edits && !out.isEmpty(); ++i) {
            const int at = below(int(out.size()));
            // Four equally likely edits: overwrite a byte, cut the rest off, insert a piece,
            // remove 1 to 8 bytes. at is always an existing byte, so a piece is never appended,
            // and a removal near the end takes what is left.
            switch (below(4)) {
            case 0: out[at] = char(below(256)); break;
            case 1: out.truncate(at); break;
            case 2: out.insert(at, kPieces[below(int(std::size(kPieces)))]); break;
            default: out.remove(at, 1 + below(8)); break;
            }
        }
        return out;
    }

    // Text made of the pieces the markup and the text tools care about, lone surrogates too.
    QString markupText(int maxPieces) {
        // Each piece ends at its terminator, as fromUtf16() is given no length; U+0000 can
        // therefore come only from the random branch below. A high surrogate followed by a low one
        // joins into a valid pair.
        static const char16_t* const kPieces[] = {
            u"[[", u"]]", u"slide", u"Slide", u"SLIDE", u"שקף", u" ", u"  ", u"\t", u"\n", u"\r", u"\r\n", u"\u2028",
            u"\u0085", u"{", u"}", u"|", u"#", u"##", u"0", u"7", u"99999999999999999999", u"٣", u"a", u"Apple", u"שלום",
            u"שָׁ", u"\u05B0", u"\u05F3", u"\u05F4", u"$", u"%", u"€", u"(", u")", u",", u".", u"\u2066", u"\u2069",
            u"\u0301", u"\u200D", u"🇮🇱", u"\xD800", u"\xDC00", u"\u00A0", u"\u3000", u"ب", u"\uFB1D"};
        QString out;
        const int count = below(maxPieces + 1);
        for (int i = 0; i < count; ++i) {
            // About one piece in ten is any UTF-16 unit at all, 0 to 0xFFFF.
            if (below(10) == 0) out.append(QChar(char16_t(below(0x10000))));
            else out.append(QString::fromUtf16(kPieces[below(int(std::size(kPieces)))]));
        }
        return out;
    }

private:
    std::mt19937 m_random;
};

QByteArray validFile() {
    Script script;
    script.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    script.title = QStringLiteral("Title");
    script.body = QString::fromUtf8("## Opening [[slide 1]]\nשלום {NASA|nasa}");
    script.aliases = {{QStringLiteral("GPU"), QStringLiteral("gee pee you")}};
    script.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    script.updatedAt = script.createdAt;
    // value() throws if the script cannot be encoded, so the test fails at once instead of
    // mutating nothing.
    return ScriptCoding::encode(script).value();
}

// Whatever decodes must survive a write and a read unchanged.
void expectRoundTrip(const QByteArray& input) {
    const std::optional<Script> decoded = ScriptCoding::decode(input);
    // Refusing the input is a valid answer; the checks below are for what was accepted.
    if (!decoded) return;
    const std::optional<QByteArray> encoded = ScriptCoding::encode(*decoded);
    // A failed ASSERT leaves only this helper, so the calling loop goes on with its next input.
    ASSERT_TRUE(encoded.has_value());
    const std::optional<Script> again = ScriptCoding::decode(*encoded);
    ASSERT_TRUE(again.has_value());
    // Compares the scripts and not the bytes, since the written form may differ from an accepted
    // input.
    EXPECT_TRUE(*again == *decoded);
}

TEST(Fuzz, scriptFileReader) {
    Generator generate(20251212);
    const QByteArray valid = validFile();
    for (int round = 0; round < kRounds; ++round) {
        expectRoundTrip(generate.bytes(160));
        expectRoundTrip(generate.mutated(valid));
        expectRoundTrip(generate.markupText(30).toUtf8());
    }
}

TEST(Fuzz, markupParser) {
    Generator generate(7);
    for (int round = 0; round < kRounds; ++round) {
        // Every fourth round reads random bytes as UTF-8, where malformed ones become U+FFFD; the
        // others use the pieces, which can also hold lone surrogates.
        const QString body = round % 4 == 0 ? QString::fromUtf8(generate.bytes(120)) : generate.markupText(40);
        const ScriptMarkup::Parsed parsed = ScriptMarkup::parse(body);
        qint64 previousStart = 0;
        for (qsizetype i = 0; i < parsed.cues.size(); ++i) {
            const Cue& cue = parsed.cues[i];
            ASSERT_EQ(cue.id, i);
            ASSERT_GE(cue.firstParagraph, previousStart);
            // Equality is allowed: a cue after the last paragraph points one past the end, so the
            // value is not always an index into paragraphs.
            ASSERT_LE(cue.firstParagraph, parsed.paragraphs.size());
            if (cue.slide) {
                ASSERT_GE(*cue.slide, 0);
            }
            previousStart = cue.firstParagraph;
        }
        for (const QString& paragraph : parsed.paragraphs) {
            // Has to come first, as front() and back() below need a character to return.
            ASSERT_FALSE(paragraph.isEmpty());
            ASSERT_FALSE(paragraph.contains(u'\n') || paragraph.contains(u'\r') || paragraph.contains(QChar(0x2028)));
            ASSERT_NE(paragraph.front(), u' ');
            ASSERT_NE(paragraph.back(), u' ');
        }
    }
}

TEST(Fuzz, textTools) {
    Generator generate(99);
    for (int round = 0; round < kRounds; ++round) {
        const QString text = generate.markupText(30);
        // Odd rounds pass rtl and even ones ltr, so both are tried.
        const TextDirection direction = TextDirection::detectDirection(text, round % 2 ? TextDirection::rtl : TextDirection::ltr);
        // The result is dropped; the call only has to return.
        TextDirection::stripBidiIsolates(text);

        FormattedLine line;
        line.units = TextUnit::units(text, direction);
        for (const TextUnit& unit : line.units) {
            ASSERT_FALSE(unit.core.isEmpty());
            if (!unit.isolated) {
                ASSERT_TRUE(unit.leading.isEmpty() && unit.trailing.isEmpty());
            }
            for (const TextUnit& piece : unit.splitAtSpaces()) ASSERT_EQ(piece.isolated, unit.isolated);
        }
        // Words are joined by single spaces: no empty piece between them.
        ASSERT_EQ(line.plainText().split(u' ', Qt::SkipEmptyParts).join(u' ').size(), line.plainText().size());

        // The ranges must be in order, not empty and within the text; two may touch, but not
        // overlap.
        qsizetype previousEnd = 0;
        for (const TextUnit::Range& range : TextUnit::coreRanges(text, direction)) {
            ASSERT_GE(range.start, previousEnd);
            ASSERT_LT(range.start, range.end);
            ASSERT_LE(range.end, text.size());
            previousEnd = range.end;
        }
    }
}

TEST(Fuzz, richTextReader) {
    Generator generate(1255);
    // Mixes fonts of several character sets, nested tables, skipped groups and binary data. The
    // raw pair 0x89 0x5C ends in the byte of a backslash, which elsewhere starts a control word.
    const QByteArray valid =
        "{\\rtf1\\ansi\\ansicpg1255\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset177 David;}{\\f2\\fcharset128 Mincho;}"
        "{\\f3\\fcharset2 Symbol;}{\\f4\\cpg1251 Courier;}{\\f5\\fcharset130 Gulim;}}{\\*\\generator x;}\\pard\\rtlch\\af1 \\'f9\\'ec\\ltrch\\f2 \\'82\\'a0\\'83V"
        "{\\f3 \\'b7\\u-3913?}\\uc2\\u1513\\'f9\\'f9\\intbl a\\nestcell{\\*\\nesttableprops\\nestrow}{\\nonesttables x}\\cell\\row"
        "\\f4 \xCF\xF0\\par{\\f5 \\'88\\'7b\\'f7\\'db\x89\x5C}\\bin3 abc}";
    for (int round = 0; round < kRounds / 4; ++round) {
        // One round in eight, 625 of 5000, puts pure noise inside a sound opening and closing; the
        // rest damage the sample.
        const QByteArray input = round % 8 == 0 ? "{\\rtf1" + generate.bytes(200) + "}" : generate.mutated(valid);
        const std::optional<QString> text = RTFReader::plainText(input);
        if (text) {
            ASSERT_FALSE(text->contains(QChar(u'\0'))) << input.toStdString();
        }
    }
}

TEST(Fuzz, plainTextDecoder) {
    Generator generate(1361);
    for (int round = 0; round < kRounds / 4; ++round) {
        const QByteArray input = generate.bytes(64);
        const std::optional<QString> text = PlainTextDecoder::decode(input);
        if (text) {
            ASSERT_FALSE(text->contains(QChar(u'\0'))) << input.toHex().toStdString();
        }
        // Checked for every input, also those decode() refuses: no byte may give more than one
        // UTF-16 unit.
        ASSERT_LE(JohabDecoder::decode(input).size(), input.size()) << input.toHex().toStdString();
    }
    // Long texts, weighed on their first 64 KiB, with random bytes where that sample ends: the
    // readings cut there must stop cleanly inside any character.
    const QString japanese = QString::fromUtf8("本日は新しいプロンプターを紹介します。\n");
    // In the byte order of the machine and without a mark. The 20 units make 40 bytes, and 2000
    // copies 80,000; all three texts must stay longer than 64 KiB, or left() below would end short
    // of the sample's edge.
    const QByteArray utf16 = QByteArray(reinterpret_cast<const char*>(japanese.utf16()), japanese.size() * 2).repeated(2000);
    const QByteArray johab = QByteArray::fromHex("9481d065a3a58a82b78120ae8195a1936520ace1b689b7b393a194612e0d0a").repeated(2200);
    const QByteArray utf8 = japanese.toUtf8().repeated(1300);
    for (int round = 0; round < 24; ++round) {
        const QByteArray& text = round % 3 == 0 ? utf16 : round % 3 == 1 ? johab : utf8;
        // The clean part ends 1 to 8 bytes before 64 KiB, so up to 16 random bytes can lie across
        // the edge, and up to 63 bytes of text follow.
        const QByteArray input = text.left(64 * 1024 - 8 + generate.below(8)) + generate.bytes(16) + text.left(generate.below(64));
        const std::optional<QString> decoded = PlainTextDecoder::decode(input);
        if (decoded) {
            ASSERT_FALSE(decoded->contains(QChar(u'\0'))) << round;
        }
    }
}

TEST(Fuzz, wordReader) {
    Generator generate(2007);
    const QByteArray valid = OfficeFixtures::documentPart(QStringLiteral(
        "<w:p><w:r><w:t>a</w:t><w:tab/></w:r><mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<mc:Choice><w:txbxContent><w:p><w:r><w:t>b</w:t></w:r></w:p></w:txbxContent></mc:Choice><mc:Fallback><w:p/></mc:Fallback>"
        "</mc:AlternateContent><w:pPr><w:tabs><w:tab/></w:tabs></w:pPr></w:p><x:p xmlns:x=\"urn:x\"><w:t>c</w:t></x:p>"));
    for (int round = 0; round < kRounds / 4; ++round) {
        // The XML is damaged before it is zipped, so the archive stays whole and the damage is met
        // in the XML.
        const QByteArray file = StoredZip::build({{"word/document.xml", generate.mutated(valid), {}, {}}});
        try {
            const QString text = OfficeXML::docxText(file);
            // Measured against the undamaged XML: its tags far outweigh its text, which leaves
            // room for what the edits insert.
            ASSERT_LE(text.size(), valid.size());
        } catch (const LocalizedError&) {
        }
    }
}

}  // namespace
