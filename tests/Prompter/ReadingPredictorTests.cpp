#include "Prompter/ReadingPredictor.h"

#include <gtest/gtest.h>

TEST(ReadingPredictor, beforeAnyConfirmationBothQueriesSayNone) {
    const ReadingPredictor p;
    EXPECT_EQ(p.predictedWord(3, true, true), -1);
    EXPECT_EQ(p.underlinedWord(3, true), -1);
}

TEST(ReadingPredictor, extrapolatesFromTheConfirmedWordWithinTheLead) {
    ReadingPredictor p;
    p.confirm(10, 0);
    EXPECT_DOUBLE_EQ(p.predictedWord(0, false, false), 10);
    EXPECT_DOUBLE_EQ(p.predictedWord(0, true, false), 12.3);

    p.spokenSinceConfirm = 1.2;  // no new word, no recognised words: capped at the lead
    EXPECT_DOUBLE_EQ(p.predictedWord(1.2, true, false), 14);

    p.spokenSinceConfirm = 2.0;  // recognised words still arriving: the lead grows at the rate
    EXPECT_DOUBLE_EQ(p.predictedWord(2.0, true, true), 10 + 4 + 2.3 * 0.8);
    p.spokenSinceConfirm = 30;
    EXPECT_DOUBLE_EQ(p.predictedWord(30, true, true), 18);
}

TEST(ReadingPredictor, elapsedTimeIsSpeakingTimeOrClockTime) {
    ReadingPredictor p;
    p.confirm(10, 5);
    EXPECT_DOUBLE_EQ(p.predictedWord(6, true, false), 12.3);  // no speaking time counted yet
    p.countsSpokenTime = false;
    EXPECT_DOUBLE_EQ(p.predictedWord(5.5, true, false), 10 + 2.3 * 1.5);
    EXPECT_DOUBLE_EQ(p.predictedWord(4, true, false), 12.3);  // a clock before the confirmation counts as 0
}

TEST(ReadingPredictor, underlineRunsOneWordAhead) {
    ReadingPredictor p;
    p.confirm(10, 0);
    EXPECT_EQ(p.underlinedWord(0, true), 11);
    EXPECT_EQ(p.underlinedWord(0, false), 10);

    p.latency = 0.3;
    EXPECT_EQ(p.underlinedWord(0, true), 10);
    p.spokenSinceConfirm = 0.1;  // 2.3 × 0.4 = 0.92
    EXPECT_EQ(p.underlinedWord(0.1, true), 10);
    p.spokenSinceConfirm = 0.14;  // 2.3 × 0.44 = 1.012
    EXPECT_EQ(p.underlinedWord(0.14, true), 11);
}

TEST(ReadingPredictor, learnsTheRateFromConfirmationsOfTheLastFiveSeconds) {
    ReadingPredictor p;
    p.confirm(0, 0);
    p.confirm(6, 2.0);
    EXPECT_DOUBLE_EQ(p.rate, 2.65);
    const ReadingPredictor before = p;
    p.confirm(6, 3.0);  // a repeat neither restarts the timing nor adds history
    EXPECT_EQ(p, before);

    ReadingPredictor slow;
    slow.confirm(0, 0);
    slow.confirm(1, 1.0);  // a span under 1.5 s leaves the rate alone
    EXPECT_DOUBLE_EQ(slow.rate, 2.3);
    slow.confirm(5, 7.0);  // the old entries are older than 5 s: span 0
    EXPECT_DOUBLE_EQ(slow.rate, 2.3);
    EXPECT_EQ(slow.history.size(), 1u);
    slow.confirm(2, 8.6);  // backwards
    EXPECT_DOUBLE_EQ(slow.rate, 2.3);
}

TEST(ReadingPredictor, learnedRateIsClampedBeforeSmoothing) {
    struct Case { int word; double at; double expected; };
    const Case cases[] = {
        {40, 2.0, 2.3 + 0.5 * (4.5 - 2.3)},  // 20 words per second
        {1, 2.0, 2.3 + 0.5 * (1.0 - 2.3)},   // 0.5 words per second
    };
    for (const auto& c : cases) {
        ReadingPredictor p;
        p.confirm(0, 0);
        p.confirm(c.word, c.at);
        EXPECT_DOUBLE_EQ(p.rate, c.expected) << c.word;
    }
}

TEST(ReadingPredictor, resetKeepsLeadsAndLatency) {
    ReadingPredictor p;
    p.lead = 3;
    p.stallLead = 6;
    p.latency = 0.4;
    p.confirm(0, 0);
    p.confirm(9, 2);
    p.underlineLead = 2;
    p.reset();
    ReadingPredictor expected;
    expected.lead = 3;
    expected.stallLead = 6;
    expected.latency = 0.4;
    EXPECT_EQ(p, expected);
}
