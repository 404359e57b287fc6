#include "Prompter/LineLayout.h"

#include <gtest/gtest.h>

namespace {

const QChar kLRI(0x2066), kRLI(0x2067), kPDI(0x2069);

QList<TextUnit> plainUnits(const QStringList& words) {
    QList<TextUnit> units;
    for (const QString& word : words) units.append(TextUnit(QString(), word, QString(), false));
    return units;
}

// Each line as its words joined by blanks.
QStringList texts(const QList<QList<TextUnit>>& lines) {
    QStringList result;
    for (const auto& units : lines) {
        QStringList words;
        for (const auto& unit : units) words.append(unit.leading + unit.core + unit.trailing);
        result.append(words.join(u' '));
    }
    return result;
}

QStringList texts(const QList<FormattedLine>& lines) {
    QStringList result;
    for (const auto& line : lines) result.append(line.plainText());
    return result;
}

}  // namespace

TEST(LineLayout, minimumCostBreaks) {
    struct Case { const char* label; QStringList words; int maxChars; QStringList expected; };
    const Case cases[] = {
        // 8 + 80 + 0.5 = 88.5 beats 80.5 + 10003.125 with one word alone at the end.
        {"no lone last word", {"abc", "de", "fg", "hijkl"}, 10, {"abc de", "fg hijkl"}},
        // No three neighbours fit: the one lone word goes last, where slack weighs 0.125.
        {"lone word paid once", {"abc", "def", "ghijk", "lmno", "pqrs", "tuv", "wxyza"}, 12,
         {"abc def", "ghijk lmno", "pqrs tuv", "wxyza"}},
        {"long word uncut, the rest balanced", {"ab", "cd", "abcdefghijklmnop", "ef", "gh"}, 8,
         {"ab cd", "abcdefghijklmnop", "ef gh"}},
        {"one word", {"abcdefghijkl"}, 5, {"abcdefghijkl"}},
        // Even lines win when the break costs are equal ...
        {"fuller first line", {"aaa", "bbb", "ccc", "ddd", "eee"}, 11, {"aaa bbb ccc", "ddd eee"}},
        // ... but a break after punctuation is free.
        {"break after comma", {"aaa", "bbb,", "ccc", "ddd", "eee"}, 12, {"aaa bbb,", "ccc ddd eee"}},
        {"break after ellipsis", {"aaa", "bb\u2026", "ccc", "ddd", "eee"}, 11, {"aaa bb\u2026", "ccc ddd eee"}},
        {"break after dash", {"aaa", "bb-", "ccc", "ddd", "eee"}, 11, {"aaa bb-", "ccc ddd eee"}},
        // Before a Hebrew word that opens with vav or shin and two more letters the break costs 40.
        {"before vav", {"אבג", "דהז", "וחט", "יכל", "מנס"}, 11, {"אבג דהז", "וחט יכל מנס"}},
        {"before shin", {"אבג", "דהז", "שחט", "יכל", "מנס"}, 11, {"אבג דהז", "שחט יכל מנס"}},
        {"vav without two letters after it", {"אבג", "דהז", "וח.", "יכל", "מנס"}, 11, {"אבג דהז וח.", "יכל מנס"}},
        {"other Hebrew word", {"אבג", "דהז", "חטי", "יכל", "מנס"}, 11, {"אבג דהז חטי", "יכל מנס"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(wrapUnits(plainUnits(c.words), c.maxChars)), c.expected) << c.label;
    EXPECT_TRUE(wrapUnits({}, 10).isEmpty());
}

TEST(LineLayout, lengthCountsUserPerceivedCharacters) {
    // Pointed Hebrew: a letter with its points is one character, so the first word is 6 long
    // (11 code units) and fits beside the second in 10.
    const QStringList words = {QStringLiteral("בְּרֵאשִׁית"), QStringLiteral("ברא"), QStringLiteral("אלהים")};
    EXPECT_EQ(texts(wrapUnits(plainUnits(words), 10)), QStringList({words[0] + u' ' + words[1], words[2]}));
}

TEST(LineLayout, paragraphsKeepTheirIndicesAndLinesCountOn) {
    const auto lines = layoutLines(QStringList{QStringLiteral("one two three four five six"), QStringLiteral("   \t "),
                                               QStringLiteral("שלום עולם")},
                                   14, TextDirection::ltr);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(texts(lines), QStringList({"one two three", "four five six", "שלום עולם"}));
    EXPECT_EQ(lines[0].firstUnit, 0);
    EXPECT_EQ(lines[1].firstUnit, 3);
    EXPECT_EQ(lines[1].paragraph, 0);
    EXPECT_EQ(lines[2].paragraph, 2) << "the blank paragraph still uses up its index";
    EXPECT_EQ(lines[2].firstUnit, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].id, i);
        EXPECT_EQ(lines[i].kind, FormattedLine::Kind::text);
    }
    EXPECT_EQ(lines[0].direction, TextDirection::ltr);
    EXPECT_EQ(lines[2].direction, TextDirection::rtl) << "each paragraph finds its own direction";

    const auto digits = layoutLines(QStringList{QStringLiteral("12 34")}, 12, TextDirection::rtl);
    ASSERT_EQ(digits.size(), 1);
    EXPECT_EQ(digits[0].direction, TextDirection::rtl) << "no letters: the given direction";
}

TEST(LineLayout, textSplitsAtEveryLineBreak) {
    const auto lines = layoutLines(QStringView(u"word\n\n  second  "), 20, TextDirection::ltr);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].paragraph, 0);
    EXPECT_EQ(lines[1].paragraph, 1);
    EXPECT_EQ(lines[1].plainText(), QStringLiteral("second"));

    const auto breaks = layoutLines(QStringView(u"a\r\nb\rc\u2028d\u2029e\u00a0\tf\u3000"), 20, TextDirection::ltr);
    EXPECT_EQ(texts(breaks), QStringList({"a", "b", "c", "d", "e f"}));
    EXPECT_EQ(breaks.back().paragraph, 4);
    EXPECT_TRUE(layoutLines(QStringView(u" \n\t\n"), 20, TextDirection::ltr).isEmpty());
}

TEST(LineLayout, mixedDirectionLinesAndTheirIsolates) {
    // A right-to-left paragraph with a Latin word in parentheses.
    const auto rtl = layoutLines(QStringList{QStringLiteral("פתחו את (Zoom) עכשיו")}, 40, TextDirection::rtl);
    ASSERT_EQ(rtl.size(), 1);
    EXPECT_EQ(displayText(rtl[0]), QStringLiteral("פתחו את (") + kLRI + "Zoom" + kPDI + QStringLiteral(") עכשיו"));
    EXPECT_EQ(rtl[0].plainText(), QStringLiteral("פתחו את (Zoom) עכשיו"));

    // A left-to-right paragraph with a Hebrew word.
    const auto ltr = layoutLines(QStringList{QStringLiteral("Say שלום twice.")}, 40, TextDirection::ltr);
    ASSERT_EQ(ltr.size(), 1);
    EXPECT_EQ(displayText(ltr[0]), QStringLiteral("Say ") + kRLI + QStringLiteral("שלום") + kPDI + QStringLiteral(" twice."));

    // A joined run of Latin words fits: one unit, one isolate pair.
    const auto fits = layoutLines(QStringList{QStringLiteral("פתחו Visual Studio עכשיו")}, 40, TextDirection::rtl);
    ASSERT_EQ(fits.size(), 1);
    EXPECT_EQ(fits[0].units.size(), 3);
    EXPECT_EQ(displayText(fits[0]), QStringLiteral("פתחו ") + kLRI + "Visual Studio" + kPDI + QStringLiteral(" עכשיו"));

    // Longer than the width: one isolated unit per word, each with its own isolate pair.
    const auto split = layoutLines(QStringList{QStringLiteral("פתחו Visual Studio Code")}, 10, TextDirection::rtl);
    QString shown;
    int isolated = 0;
    for (const auto& line : split) {
        shown += displayText(line) + u'|';
        for (const auto& unit : line.units) isolated += unit.isolated ? 1 : 0;
        EXPECT_FALSE(line.plainText().contains(kLRI) || line.plainText().contains(kRLI) || line.plainText().contains(kPDI));
    }
    EXPECT_EQ(isolated, 3);
    EXPECT_EQ(shown.count(kLRI), 3) << shown.toStdString();
    EXPECT_EQ(shown.count(kPDI), 3);
}

TEST(LineLayout, lineIndexFindsTheLineOfAUnitAfterARewrap) {
    const auto lines = layoutLines(QStringList{QStringLiteral("one two three four five six"), QStringLiteral(" "),
                                               QStringLiteral("seven eight")},
                                   14, TextDirection::ltr);
    ASSERT_EQ(lines.size(), 3);
    struct Case { int paragraph; int unit; int expected; };
    const Case cases[] = {
        {0, 0, 0}, {0, 2, 0}, {0, 3, 1}, {0, 5, 1}, {0, 99, 1},
        {1, 0, 1},  // a paragraph that made no line: the last line of the one before
        {2, 0, 2}, {2, 1, 2}, {7, 0, 2}, {-1, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(lineIndex(lines, c.paragraph, c.unit), c.expected) << c.paragraph << "/" << c.unit;
    EXPECT_EQ(lineIndex({}, 3, 3), 0);
}
