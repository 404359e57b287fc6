/*
 * Drives the aligner through small scripts whose words cannot be confused with each other, so that
 * each expected cursor is exact. Most rules sit in a table: a case describes a script and a
 * starting state, and its steps feed phrases to advance() in order, each building on the state the
 * previous one left. Two further tests check the counts returned by alignQuery() and the limits of
 * setCursor(). Since each script word yields one token in the table, a token index and a word
 * index are the same number there.
 */
#include "ScriptFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step {
    const char* spoken;  // "w12 w13" names distinct words by number
    bool speaking;
    // In seconds, like lostAfter.
    double now;
    int cursor;  // expected cursor after the step (also the word: one token per word)
    // False also when a match only confirms the present place.
    bool moved;
    // Expected at once if nothing has matched yet; after a match, only when lostAfter has run out.
    bool lost;
};

struct Case {
    const char* name;
    int words;                 // lines of distinct words w0 … w(words − 1)
    // Also the loop step of distinctLines(), so it must be positive unless words is 0 or text is
    // set.
    int perLine;
    QList<int> cueLines;
    // −1 stands for no position yet.
    int startCursor;
    double lostAfter;
    std::vector<Step> steps;
    const char* text = nullptr;  // instead of `words`: lines separated by "|"
};

// The times are chosen around the limits. With lostAfter 1.5 and a last match at 1000.1, the step
// at 1001.5 is 1.4 seconds later and not lost, while 1001.7 is 1.6 seconds later and lost.
// Changing one time can therefore move a later step across its limit.
const Case kCases[] = {
    {"a first match with two words is accepted among the first 15 tokens", 100, 8, {}, -1, 1.5,
     {{"w12 w13", true, 1000, 13, true, false}}},
    {"a first match beyond 15 tokens needs three words", 100, 8, {}, -1, 1.5,
     {{"w15 w16", true, 1000, -1, false, true}, {"w15 w16 w17", true, 1000.1, 17, true, false}}},
    {"before the first match the window is the first 40 tokens", 100, 8, {}, -1, 1.5,
     {{"w40 w41 w42", true, 1000, -1, false, true}, {"w37 w38 w39", true, 1000.1, 39, true, false}}},
    {"a query of one token never searches but may single-step", 100, 8, {}, 10, 1.5,
     {{"w13", true, 1000, 10, false, true}, {"אממ w11 כאילו", true, 1000.1, 11, true, false}}},
    {"reading ahead by 20 tokens needs three matched words", 100, 8, {}, 10, 1.5,
     {{"w29 w30", true, 1000, 10, false, true}, {"w28 w29 w30", true, 1000.1, 30, true, false}}},
    {"a candidate two lines up is refused; one line up confirms without moving", 40, 2, {}, 10, 1.5,
     {{"w5 w6 w7", true, 1000, 10, false, true},
      {"w7 w8 w9", true, 1000.1, 10, false, false},
      {"w300 w301", true, 1001.5, 10, false, false},
      {"w300 w301", true, 1001.7, 10, false, true}}},
    {"lost only while speaking, after lostAfter", 100, 8, {}, 10, 3.0,
     {{"w10 w11", true, 1000, 11, true, false},
      {"w300 w301", true, 1002.9, 11, false, false},
      {"w300 w301", true, 1003.5, 11, false, true},
      {"w300 w301", false, 1100, 11, false, false}}},
    {"one single step between window matches; a re-anchor does not allow another", 100, 8, {}, 30, 1.5,
     {{"w31", true, 1000, 31, true, false},
      {"w32", true, 1000.1, 31, false, false},
      {"w31 w32", true, 1000.2, 32, true, false},
      {"w33", true, 1000.3, 33, true, false},
      {"w2 w3 w4 w5", true, 1000.4, 5, true, false},
      {"w6", true, 1000.5, 5, false, false}}},
    {"a newest word that matches nothing leaves the best cell in the row above", 100, 8, {}, 10, 1.5,
     {{"w11 w12 w300", true, 1000, 12, true, false}}},
    {"re-reading from two paragraphs back re-anchors", 100, 8, {}, 60, 1.5,
     {{"w20 w21 w22 w23 w24", true, 1000, 24, true, false}}},
    {"a re-anchor needs three unbroken matches at the end", 100, 8, {}, 60, 1.5,
     {{"w20 w21 w300 w23 w24", true, 1000, 60, false, true}}},
    {"the window widens to the next cue, then the one after, then the end", 120, 10, {0, 6, 9}, 10, 1.5,
     {{"w10 w11", true, 1000, 11, true, false},
      {"w70 w71 w72", true, 1002, 11, false, true},
      {"w70 w71 w72", true, 1003.5, 11, false, true},
      {"w70 w71 w72", true, 1006.5, 72, true, false},
      {"w115 w116 w117", true, 1010, 72, false, true},
      {"w115 w116 w117", true, 1013, 117, true, false}}},
    {"the window widens only after a long enough stretch of speech", 120, 10, {0, 6, 9}, 10, 1.5,
     {{"w10 w11", true, 1000, 11, true, false},
      {"w300", false, 1006, 11, false, false},
      {"w70 w71 w72", true, 1006.5, 11, false, true}}},
    {"among equal end cells the leftmost wins", 0, 0, {}, -1, 1.5,
     {{"w1 w2", true, 1000, 1, true, false}}, "w1 w2 w3 w4|w1 w2 w5 w6"},
    {"a script without tokens never moves", 0, 8, {}, -1, 1.5,
     {{"w1 w2", true, 1000, -1, false, true}, {"w1", true, 1000.1, -1, false, true}}},
};

// With no text and words 0, the result is the closing end line alone, which gives a script without
// tokens.
QList<FormattedLine> linesFor(const Case& c) {
    if (c.text) return linesOf(wordsText(c.text).split(u'|'));
    return distinctLines(c.words, c.perLine);
}

}  // namespace

// Each case gets a fresh aligner, but its steps share it, so one failing step can make the later
// steps of that case fail too.
TEST(Aligner, edgeCases) {
    for (const Case& c : kCases) {
        Aligner aligner(Aligner::buildTrackedScript(linesFor(c), c.cueLines, {}));
        aligner.setCursor(c.startCursor);
        aligner.setLostAfter(c.lostAfter);
        int index = 0;
        for (const Step& step : c.steps) {
            // The phrase is passed as the whole transcript; nothing is carried over from earlier
            // steps except the aligner's own state.
            const Aligner::Result result = aligner.advance(spokenOf(wordsText(step.spoken)), step.speaking, step.now);
            // A result has no word while the cursor is −1.
            const std::optional<int> word = step.cursor < 0 ? std::nullopt : std::optional<int>(step.cursor);
            EXPECT_EQ(aligner.cursor(), step.cursor) << c.name << ", step " << index;
            EXPECT_EQ(result, (Aligner::Result{word, step.lost, step.moved})) << c.name << ", step " << index;
            ++index;
        }
    }
}

// The expected values are position, matches, and matches in the unbroken run at the end. For "w1
// w2" the score is 2 − 0.2 + 2 = 3.8. For "w1 w3" it is 2 − 0.2 − 1 + 2 = 2.8, still above the 2
// of a single match, so both words count although the run is broken.
TEST(Aligner, skippingAnEnglishWordKeepsTheRunUnbroken) {
    const TrackedScript script = Aligner::buildTrackedScript(linesOf({wordsText("w0 w1 Hello w2 w3 w4")}), {}, {});
    Aligner aligner(script);
    auto align = [&](const char* spoken) {
        const QList<SpokenToken> tokens = spokenOf(wordsText(spoken));
        std::vector<const SpokenToken*> query;
        for (const SpokenToken& token : tokens) query.push_back(&token);
        return aligner.alignQuery(query, 0, int(script.tokens.size()));
    };
    // w1 · (Hello skipped for 0.2) · w2: both words in the final run.
    EXPECT_EQ(align("w1 w2"), (Aligner::Alignment{3, 2, 2}));
    // Skipping the ordinary word w2 breaks the run.
    EXPECT_EQ(align("w1 w3"), (Aligner::Alignment{4, 2, 1}));
    // A spoken word with no script word breaks it too.
    EXPECT_EQ(align("w1 w300 w2"), (Aligner::Alignment{3, 2, 1}));
    // Without a match no cell rises above zero, so there is nowhere to trace back from.
    EXPECT_EQ(align("w300 w301"), std::nullopt);
}

// Ten words give tokens 0 to 9, so 50 becomes 9 and −7 becomes −1. The single word w9 cannot start
// a search, so the result stays without a word.
TEST(Aligner, cursorIsClampedToTheTokens) {
    Aligner aligner(Aligner::buildTrackedScript(distinctLines(10, 5), {}, {}));
    aligner.setCursor(50);
    EXPECT_EQ(aligner.cursor(), 9);
    aligner.setCursor(-7);
    EXPECT_EQ(aligner.cursor(), -1);
    EXPECT_EQ(aligner.advance(spokenOf(wordsText("w9")), true, 10).word, std::nullopt);
}
