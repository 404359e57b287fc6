/*
 * Drives a PrompterEngine through simulated frames and pins the numbers its scrolling must
 * produce. A test loads dummy lines, optionally gives each word a place in the text, and then
 * feeds voice frames, heard words and clock ticks by hand, so no real time or microphone is
 * involved. The engine answers through its getters, public fields, four callbacks and Qt signals;
 * the fixture records the callbacks, and a small counter records signals. Three ways of moving are
 * told apart: a fixed speed, a speed eased by voice, and a target that follows recognised words.
 * Many expectations repeat the easing formula with its time constant, so tuning a constant in the
 * engine means changing them here too.
 */
#include "Prompter/PrompterEngine.h"
#include "PrompterLines.h"


#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>

namespace {


// Word places of `textLines` lines of `perLine` words each.
QList<double> makePlaces(int textLines, int perLine) {
    // A place is the line number plus the fraction of the line already read. With 5 lines of 4
    // words, word 8 is at 2.0, word 9 at 2.25 and the last word, 19, at 4.75. The cast keeps the
    // division from being an integer one, which would put all words of a line at its start.
    QList<double> places;
    for (int line = 0; line < textLines; ++line)
        for (int k = 0; k < perLine; ++k) places.append(line + double(k) / perLine);
    return places;
}

// The default rate of 0 means no measured rate, so such frames leave the learned pace alone.
VoiceFrame speech(bool speaking, double syllableRate = 0) {
    VoiceFrame frame;
    frame.isSpeaking = speaking;
    frame.syllableRate = syllableRate;
    return frame;
}

// Counts the emissions of one signal.
struct SignalCount {
    int n = 0;
    template <typename Signal>
    SignalCount(PrompterEngine* engine, Signal signal) {
        // The lambda takes no parameters, so it fits signals with any arguments. It holds this
        // counter's address, so the counter must not be copied or moved, and must outlive the last
        // emission.
        QObject::connect(engine, signal, engine, [this] { ++n; });
    }
    int count() const { return n; }
};

// GoogleTest builds a new fixture for every test, so engine state and recorded callbacks never
// carry over from one test to another.
struct EngineFixture : ::testing::Test {
    PrompterEngine engine;
    int activity = 0;
    std::vector<int> manualMoves;
    std::vector<std::optional<int>> cues;
    std::vector<int> shownWords;

    EngineFixture() {
        engine.onActivity = [this] { ++activity; };
        engine.onManualMove = [this](int line) { manualMoves.push_back(line); };
        engine.onCueChange = [this](std::optional<int> cue) { cues.push_back(cue); };
        engine.onShownWord = [this](int word) { shownWords.push_back(word); };
    }

    // Plays equal frames with the voice state first and the tick second, so a tick already acts on
    // the speech of its own frame. Intervals above 0.1 s would be cut by the engine.
    void frames(int count, double dt, bool speaking = false) {
        for (int i = 0; i < count; ++i) {
            engine.updateVoiceActivity(speech(speaking), dt);
            engine.tick(dt);
        }
    }
};

}  // namespace

TEST_F(EngineFixture, startsWithItsDefaults) {
    EXPECT_EQ(engine.speedIndex(), 3);
    EXPECT_EQ(PrompterEngine::speedSteps[3], 0.33);
    EXPECT_TRUE(engine.adaptiveSpeed());
    EXPECT_EQ(engine.paceFactor(), 1.0);
    EXPECT_EQ(engine.shownWord, -1);
    // Minus infinity stands for no words heard so far: measured from any clock value it is
    // infinitely long ago, so no recent-words check can pass before the first word.
    EXPECT_TRUE(std::isinf(engine.wordsHeardAt) && engine.wordsHeardAt < 0);
    EXPECT_FALSE(engine.needsFrames());
}

TEST_F(EngineFixture, frameIntervalIsCappedAtATenthOfASecond) {
    engine.load(makeLines(20), {});
    engine.setSpeedIndex(8);
    engine.play();
    // The half second counts as 0.1 s for both the text and the clock, so a stalled frame cannot
    // make the text leap.
    engine.tick(0.5);
    EXPECT_DOUBLE_EQ(engine.offset(), 0.1);
    EXPECT_DOUBLE_EQ(engine.clock, 0.1);
    engine.tick(0.02);
    EXPECT_DOUBLE_EQ(engine.offset(), 0.12) << "1.00 line per second at the fastest step";
}

TEST_F(EngineFixture, countdownHoldsTheClockThenStarts) {
    engine.load(makeLines(20), {});
    engine.start(3);
    EXPECT_EQ(engine.countdown(), 3.0);
    EXPECT_EQ(activity, 1);
    EXPECT_TRUE(engine.needsFrames());
    // 0.0625 is a power of two, so 40 steps take exactly 2.5 s off the 3 s and the result can be
    // compared without tolerance.
    for (int i = 0; i < 40; ++i) engine.tick(0.0625);
    EXPECT_EQ(engine.countdown(), 0.5);
    engine.tick(1.0);  // clamped to 0.1
    EXPECT_DOUBLE_EQ(*engine.countdown(), 0.4);
    // Six steps take 0.375 off 0.4 and leave 0.025, so the run has not started yet. The next step
    // goes below zero, and its overshoot is not passed on to the clock or the offset.
    for (int i = 0; i < 6; ++i) engine.tick(0.0625);
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(activity, 1);
    engine.tick(0.0625);  // reaches 0 or below: the run starts
    EXPECT_FALSE(engine.countdown());
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(activity, 2);
    EXPECT_EQ(engine.clock, 0) << "the clock stands still during a countdown";
    EXPECT_EQ(engine.offset(), 0);

    engine.pause();
    engine.start(2);
    engine.play();
    EXPECT_FALSE(engine.countdown()) << "play clears a countdown";
}

TEST_F(EngineFixture, startWithoutCountdownAndRewindAtTheEnd) {
    engine.start(3);
    EXPECT_FALSE(engine.countdown()) << "no lines: nothing starts";
    engine.play();
    EXPECT_FALSE(engine.isRunning());

    engine.load(makeLines(5), {});
    // Five lines put the end line at index 4, so this is the last place the text can reach.
    engine.moveTo(4);
    ASSERT_TRUE(engine.isAtEnd());
    engine.start(0);
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(engine.offset(), 0);
    EXPECT_EQ(engine.target(), 0);

    engine.moveTo(4);
    engine.start(3);
    EXPECT_EQ(engine.offset(), 0) << "a countdown also rewinds first";
    EXPECT_FALSE(engine.isRunning());
}

TEST_F(EngineFixture, fixedSpeedStopsAtTheEndLine) {
    engine.load(makeLines(4), {});
    engine.setSpeedIndex(8);
    engine.play();
    int ticks = 0;
    // The cap on ticks ends the loop even if the run never stops, so a failure shows up as a wrong
    // count and not as a hang.
    while (engine.isRunning() && ticks < 1000) {
        engine.tick(1.0 / 60);
        ++ticks;
    }
    EXPECT_NEAR(ticks, 180, 1);
    EXPECT_NEAR(engine.offset(), 3, 0.001);
    EXPECT_EQ(engine.currentSpeed(), 0);
    EXPECT_FALSE(engine.needsFrames());
    engine.play();
    EXPECT_EQ(engine.offset(), 0) << "play at the end rewinds";
}

TEST_F(EngineFixture, voiceSpeedEasesUpAndDown) {
    engine.load(makeLines(50), {});
    engine.setFollowsVoice(true);
    engine.setAdaptiveSpeed(false);
    engine.play();
    frames(1, 0.1, true);
    // Speed rises towards the table value with a time constant of 0.25 s: one frame gives 0.33 ×
    // (1 − e^−0.4) ≈ 0.109. The offset then moves by this new speed, not by the one before the
    // frame. Falling is slower, with 0.4 s.
    const double rising = 0.33 * (1 - std::exp(-0.1 / 0.25));
    EXPECT_DOUBLE_EQ(engine.currentSpeed(), rising);
    EXPECT_DOUBLE_EQ(engine.offset(), 0.1 * rising);
    EXPECT_TRUE(engine.needsFrames());

    frames(1, 0.1, false);
    EXPECT_DOUBLE_EQ(engine.currentSpeed(), rising * std::exp(-0.1 / 0.4));
    // From about 0.085 the speed drops below 0.01 after nine silent frames, so forty leave ample
    // room for the snap to 0.
    frames(40, 0.1, false);
    EXPECT_EQ(engine.currentSpeed(), 0) << "snaps to 0 below 0.01 lines per second";
    EXPECT_FALSE(engine.needsFrames());

    // Still running: speech brings the frames back.
    engine.updateVoiceActivity(speech(true), 0.1);
    EXPECT_TRUE(engine.needsFrames());
    EXPECT_EQ(activity, 3) << "play, then each start of speech";
    engine.updateVoiceActivity(speech(true), 0.1);
    EXPECT_EQ(activity, 3) << "only the start of speech is activity";
}

TEST_F(EngineFixture, lostTrackerFallsBackToHalfVoiceSpeedOrFixedSpeed) {
    engine.load(makeLines(50), {});
    engine.setTracksWords(true);
    engine.setTrackingLost(true);
    engine.setFollowsVoice(true);
    engine.setAdaptiveSpeed(false);
    engine.setSpeedIndex(8);
    engine.play();
    frames(5, 0.1, true);
    EXPECT_EQ(engine.offset(), 0) << "speech without recognised words does not move lost text";

    // Set directly because wordHeard would also clear the lost state, which this test needs to
    // keep.
    engine.wordsHeardAt = engine.clock;
    frames(1, 0.1, true);
    EXPECT_DOUBLE_EQ(engine.currentSpeed(), 0.5 * (1 - std::exp(-0.1 / 0.25)));
    frames(15, 0.1, true);  // 1.6 s after the words: speech alone again
    // The bound is what 15 frames of steady rise would reach. Staying below it after 16 frames
    // shows that the speed has turned down once the words became too old.
    EXPECT_LT(engine.currentSpeed(), 0.5 * (1 - std::exp(-1.5 / 0.25)));

    engine.setFollowsVoice(false);
    frames(1, 0.1, false);
    EXPECT_EQ(engine.currentSpeed(), 1.0) << "without voice following: the plain table speed";
    EXPECT_TRUE(engine.needsFrames());
}

TEST_F(EngineFixture, adaptiveSpeedLearnsThePresentersPace) {
    engine.updateVoiceActivity(speech(true, 4), 0.1);
    // The first rate is taken over whole as the usual one, so the ratio is 1 and the pace does not
    // change.
    EXPECT_EQ(engine.usualRate, 4);
    EXPECT_EQ(engine.paceFactor(), 1);
    engine.updateVoiceActivity(speech(true, 6), 0.1);
    // The usual rate closes dt/30 of the gap: 4 + 0.00333 × 2 ≈ 4.0067. It is updated before the
    // ratio is formed, so the pace eases towards 6 / 4.0067 and not 6 / 4, reaching about 1.024.
    const double usual = 4 + (0.1 / 30) * 2;
    EXPECT_DOUBLE_EQ(engine.usualRate, usual);
    EXPECT_DOUBLE_EQ(engine.paceFactor(), 1 + (1 - std::exp(-0.05)) * (6 / usual - 1));
    const double pace = engine.paceFactor();
    engine.updateVoiceActivity(speech(false, 6), 0.1);
    engine.updateVoiceActivity(speech(true, 0), 0.1);
    EXPECT_EQ(engine.paceFactor(), pace) << "silence and frames without a rate teach nothing";
    engine.updateVoiceActivity(speech(true, 40), 0.1);
    // Unclamped, 40 against a usual rate of about 4.1 would be a ratio near 10. The 1e-12 lets a
    // result equal to the bound pass the strict comparison despite rounding.
    EXPECT_LT(engine.paceFactor(), pace + (1 - std::exp(-0.05)) * (1.5 - pace) + 1e-12) << "ratio clamped to 1.5";
    engine.load(makeLines(3), {});
    EXPECT_NE(engine.usualRate, 0) << "the pace carries over to the next script";
}

TEST_F(EngineFixture, trackingFollowsWordsAndOnlyHeardWordsPullBack) {
    engine.load(makeLines(6), {});  // five text lines and the end line
    engine.setWordPlaces(makePlaces(5, 4));
    engine.setTracksWords(true);
    engine.play();

    engine.wordHeard(8);  // line 2
    EXPECT_EQ(shownWords, std::vector<int>({8}));
    EXPECT_EQ(engine.predictor.confirmedWord, 8);
    frames(1, 0.1, true);
    // Predicted 8 + min(2.3 × (0.1 + 1), 4) = 10.53: line 2.5 + 0.53 × 0.25.
    EXPECT_DOUBLE_EQ(engine.target(), 2 + 2.53 / 4);
    // The target uses the full prediction of 10.53, but the underline stops at 9, one past the
    // confirmed word 8.
    EXPECT_EQ(shownWords, std::vector<int>({8, 9})) << "the underline runs one word ahead";
    EXPECT_DOUBLE_EQ(engine.offset(), engine.target() * (1 - std::exp(-0.1 / 0.14)));
    EXPECT_EQ(engine.currentSpeed(), 0);

    const double ahead = engine.target();
    engine.wordHeard(9);  // 2.25: less than half a line behind 2.63
    EXPECT_EQ(engine.target(), ahead);
    engine.wordHeard(4);  // 1.0: more than half a line behind
    EXPECT_EQ(engine.target(), 1.0);
    engine.predictor.confirmedWord = 0;  // a prediction behind the target never pulls back
    frames(1, 0.1, true);
    EXPECT_EQ(engine.target(), 1.0);

    engine.wordHeard(19);  // the last word: 4.75, before the end line
    frames(200, 0.1, true);
    EXPECT_NEAR(engine.offset(), 4.75, 0.001);
    EXPECT_TRUE(engine.isRunning()) << "a tracked run does not stop by itself at the end";
    engine.moveTo(5);
    frames(1, 0.1, true);
    EXPECT_FALSE(engine.isRunning());
}

TEST_F(EngineFixture, trackedRunNeedsFramesOnlyWhileWordsArrive) {
    engine.load(makeLines(6), {});
    engine.setWordPlaces(makePlaces(5, 4));
    engine.setTracksWords(true);
    engine.play();
    engine.wordHeard(2);
    // Ten silent seconds let the text reach its target and the last word grow old. The run itself
    // goes on; it just has nothing to draw.
    frames(100, 0.1, false);
    EXPECT_FALSE(engine.needsFrames()) << "at rest, no recent words";
    engine.wordHeard(3);
    EXPECT_TRUE(engine.needsFrames());
    EXPECT_EQ(engine.wordsHeardAt, engine.clock);
    engine.setTrackingLost(true);
    // Five lines of four words give indexes 0 to 19, so 25 is out of range.
    engine.wordHeard(25);
    EXPECT_TRUE(engine.trackingLost()) << "a word outside the script is ignored";
    engine.wordHeard(4);
    EXPECT_FALSE(engine.trackingLost()) << "a heard word finds the place again";
}

TEST_F(EngineFixture, nudgeWhileTrackingMovesOnlyTheTarget) {
    engine.load(makeLines(10), {});
    engine.setWordPlaces(makePlaces(9, 3));
    engine.setTracksWords(true);
    engine.play();
    engine.nudge(1.4);
    EXPECT_EQ(engine.target(), 1.4);
    EXPECT_EQ(engine.offset(), 0);
    // The callback gets a whole line, so 1.4 is reported as 1 while the target keeps the fraction.
    EXPECT_EQ(manualMoves, std::vector<int>({1}));
    EXPECT_EQ(activity, 1) << "a nudge asks for no frames itself";
    frames(1, 0.1);
    EXPECT_DOUBLE_EQ(engine.offset(), 1.4 * (1 - std::exp(-0.1 / 0.14)));

    engine.setTracksWords(false);
    engine.nudge(0.5);  // running without tracking: scrolls the text itself
    EXPECT_EQ(engine.target(), engine.offset());
}

TEST_F(EngineFixture, manualMoves) {
    engine.load(makeLines(10), {});
    engine.setTarget(4.5);
    engine.step(-1);
    EXPECT_EQ(engine.target(), 4);
    engine.setTarget(4.4);
    engine.step(-1);
    EXPECT_EQ(engine.target(), 3);
    engine.step(-7);
    EXPECT_EQ(engine.target(), 0);
    engine.step(20);
    EXPECT_EQ(engine.target(), 9);
    EXPECT_EQ(manualMoves, std::vector<int>({4, 3, 0, 9}));
    EXPECT_EQ(engine.offset(), 0) << "paused: the offset glides later";
    frames(60, 1.0 / 60);
    EXPECT_NEAR(engine.offset(), 9, 0.01);

    manualMoves.clear();
    engine.moveTo(2);
    engine.jump(5);
    // A second jump keeps the place stored by the first, so one return undoes the whole chain.
    // Returning clears it, and another return then does nothing, not even a report.
    engine.jump(-3);
    EXPECT_EQ(engine.target(), 0);
    EXPECT_EQ(engine.returnOffset(), 2.0) << "the position before the first jump";
    engine.returnFromJump();
    EXPECT_EQ(engine.target(), 2);
    EXPECT_FALSE(engine.returnOffset());
    EXPECT_EQ(manualMoves, std::vector<int>({2, 5, -3, 2})) << "jumps report the line as requested";
    engine.returnFromJump();
    EXPECT_EQ(manualMoves.size(), 4u);

    // Two cues make 0 and 1 the valid indexes; -1 and 2 are ignored without a move or a report.
    engine.setCueStarts({0, 6});
    engine.goToCue(-1);
    engine.goToCue(2);
    EXPECT_EQ(manualMoves.size(), 4u);
    engine.goToCue(1);
    EXPECT_EQ(engine.target(), 6);

    engine.play();
    engine.jump(8);
    EXPECT_EQ(engine.offset(), 8) << "running without tracking: at once";
    engine.scroll(-0.6);
    EXPECT_DOUBLE_EQ(engine.offset(), 7.4);
    EXPECT_EQ(engine.target(), engine.offset());
    EXPECT_EQ(manualMoves.back(), 7);
    engine.scroll(-20);
    EXPECT_EQ(engine.offset(), 0);
}

TEST_F(EngineFixture, speedStepsClamp) {
    engine.setSpeedIndex(8);
    engine.faster();
    EXPECT_EQ(engine.speedIndex(), 8);
    for (int i = 0; i < 10; ++i) engine.slower();
    EXPECT_EQ(engine.speedIndex(), 0);
    SignalCount spy(&engine, &PrompterEngine::speedIndexChanged);
    engine.slower();
    engine.setSpeedIndex(0);
    EXPECT_EQ(spy.count(), 0);
    engine.faster();
    EXPECT_EQ(spy.count(), 1);
    // In Qt, setProperty returns true only for a declared property, so this also checks that the
    // name is known to the meta-object and its setter is used.
    EXPECT_TRUE(engine.setProperty("speedIndex", QVariant(5)));
    EXPECT_EQ(engine.speedIndex(), 5);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(EngineFixture, cueReports) {
    engine.load(makeLines(20), {3, 8});
    engine.tick(0.01);
    EXPECT_TRUE(cues.empty()) << "above the first cue, nothing to report";
    engine.moveTo(2);
    engine.setOffset(2.4);
    engine.updateCue();
    EXPECT_TRUE(cues.empty());
    engine.setOffset(2.5);
    engine.updateCue();
    engine.updateCue();
    engine.setOffset(7.6);
    engine.updateCue();
    engine.setOffset(0);
    engine.updateCue();
    EXPECT_EQ(cues, (std::vector<std::optional<int>>{0, 1, std::nullopt}));
}

TEST_F(EngineFixture, shownWordAndLinePositions) {
    engine.setWordPlaces({0, 0.5, 1, 1.25, 1.5, 1.75, 3});
    // Fractions are cut off, so 2.7 is still word 2 and is not reported again. Passing true
    // reports even an unchanged word, and 99 is clamped to 6, the last of the seven.
    engine.setShownWord(2, false);
    engine.setShownWord(2.7, false);
    engine.setShownWord(2, true);
    engine.setShownWord(99, false);
    EXPECT_EQ(shownWords, std::vector<int>({2, 2, 6}));
    EXPECT_EQ(engine.shownWord, 6);

    struct Case { double word; double line; };
    // Fractions are interpolated between neighbouring places, and indexes outside the list take
    // the nearest end. Word 5.5 is the special case: halfway from 1.75 to 3 would be 2.375, but
    // 1.875 is expected, so the place stays on its own text line instead of drifting over the
    // empty one.
    const Case cases[] = {
        {0, 0}, {0.5, 0.25}, {1.5, 0.75}, {2.5, 1.125}, {5.5, 1.875}, {6, 3}, {9, 3}, {-2, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(engine.linePosition(c.word), c.line) << c.word;
    engine.setWordPlaces({});
    EXPECT_EQ(engine.linePosition(3), 0);
}

TEST_F(EngineFixture, loadReloadAndReanchor) {
    engine.load(makeLines(10), {});
    engine.setWordPlaces(makePlaces(9, 2));
    engine.setTracksWords(true);
    engine.predictor.latency = 0.5;
    engine.play();
    engine.jump(4);
    engine.wordHeard(9);
    frames(10, 0.1, true);

    // Reloading keeps the run and the confirmed word but drops the return place and takes the
    // given offset. The word places are still in use: with two words per line, word 9 is at 4.5,
    // where the snap puts both offset and target.
    engine.reload(makeLines(12), {1}, 7);
    EXPECT_EQ(engine.offset(), 7);
    EXPECT_EQ(engine.target(), 7);
    EXPECT_FALSE(engine.returnOffset());
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(engine.predictor.confirmedWord, 9);
    engine.snapToConfirmedWord();
    EXPECT_EQ(engine.offset(), 4.5);
    EXPECT_EQ(engine.target(), 4.5);

    const double clock = engine.clock;
    engine.reanchor(12);
    EXPECT_EQ(engine.predictor.confirmedWord, 12);
    // The old confirmations are replaced by a single one at the present clock, so readings from
    // before the new anchor cannot affect later predictions.
    EXPECT_EQ(engine.predictor.history, (std::vector<ReadingPredictor::Confirmation>{{clock, 12}}));
    EXPECT_EQ(engine.shownWord, 12);
    // The last report is still 10, one word past the confirmed 9 from the frames above.
    EXPECT_EQ(shownWords.back(), 10) << "reanchoring does not report the word";

    engine.load(makeLines(3), {});
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.offset(), 0);
    EXPECT_EQ(engine.predictor.confirmedWord, -1);
    EXPECT_EQ(engine.predictor.latency, 0.5);
    EXPECT_EQ(engine.shownWord, -1);
    EXPECT_EQ(engine.clock, clock) << "the clock is not reset";
    engine.reload(makeLines(3), {}, -4);
    EXPECT_EQ(engine.offset(), 0);
}

TEST_F(EngineFixture, aFrameWithoutMotionSignalsNothing) {
    engine.load(makeLines(10), {});
    engine.moveTo(3);
    // The counters are attached after the load and the move, so the signals of that setup are not
    // counted.
    SignalCount offset(&engine, &PrompterEngine::offsetChanged);
    SignalCount target(&engine, &PrompterEngine::targetChanged);
    SignalCount speed(&engine, &PrompterEngine::currentSpeedChanged);
    SignalCount hearing(&engine, &PrompterEngine::isHearingSpeechChanged);
    frames(10, 1.0 / 60);
    EXPECT_EQ(offset.count() + target.count() + speed.count() + hearing.count(), 0);
    engine.setFollowsVoice(true);
    engine.play();
    frames(3, 1.0 / 60);
    EXPECT_EQ(offset.count(), 0) << "running voice-activated in silence";
    EXPECT_EQ(speed.count(), 0);
}
