/*
 * Pins down how heard, timed words become captions: script and speech are aligned, matched or
 * similar-sounding words are replaced by the script's spelling, and the result is grouped and
 * given end times. Some tests run the whole build; others call splitting, aligning, sound
 * comparison, grouping and end settling separately. Most are tables of cases, each compared with
 * exact texts, review flags or times. Grouping and the lone-word repair are checked one after the
 * other on the same list, because the second step works on what the first one leaves.
 */
#include "Studio/CaptionBuilder.h"

#include "StudioPrinting.h"

#include "Prompter/LineLayout.h"
#include "VoiceFollowing/Aligner.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using CaptionBuilder::Item;

// Words heard back to back, each lasting `each` seconds from `start`, `pause` between them.
QList<TimedWord> heard(const char* text, double start = 1.0, double each = 0.3, double pause = 0.05) {
    // With the defaults a word starts every 0.35 s: 1.0, 1.35, 1.7 and so on. The 0.05 s pauses
    // are far below the 0.45 s that grouping tolerates, so captions built from these words break
    // only at punctuation or length, as long as the phrase stays within 3.2 s. Empty text gives no
    // words at all.
    QList<TimedWord> words;
    for (const QString& word : u8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        words.append({word, start, start + each});
        start += each + pause;
    }
    return words;
}

// The captions as their lines (isolates kept), one caption a text with " / " between lines.
QStringList texts(const QList<Caption>& captions) {
    QStringList result;
    for (const Caption& c : captions) result.append(c.lines.join(QStringLiteral(" / ")));
    return result;
}

// One flag per caption in the same order as texts(), so a wrong number of captions fails both
// comparisons.
QList<bool> reviews(const QList<Caption>& captions) {
    QList<bool> result;
    for (const Caption& c : captions) result.append(c.needsReview);
    return result;
}

TEST(CaptionBuilder, splitsHeardWordsAtSpacesSharingTheirTimeByCharacters) {
    struct Case {
        const char* text;
        QStringList pieces;
    };
    // Direction marks and isolates are not text: a string of nothing but these and spaces yields
    // no word, and they are stripped from the words they surround.
    const Case kCases[] = {
        {"", {}},
        {"   ", {}},
        {"\u200e\u200f\u061c \u2066\u2069", {}},
        {"hello", {"hello"}},
        {"\u2066GPU\u2069 \u200fשלום", {"GPU", u8("שלום")}},
        {" a  b ", {"a", "b"}},
    };
    for (const Case& c : kCases) {
        QStringList pieces;
        for (const TimedWord& w : CaptionBuilder::splitWords({u8(c.text), 0, 1})) pieces.append(w.text);
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }

    // The 1.6 s are shared over 5 + 3 + 5 = 13 characters, with spaces counting for nothing.
    // "hello" therefore ends near 1.615 and "now" near 1.985, and each word begins where the one
    // before it ends.
    const QList<TimedWord> words = CaptionBuilder::splitWords({QStringLiteral("hello now world"), 1.0, 2.6});
    // ASSERT leaves the test on a wrong count, so the indexing below stays within the list.
    ASSERT_EQ(words.size(), 3);
    EXPECT_DOUBLE_EQ(words[0].start, 1.0);
    EXPECT_NEAR(words[0].end, 1.0 + 1.6 * 5 / 13, 1e-9);
    EXPECT_NEAR(words[1].start, words[0].end, 1e-12);
    EXPECT_NEAR(words[1].end, 1.0 + 1.6 * 8 / 13, 1e-9);
    EXPECT_NEAR(words[2].end, 2.6, 1e-9);
    // Characters are user-perceived ones: a letter with its point counts once.
    const QList<TimedWord> pointed = CaptionBuilder::splitWords({u8("שָׁ ab"), 0.0, 1.0});
    ASSERT_EQ(pointed.size(), 2);
    // The pointed letter weighs 1 and "ab" weighs 2, so the first word gets a third of the second.
    // Counting code points instead would give it a larger share.
    EXPECT_NEAR(pointed[0].end, 1.0 / 3, 1e-9);
}

TEST(CaptionBuilder, showsTheScriptsOwnWordsWhereTheHeardOnesMatch) {
    struct Case {
        const char* name;
        const char* script;
        // Each alias pairs the written form with its spoken form. Several heard words can thus
        // collapse into one script word, as "gee pee you" does into "GPU".
        QList<ScriptAlias> aliases;
        const char* words;
        QStringList captions;
        QList<bool> review;
    };
    // The off-script case passes through grouping and repair. "red green banana" fits in 16
    // characters, but "yellow" would make it 23 and is left alone; the repair then moves "banana"
    // over to it. Only the caption holding the unmatched word is flagged, even though "yellow" in
    // it did match.
    const Case kCases[] = {
        {"nothing heard", "Hello there.", {}, "", {}, {}},
        {"English with the script's punctuation", "Hello world, this is a test.", {}, "hello world this is a test",
         {"Hello world,", "this is a test."}, {false, false}},
        {"Hebrew", "שלום לכולם, ברוכים הבאים.", {}, "שלום לכולם ברוכים הבאים",
         {u8("שלום לכולם,"), u8("ברוכים הבאים.")}, {false, false}},
        {"a number said in words, written in digits inside an isolate", "יש לנו 3 תפוחים", {},
         "יש לנו שלושה תפוחים", {u8("יש לנו \u20663\u2069 תפוחים")}, {false}},
        {"a number the recogniser writes in digits", "We sold 25 boxes.", {}, "we sold 25 boxes", {"We sold 25 boxes."},
         {false}},
        {"an alias said by its spoken form", "We love GPU chips", {{"GPU", "gee pee you"}}, "we love gee pee you chips",
         {"We love GPU chips"}, {false}},
        {"an off-script word between matches", "red green blue yellow", {}, "red green banana yellow",
         {"red green", "banana yellow"}, {false, true}},
        {"words before the first and after the last match", "red green", {}, "well red green okay",
         {"well red green okay"}, {true}},
        {"a script without words", "## Only a heading", {}, "hello there", {"hello there"}, {true}},
        {"one skipped script word is filled in", "red green blue sky", {}, "red green sky", {"red green blue sky"},
         {false}},
        {"three skipped script words are left out", "red green blue pink gray yellow", {}, "red green yellow",
         {"red green yellow"}, {false}},
        {"two unmatched words sounding like the two skipped script words", "the blue yellow sky", {},
         "the blew jello sky", {"the blue yellow sky"}, {false}},
        {"the same in Hebrew", "יש שמש חמה היום", {}, "יש סמס כמה היום", {u8("יש שמש חמה היום")}, {false}},
        {"unmatched words that do not sound like them", "the blue yellow sky", {}, "the quick dog sky",
         {"the quick dog sky"}, {true}},
        {"a first word's comma does not end the caption", "Hello, world", {}, "hello world", {"Hello, world"}, {false}},
        {"a Latin word in a Hebrew caption sits in an isolate", "אני אוהב Qt מאוד", {}, "אני אוהב qt מאוד",
         {u8("אני אוהב \u2066Qt\u2069 מאוד")}, {false}},
    };
    for (const Case& c : kCases) {
        // The heard words supply the timing and the script supplies the spelling. Where no script
        // word stands in for a heard one, the heard word stays and its caption needs review.
        const QList<Caption> captions = CaptionBuilder::build(u8(c.script), c.aliases, heard(c.words));
        EXPECT_EQ(texts(captions), c.captions) << c.name;
        EXPECT_EQ(reviews(captions), c.review) << c.name;
    }
}

TEST(CaptionBuilder, fillsSkippedWordsIntoTheGapOrInPlaceOfWordsThatSoundAlike) {
    // "blue" was not heard: it takes the gap between "green" and "yellow".
    const QList<TimedWord> gap = {{"red", 0.0, 0.3}, {"green", 0.35, 0.6}, {"sky", 1.0, 1.3}};
    const QList<Caption> filled = CaptionBuilder::build(QStringLiteral("red green blue sky"), {}, gap);
    ASSERT_EQ(filled.size(), 1);
    // The filled word starts at 0.6, where "green" ends, and has the 0.4 s until "sky" starts at
    // 1.0. Each word of the caption needs its own start, including one that was never heard.
    EXPECT_EQ(filled[0].wordStarts, (QList<double>{0.0, 0.35, 0.6, 1.0}));

    struct Case {
        const char* heard;
        const char* written;
        bool alike;
    };
    // Likeness is not plain equality: the identical single letters "a" and "a" are refused, while
    // one differing letter in four passes. The two sides may differ in word count, and an empty
    // heard side is never alike.
    const Case kCases[] = {
        {"שלום", "שלום", true},    {"סלום", "שלום", true},     {"קפה", "תה", false},
        {"a", "a", false},         {"bread", "brad", true},    {"table", "window", false},
        {"מילה אחת", "מילה", true}, {"", "שלום", false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(CaptionBuilder::soundsAlike(u8(c.heard).split(' ', Qt::SkipEmptyParts),
                                              u8(c.written).split(' ', Qt::SkipEmptyParts)),
                  c.alike)
            << c.heard << " / " << c.written;
}

TEST(CaptionBuilder, groupsWordsIntoShortCaptions) {
    // Times are given by hand here, so that each case can cross exactly one limit.
    auto items = [](std::initializer_list<std::tuple<const char*, double, double>> list) {
        QList<Item> made;
        for (const auto& [text, start, end] : list) made.append({u8(text), start, end, false});
        return made;
    };
    // Joins the words of each group with spaces, so groupings compare as short readable strings.
    auto shape = [](const QList<QList<Item>>& groups) {
        QStringList result;
        for (const QList<Item>& g : groups) {
            QStringList words;
            for (const Item& item : g) words.append(item.text);
            result.append(words.join(' '));
        }
        return result;
    };
    struct Case {
        const char* name;
        QList<Item> items;
        QStringList groups;
        QStringList fixed;
    };
    // The limits are checked close to their edges. Pauses of 0.46 s and 0.45 s fall on either side
    // of the break, and two words of ten letters are too long because the space between them makes
    // 21. A sentence end closes a caption after a single word, whereas a comma needs two.
    const Case kCases[] = {
        {"a long pause", items({{"one", 0, 0.3}, {"two", 0.76, 1.0}}), {"one", "two"}, {"one", "two"}},
        {"a pause of 0.45 s joins", items({{"one", 0, 0.3}, {"two", 0.75, 1.0}}), {"one two"}, {"one two"}},
        {"more than 20 characters", items({{"abcdefghij", 0, 0.3}, {"klmnopqrst", 0.3, 0.6}}),
         {"abcdefghij", "klmnopqrst"}, {"abcdefghij", "klmnopqrst"}},
        {"a sentence end", items({{"Done.", 0, 0.3}, {"Next", 0.3, 0.6}}), {"Done.", "Next"}, {"Done.", "Next"}},
        {"a comma after two words", items({{"a", 0, 0.1}, {"b,", 0.1, 0.2}, {"c", 0.2, 0.3}}), {"a b,", "c"},
         {"a b,", "c"}},
        {"longer than 3.2 s", items({{"one", 0, 1.5}, {"two", 1.5, 3.21}}), {"one", "two"}, {"one", "two"}},
        {"a lone word takes the last word of a long group",
         items({{"alpha", 0, 0.3}, {"bravo", 0.3, 0.6}, {"charlie", 0.6, 0.9}, {"delta", 0.9, 1.2}}),
         {"alpha bravo charlie", "delta"}, {"alpha bravo", "charlie delta"}},
        {"not after a group of two", items({{"alphabet", 0, 0.3}, {"charlie", 0.3, 0.6}, {"delta", 0.9, 1.2}}),
         {"alphabet charlie", "delta"}, {"alphabet charlie", "delta"}},
    };
    for (const Case& c : kCases) {
        QList<QList<Item>> groups = CaptionBuilder::group(c.items);
        EXPECT_EQ(shape(groups), c.groups) << c.name;
        // The repair changes the groups in place, so the state before it must be compared first.
        // It takes a word only from a group that keeps at least two: "alpha bravo charlie" can
        // give one away, "alphabet charlie" cannot.
        CaptionBuilder::fixLoneWords(groups);
        EXPECT_EQ(shape(groups), c.fixed) << c.name;
    }
}

TEST(CaptionBuilder, settlesCaptionEnds) {
    struct Case {
        double start, end, nextStart;  // nextStart < 0: the last caption
        double settled;
    };
    // The minimum length wins over the other limits. With the next caption at 0.1 the end would be
    // cut to 0.06, but it is raised to 0.3 and overlaps. With the next one at 1.5 the cut leaves a
    // gap of 0.04 s, giving 1.46.
    const Case kCases[] = {
        {0.0, 1.25, -1, 1.25},   // last word end + 0.25 as it is
        {0.0, 5.0, -1, 3.2},     // at most 3.2 s
        {0.0, 2.0, 1.5, 1.46},   // just before the next caption
        {0.0, 2.0, 0.1, 0.3},    // at least 0.3 s, even over the next one
    };
    for (const Case& c : kCases) {
        QList<Caption> captions;
        Caption first;
        first.start = c.start;
        first.end = c.end;
        captions.append(first);
        // Without a following caption only the minimum and maximum lengths apply.
        if (c.nextStart >= 0) {
            Caption next;
            next.start = c.nextStart;
            next.end = c.nextStart + 1;
            captions.append(next);
        }
        EXPECT_NEAR(CaptionBuilder::settleTimes(captions)[0].end, c.settled, 1e-9) << c.start << " " << c.end;
    }
    // A built caption ends 0.25 s after its last word.
    const QList<Caption> built = CaptionBuilder::build(QStringLiteral("red"), {}, {{"red", 1.0, 1.4}});
    ASSERT_EQ(built.size(), 1);
    EXPECT_DOUBLE_EQ(built[0].start, 1.0);
    EXPECT_DOUBLE_EQ(built[0].end, 1.65);
    EXPECT_FALSE(built[0].id.isNull());
}

TEST(CaptionBuilder, alignsAllSpokenTokensWithAPrefixOfTheScript) {
    const TrackedScript script =
        Aligner::buildTrackedScript(layoutLines(QStringList{QStringLiteral("a b c d e f")}, 32, TextDirection::rtl), {}, {});
    QList<SpokenToken> spoken;
    for (const auto& [token, source] : Aligner::spokenTokens(QStringList{"b", "c", "x", "e"})) spoken.append(token);
    // The script's beginning is not free: "a" is skipped at a cost, its end is.
    const auto pairs = CaptionBuilder::align(spoken, script.tokens);
    // Each pair holds the spoken index, then the script index. The spoken "x" (2) and the script's
    // "d" (3) stay unpaired, and the match resumes with "e" at 3 and 4. Both indexes rise from
    // pair to pair.
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {3, 4}}));
    EXPECT_TRUE(CaptionBuilder::align({}, script.tokens).empty());
    EXPECT_TRUE(CaptionBuilder::align(spoken, {}).empty());
}

TEST(CaptionBuilder, buildsOffTheCallingThread) {
    // waitFor blocks until the coroutine has finished, within the same full expression, so the
    // temporary arguments outlive the background work.
    const QList<Caption> captions = QCoro::waitFor(CaptionBuilder::buildInBackground(QStringLiteral("red green"), {},
                                                                              heard("red green")));
    EXPECT_EQ(texts(captions), QStringList{"red green"});
}

}  // namespace
