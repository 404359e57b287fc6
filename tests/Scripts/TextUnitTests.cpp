/*
 * Checks how text is cut into units where words run against the direction of their paragraph. One
 * word is split first, then whole paragraphs whose neighbouring runs merge, then a merged unit is
 * broken up again, and last the ranges that such cores cover in the source text. Expected units
 * are built from their parts by the helpers below, so a split is compared with a value that did
 * not come from splitting. The closing tests cover the character sets and the joining of units
 * back into plain text.
 */
#include "Scripts/TextUnit.h"

#include "Scripts/FormattedLine.h"
#include "Scripts/TextCharacterSets.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failures: a unit prints as its four fields.
void PrintTo(const TextUnit& unit, std::ostream* out) {
    *out << "{" << unit.leading.toStdString() << "|" << unit.core.toStdString() << "|" << unit.trailing.toStdString()
         << "|" << (unit.isolated ? "isolated" : "plain") << "}";
}

namespace {

// Call it with parentheses: written directly against the quote, u8 would be the language's own
// literal prefix and not this function.
QString u8(const char* text) { return QString::fromUtf8(text); }

TextUnit unit(const char* leading, const char* core, const char* trailing, bool isolated) {
    return TextUnit(u8(leading), u8(core), u8(trailing), isolated);
}

// The whole word goes into the core, punctuation included, as in "today,", because only a word
// that runs against its paragraph is taken apart.
TextUnit plain(const char* word) { return unit("", word, "", false); }

// The core reaches from the first to the last character that runs against the paragraph, with
// symbols such as $ or % that belong to a number. "(iPhone)," in a right-to-left paragraph gives
// "(", "iPhone" and "),", while "Apple-ו-Google" stays one core although a Hebrew letter stands
// inside it.
TEST(TextUnit, wordSplitsAroundTheRunAgainstItsParagraph) {
    struct Case {
        const char* word;
        TextDirection direction;
        TextUnit expected;
    };
    const Case cases[] = {
        // Right-to-left paragraphs: Latin letters and ASCII digits run against them.
        {"(iPhone),", TextDirection::rtl, unit("(", "iPhone", "),", true)},
        {"$100", TextDirection::rtl, unit("", "$100", "", true)},
        {"50%", TextDirection::rtl, unit("", "50%", "", true)},
        {"2024", TextDirection::rtl, unit("", "2024", "", true)},
        {"שלום", TextDirection::rtl, plain("שלום")},
        {"שָׁלוֹם,", TextDirection::rtl, plain("שָׁלוֹם,")},
        {"ה-iPhone", TextDirection::rtl, unit("ה-", "iPhone", "", true)},
        {"iPhoneים", TextDirection::rtl, unit("", "iPhone", "ים", true)},
        {"Apple-ו-Google", TextDirection::rtl, unit("", "Apple-ו-Google", "", true)},
        {"(€5,", TextDirection::rtl, unit("(", "€5", ",", true)},
        {"+$#@1", TextDirection::rtl, unit("", "+$#@1", "", true)},
        {"₪100", TextDirection::rtl, unit("₪", "100", "", true)},              // the shekel sign is not a leading symbol
        {"30°C.", TextDirection::rtl, unit("", "30°C", ".", true)},
        {"5‰%!", TextDirection::rtl, unit("", "5‰%", "!", true)},
        {"٣٤", TextDirection::rtl, plain("٣٤")},                                 // Arabic-Indic digits are not ASCII digits
        {"…", TextDirection::rtl, plain("…")},
        {"(כ-5)", TextDirection::rtl, unit("(כ-", "5", ")", true)},
        // Left-to-right paragraphs: Hebrew and Arabic letters run against them.
        {"פרופ׳", TextDirection::ltr, unit("", "פרופ׳", "", true)},
        {"(צה״ל),", TextDirection::ltr, unit("(", "צה״ל", "),", true)},
        {"מ׳׳", TextDirection::ltr, unit("", "מ׳׳", "", true)},
        {"2024", TextDirection::ltr, plain("2024")},
        {"hello", TextDirection::ltr, plain("hello")},
        {"$5", TextDirection::ltr, plain("$5")},
        {"\"שלום\"", TextDirection::ltr, unit("\"", "שלום", "\"", true)},
        {"ABCشلام", TextDirection::ltr, unit("ABC", "شلام", "", true)},
    };
    for (const Case& c : cases) {
        const TextUnit made(u8(c.word), c.direction);
        // The direction is printed too, since "2024" appears in both directions with different
        // results.
        EXPECT_EQ(made, c.expected) << c.word << " " << c.direction.rawValue().toStdString();
        // The three parts must add up to the word, so no character is lost or doubled; a mistyped
        // row in the table fails here as well.
        EXPECT_EQ(made.leading + made.core + made.trailing, u8(c.word)) << c.word;
    }
}

TEST(TextUnit, combiningPointsStayWithTheirLetter) {
    // A pointed Hebrew letter after a Latin run is one character: it never splits the point off.
    const TextUnit made(u8("abcבְּ"), TextDirection::rtl);
    // The points are separate code points after their letter, so the cut has to fall before the
    // letter and the trailing text keeps letter and points together.
    EXPECT_EQ(made, unit("", "abc", "בְּ", true));
    // In a left-to-right paragraph the core ends with the whole pointed letter.
    EXPECT_EQ(TextUnit(u8("x-שָׁ"), TextDirection::ltr), unit("x-", "שָׁ", "", true));
}

// Neighbouring isolated units merge with one space between their cores, unless the first has
// trailing text or the second has leading text. "Apple, Vision Pro" therefore gives two units, and
// "(iPhone 15 Pro)" gives one that keeps the outer parentheses.
TEST(TextUnit, paragraphMergesRunsUntilPunctuationInterrupts) {
    struct Case {
        const char* paragraph;
        TextDirection direction;
        QList<TextUnit> expected;
    };
    const Case cases[] = {
        {"אני משתמש ב Apple Vision Pro כל יום", TextDirection::rtl,
         {plain("אני"), plain("משתמש"), plain("ב"), unit("", "Apple Vision Pro", "", true), plain("כל"), plain("יום")}},
        {"אני משתמש ב Apple, Vision Pro כל יום", TextDirection::rtl,
         {plain("אני"), plain("משתמש"), plain("ב"), unit("", "Apple", ",", true), unit("", "Vision Pro", "", true),
          plain("כל"), plain("יום")}},
        {"המחיר (iPhone 15 Pro) עלה 20%.", TextDirection::rtl,
         {plain("המחיר"), unit("(", "iPhone 15 Pro", ")", true), plain("עלה"), unit("", "20%", ".", true)}},
        {"ראינו Apple (Vision Pro)", TextDirection::rtl,
         {plain("ראינו"), unit("", "Apple", "", true), unit("(", "Vision Pro", ")", true)}},
        {"We said שלום עולם today, \"תודה\" again", TextDirection::ltr,
         {plain("We"), plain("said"), unit("", "שלום עולם", "", true), plain("today,"), unit("\"", "תודה", "\"", true),
          plain("again")}},
        {"  Apple\t\tVision\u2028Pro  ", TextDirection::rtl, {unit("", "Apple Vision Pro", "", true)}},
        {"", TextDirection::rtl, {}},
        {" \t \n", TextDirection::ltr, {}},
    };
    // Tabs, line separators and repeated spaces all part words, and a paragraph that is empty or
    // only white space gives an empty list.
    for (const Case& c : cases) EXPECT_EQ(TextUnit::units(u8(c.paragraph), c.direction), c.expected) << c.paragraph;
}

// The leading text goes to the first piece and the trailing text to the last, while each piece
// keeps the isolated flag.
TEST(TextUnit, splitAtSpacesBreaksAMergedRun) {
    const TextUnit merged = unit("(", "Apple Vision Pro", ".", true);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(merged.splitAtSpaces(),
              (QList<TextUnit>{unit("(", "Apple", "", true), unit("", "Vision", "", true), unit("", "Pro", ".", true)}));
    EXPECT_EQ(unit("", "Apple Vision Pro", ".", true).splitAtSpaces().last(), unit("", "Pro", ".", true));

    const TextUnit single = unit("(", "iPhone", ")", true);
    EXPECT_EQ(single.splitAtSpaces(), QList<TextUnit>{single});
    const TextUnit padded = unit("", " Apple ", "", true);  // one piece once empty pieces are dropped
    // With a single piece left, the unit comes back unchanged, the spaces around its core
    // included.
    EXPECT_EQ(padded.splitAtSpaces(), QList<TextUnit>{padded});
    EXPECT_EQ(unit("", "a  b", "", false).splitAtSpaces(), (QList<TextUnit>{plain("a"), plain("b")}));
}

// Ranges point into the original text, so its white space survives: "Vision\tPro" keeps the tab
// that a merged unit would turn into a space. In "ב Apple,  Vision\tPro כל" the ranges are 2 to 7
// and 10 to 20, leaving out the comma.
TEST(TextUnit, coreRangesCoverTheMergedCores) {
    struct Case {
        const char* text;
        TextDirection direction;
        QList<const char*> cores;  // the text each range covers
    };
    const Case cases[] = {
        {"שלום לכולם, מה שלומכם?", TextDirection::rtl, {}},
        {"plain English words", TextDirection::ltr, {}},
        {"", TextDirection::rtl, {}},
        {"אני משתמש ב Apple Vision Pro כל יום", TextDirection::rtl, {"Apple Vision Pro"}},
        {"ב Apple,  Vision\tPro כל", TextDirection::rtl, {"Apple", "Vision\tPro"}},
        {"המחיר ($100) עלה ל 50% היום", TextDirection::rtl, {"$100", "50%"}},
        {"ה-iPhone וה-iPad", TextDirection::rtl, {"iPhone", "iPad"}},           // a leading text starts a new range
        {"Apple ושוב Apple", TextDirection::rtl, {"Apple", "Apple"}},           // a plain word stops merging
        {"We said \"שלום עולם\" today", TextDirection::ltr, {"שלום עולם"}},
        {"שָׁלוֹם world ok", TextDirection::rtl, {"world ok"}},
    };
    for (const Case& c : cases) {
        const QString text = u8(c.text);
        QStringList covered;
        for (const TextUnit::Range& range : TextUnit::coreRanges(text, c.direction)) {
            // The end lies one past the last character, so the difference is the length that mid()
            // takes.
            covered << text.mid(range.start, range.end - range.start);
        }
        QStringList expected;
        for (const char* core : c.cores) expected << u8(core);
        EXPECT_EQ(covered, expected) << c.text;
    }
}

TEST(TextCharacterSets, holdTheirFixedCharacters) {
    using namespace TextCharacterSets;
    EXPECT_EQ(leadingSymbols().size(), 6);
    EXPECT_EQ(trailingSymbols().size(), 3);
    // Together with the eleven lookups below, the size pins the whole set: an added character
    // fails here, a replaced one fails there.
    EXPECT_EQ(breakPunctuation().size(), 11);
    for (const char* c : {".", ",", ";", ":", "!", "?", "…", "-", "–", "—", ")"}) {
        EXPECT_TRUE(contains(breakPunctuation(), u8(c))) << c;
    }
    EXPECT_FALSE(contains(breakPunctuation(), u"("));
    EXPECT_FALSE(contains(leadingSymbols(), u"%"));
}

TEST(FormattedLine, plainTextJoinsUnitTextsWithSingleSpaces) {
    FormattedLine line;
    line.direction = TextDirection::rtl;
    line.units = {plain("המחיר"), unit("(", "iPhone 15", "),", true), plain("עלה")};
    EXPECT_EQ(line.plainText(), u8("המחיר (iPhone 15), עלה"));
    // U+2066 is the left-to-right isolate control; an isolated unit must not bring it into the
    // plain text.
    EXPECT_FALSE(line.plainText().contains(QChar(0x2066)));

    line.units = {};
    EXPECT_EQ(line.plainText(), u"");
    line.units = {plain("end")};
    // The kind adds nothing to the text: a line of this kind still gives just its units.
    line.kind = FormattedLine::Kind::end;
    EXPECT_EQ(line.plainText(), u"end");
}

}  // namespace
