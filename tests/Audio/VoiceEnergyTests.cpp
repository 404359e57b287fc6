/*
 * Checks how VoiceEnergy eases a level into energy and warmth over time steps, and which frames
 * SimulatedLevelSource gives at chosen times. Both take time as an argument, so no test has to
 * wait.
 */
#include "Audio/SimulatedLevelSource.h"
#include "Audio/VoiceEnergy.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(VoiceEnergy, risesQuicklyFallsSlowlyAndClampsItsInput) {
    VoiceEnergy rising;
    for (int i = 0; i < 120; ++i) rising.update(2.0, 1.0 / 60.0);   // a level of 2 counts as 1
    EXPECT_NEAR(rising.energy, 1.0, 1e-4);
    EXPECT_GT(rising.warmth, 0.5);
    EXPECT_LT(rising.warmth, rising.energy);

    VoiceEnergy falling = rising;
    // One step of 0.18 s against a time constant of 0.9 s leaves exp(-0.2), about 0.82.
    falling.update(0.0, 0.18);
    EXPECT_NEAR(falling.energy, std::exp(-0.18 / 0.9), 1e-3);   // the slow fall

    VoiceEnergy quiet;
    // So small a level counts as none: the energy is exactly 0 even after a full second.
    quiet.update(0.003, 1.0);
    EXPECT_EQ(quiet.energy, 0.0);
    EXPECT_EQ(quiet.warmth, 0.0);

    VoiceEnergy nan;
    nan.update(std::nan(""), 0.5);
    EXPECT_EQ(nan.energy, 0.0);
}

TEST(VoiceEnergy, negativeStepMovesOnlyPhaseAndTime) {
    VoiceEnergy e;
    e.update(0.8, 0.5);
    const VoiceEnergy before = e;
    // The phase runs back by 0.1 * energy * 1.1, and the new level of 0.2 has no effect.
    e.update(0.2, -0.1);
    EXPECT_EQ(e.energy, before.energy);
    EXPECT_EQ(e.warmth, before.warmth);
    EXPECT_DOUBLE_EQ(e.time, before.time - 0.1);
    EXPECT_DOUBLE_EQ(e.swayPhase, before.swayPhase - 0.1 * before.energy * 1.1);
}

TEST(SimulatedLevelSource, speaksPausesAndFallsSilentInA36SecondCycle) {
    SimulatedLevelSource source;
    EXPECT_EQ(source.currentFrame(1.0), VoiceFrame::idle());
    source.isSpeaking = true;
    source.loudness = 1.0;

    // This is 1.3 s into the second cycle of 3.6 s; 2.9 and 3.4 below fall into the pause and the
    // silence of the first.
    const VoiceFrame speaking = source.currentFrame(3.6 + 1.3);
    EXPECT_TRUE(speaking.isSpeaking && speaking.isVoiced);
    EXPECT_GT(speaking.level, 0.0);
    EXPECT_LE(speaking.level, 1.0);
    EXPECT_EQ(speaking.syllableRate, 4.0);
    EXPECT_EQ(speaking.db, -120.0);

    const VoiceFrame pause = source.currentFrame(2.9);
    EXPECT_TRUE(pause.isSpeaking);
    EXPECT_FALSE(pause.isVoiced);
    EXPECT_EQ(pause.level, 0.0);

    EXPECT_EQ(source.currentFrame(3.4), VoiceFrame::idle());

    source.loudness = 0.0;
    EXPECT_EQ(source.currentFrame(1.3).level, 0.0);
}
