/*
 * Checks how a script body splits into paragraphs, cues and aliases, and how a Script joins its
 * inline aliases with its stored ones. Most tests are tables of bodies beside the three expected
 * lists, which one helper parses and compares. Cue ids count from 0 in order of appearance, and a
 * cue's paragraph index is that of the text it stands in or before, so a cue after the last text
 * has an index equal to the number of paragraphs. Cues made by a bare marker are named through
 * Cue::slideName, so these tests do not fix that wording.
 */
#include "Scripts/Script.h"
#include "Scripts/ScriptMarkup.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds PrintTo through the namespace of its argument, so both overloads stand beside
// the types they print and not in the unnamed namespace below, where that lookup would miss them.
void PrintTo(const Cue& cue, std::ostream* out) {
    *out << "{" << cue.id << " \"" << cue.name.toStdString() << "\" slide " << (cue.slide ? std::to_string(*cue.slide) : "none")
         << " from " << cue.firstParagraph << "}";
}
void PrintTo(const ScriptAlias& alias, std::ostream* out) {
    *out << "(" << alias.display.toStdString() << ", " << alias.spoken.toStdString() << ")";
}

namespace {

// The literals hold Hebrew and other text beyond ASCII, so their bytes must be UTF-8 for the
// expected strings to come out right.
QString u8(const char* text) { return QString::fromUtf8(text); }

Cue cue(qint64 id, const QString& name, std::optional<qint64> slide, qint64 firstParagraph) {
    return Cue{id, name, slide, firstParagraph};
}

ScriptAlias alias(const char* display, const char* spoken) { return ScriptAlias{u8(display), u8(spoken)}; }

QString slide(qint64 n) { return Cue::slideName(n); }

// An empty list means that none may be found, not that the list goes unchecked.
struct Case {
    const char* body;
    QStringList paragraphs;
    QList<Cue> cues;
    QList<ScriptAlias> aliases;
};

// EXPECT lets the remaining lists and rows run after a mismatch, and the body is printed to
// identify the row.
void expectParses(const QList<Case>& cases) {
    for (const Case& c : cases) {
        const ScriptMarkup::Parsed parsed = ScriptMarkup::parse(u8(c.body));
        EXPECT_EQ(parsed.paragraphs, c.paragraphs) << c.body;
        EXPECT_EQ(parsed.cues, c.cues) << c.body;
        EXPECT_EQ(parsed.aliases, c.aliases) << c.body;
    }
}

// A marker alone on the line after a heading gives its slide to that heading's cue, but only if
// the heading has no slide yet and no text came between; otherwise it opens a cue of its own. Only
// the first marker on a line is taken, the second stays as text. The keyword is accepted as
// "slide", "Slide" or "SLIDE", not as "sLide", and leading zeros do not count: 007 is 7.
TEST(ScriptMarkup, cueHeadingsAndSlideMarkers) {
    // Two or three number signs make a heading, with or without a space after them and even when
    // indented, while a single one is plain text. A heading without words still makes a cue, with
    // an empty name.
    expectParses({
        {"## Opening\n[[slide 2]]\nGood morning", {u8("Good morning")}, {cue(0, u8("Opening"), 2, 0)}, {}},
        {"Good morning [[Slide 3]] everyone", {u8("Good morning everyone")}, {cue(0, slide(3), 3, 0)}, {}},
        {"## A [[slide 1]]\nGood morning [[Slide 3]] everyone", {u8("Good morning everyone")},
         {cue(0, u8("A"), 1, 0), cue(1, slide(3), 3, 0)}, {}},
        {"## A\nHello\n[[slide 2]]", {u8("Hello")}, {cue(0, u8("A"), std::nullopt, 0), cue(1, slide(2), 2, 1)}, {}},
        {"[[slide 1]] intro [[slide 2]]", {u8("intro [[slide 2]]")}, {cue(0, slide(1), 1, 0)}, {}},
        {"[[sLide 4]]\n[[slide four]]", {u8("[[sLide 4]]"), u8("[[slide four]]")}, {}, {}},
        {"[[ SLIDE 007 ]]\n[[slide 0]]", {}, {cue(0, slide(7), 7, 0), cue(1, slide(0), 0, 0)}, {}},
        {"[[שקף 5]] שלום", {u8("שלום")}, {cue(0, slide(5), 5, 0)}, {}},
        {"[[slide\t12]]x", {u8("x")}, {cue(0, slide(12), 12, 0)}, {}},
        {"[[slide 9223372036854775807]]", {}, {cue(0, slide(9223372036854775807LL), 9223372036854775807LL, 0)}, {}},
        // Digits that are not ASCII, or a number past 64 bits, leave the marker as text.
        {"[[slide ٣]] x", {u8("[[slide ٣]] x")}, {}, {}},
        {"[[slide 9223372036854775808]]", {u8("[[slide 9223372036854775808]]")}, {}, {}},
        {"# Title", {u8("# Title")}, {}, {}},
        {"##\n###", {}, {cue(0, u8(""), std::nullopt, 0), cue(1, u8(""), std::nullopt, 0)}, {}},
        {"##Intro\n  ### Deep [[slide 2]] dive", {}, {cue(0, u8("Intro"), std::nullopt, 0), cue(1, u8("Deep dive"), 2, 0)}, {}},
        {"## {AI|ay eye} [[slide 3]]", {}, {cue(0, u8("{AI|ay eye}"), 3, 0)}, {}},  // aliases stay in headings
        {"## פתיחה\nשלום לכולם\n## Part two [[שקף 2]]\n\n", {u8("שלום לכולם")},
         {cue(0, u8("פתיחה"), std::nullopt, 0), cue(1, u8("Part two"), 2, 1)}, {}},
    });
}

TEST(ScriptMarkup, markerRemovalCollapsesDoubledSpacesInOnePass) {
    // Taking out the marker joins the spaces on both sides, then each pair becomes one, once from
    // left to right. Two and two make four, which become two; repeating until nothing changed
    // would leave one.
    expectParses({
        {"a [[slide 1]] b", {u8("a b")}, {cue(0, slide(1), 1, 0)}, {}},
        {"a  [[slide 1]]  b", {u8("a  b")}, {cue(0, slide(1), 1, 0)}, {}},     // four spaces become two
        {"a   [[slide 1]] b", {u8("a  b")}, {cue(0, slide(1), 1, 0)}, {}},     // four again
        {"a [[slide 1]]b", {u8("a b")}, {cue(0, slide(1), 1, 0)}, {}},
    });

    // slideMarker edits its argument. Without a marker the line must stay untouched, doubled and
    // outer spaces included; with one, the marker goes and the rest is trimmed.
    QString line = u8("  no marker  here ");
    EXPECT_FALSE(ScriptMarkup::slideMarker(line).has_value());
    EXPECT_EQ(line, u8("  no marker  here "));
    line = u8("[[slide 3]]  ");
    EXPECT_EQ(ScriptMarkup::slideMarker(line), 3);
    EXPECT_EQ(line, u"");
}

TEST(ScriptMarkup, inlineAliases) {
    // Both sides are trimmed, but a side with no characters at all, or a second bar, leaves the
    // braces as text; a side of blanks passes and gives an empty display. The innermost braces
    // win, so "{x{a|b}}" becomes "{xa}". Unlike marker removal, this leaves doubled spaces alone
    // ("Say  now"). Repeats are dropped by the pair, across lines too: NASA stays twice because
    // its spoken forms differ.
    expectParses({
        {"We use {NASA|nasa} daily", {u8("We use NASA daily")}, {}, {alias("NASA", "nasa")}},
        {"{ NASA | n a s a }", {u8("NASA")}, {}, {alias("NASA", "n a s a")}},
        {"{a|b|c} {|b} {a|}", {u8("{a|b|c} {|b} {a|}")}, {}, {}},
        {"{x{a|b}}", {u8("{xa}")}, {}, {alias("a", "b")}},
        {"Say { |word} now", {u8("Say  now")}, {}, {alias("", "word")}},
        {"{ |word}", {}, {}, {alias("", "word")}},
        {"{NASA|nasa} and {NASA|nasa}\nagain {NASA|nasa}, {NASA|nay-sa}", {u8("NASA and NASA"), u8("again NASA, NASA")}, {},
         {alias("NASA", "nasa"), alias("NASA", "nay-sa")}},
        {"ב-{GPT|ג׳י פי טי} ו{צה״ל|צָהַל}", {u8("ב-GPT וצה״ל")}, {}, {alias("GPT", "ג׳י פי טי"), alias("צה״ל", "צָהַל")}},
        // Canonically equivalent pairs are one alias: é precomposed and decomposed.
        {"{caf\u00e9|cafe} {cafe\u0301|cafe}", {u8("caf\u00e9 cafe\u0301")}, {}, {alias("caf\u00e9", "cafe")}},
        // A marker and an alias on one line.
        {"[[slide 4]] {AI|ay eye} rocks", {u8("AI rocks")}, {cue(0, slide(4), 4, 0)}, {alias("AI", "ay eye")}},
    });
}

TEST(ScriptMarkup, markerSpacesAreWhiteSpaceCharacters) {
    // No-break and em spaces are white space; U+180E (no longer a space since Unicode 6.3), the
    // zero-width no-break space and the zero-width space are not.
    expectParses({
        {"[[slide\u00a02\u2003]]", {}, {cue(0, slide(2), 2, 0)}, {}},
        {"[[slide\u180e2]]", {u8("[[slide\u180e2]]")}, {}, {}},
        {"[[slide\ufeff2]]", {u8("[[slide\ufeff2]]")}, {}, {}},
        {"[[slide\u200b2]]", {u8("[[slide\u200b2]]")}, {}, {}},
    });
}

TEST(ScriptMarkup, emptyBodiesAndLineEndings) {
    expectParses({
        {"", {}, {}, {}},
        {"\n \t\n\u00a0\n", {}, {}, {}},
    });
    // Blank lines are dropped, so doubled separators give the same three paragraphs as single
    // ones.
    const QStringList expected{u8("one"), u8("two"), u8("three")};
    // A \x escape runs on through all hex digits that follow. "\x0bthree" ends in time because "t"
    // is not one; a word starting with a to f would be swallowed.
    for (const char* body : {"one\ntwo\n\nthree", "one\r\ntwo\r\n\r\nthree", "one\rtwo\r\rthree",
                             "one\u2028two\u2029three", "one\u0085two\x0bthree\x0c"}) {
        EXPECT_EQ(ScriptMarkup::parse(u8(body)).paragraphs, expected) << body;
    }
}

// B's slide does not pass back to A, and since B already has one, the next marker opens a third
// cue. All three precede the first text and share paragraph 0. Ids start from 0 again in the
// second parse.
TEST(ScriptMarkup, parseIsPureAndCuesMayShareAParagraph) {
    const QString body = u8("## A\n## B [[slide 2]]\n[[slide 3]]\ntext");
    const ScriptMarkup::Parsed first = ScriptMarkup::parse(body);
    EXPECT_EQ(first.cues, (QList<Cue>{cue(0, u8("A"), std::nullopt, 0), cue(1, u8("B"), 2, 0), cue(2, slide(3), 3, 0)}));
    const ScriptMarkup::Parsed second = ScriptMarkup::parse(body);
    EXPECT_EQ(second.paragraphs, first.paragraphs);
    EXPECT_EQ(second.cues, first.cues);
}

TEST(ScriptMarkup, allAliasesPutInlineAliasesFirst) {
    Script script;
    script.body = u8("Talk about {AI|ay eye} today");
    script.aliases = {alias("AI", "artificial"), alias("GPU", "gee pee you"), alias("", "x")};
    // The inline alias wins by its display: the stored "AI" is left out although its spoken form
    // differs. The stored alias with an empty display is dropped.
    EXPECT_EQ(script.allAliases(), (QList<ScriptAlias>{alias("AI", "ay eye"), alias("GPU", "gee pee you")}));

    // A display of blanks is not empty; stored aliases are not de-duplicated among themselves.
    script.body = u8("plain");
    script.aliases = {alias(" ", "blank"), alias("GPU", "g"), alias("GPU", "g")};
    // Nothing inline competes here, so the stored list comes back whole and in order, with the
    // blank display and the repeated GPU.
    EXPECT_EQ(script.allAliases(), script.aliases);
}

}  // namespace
