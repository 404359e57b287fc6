#include "TestSupport.h"

#include "Platform/SoundOutput.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <cmath>

TEST(SystemSoundOutput, pullsTheSoundAndTellsHowMuchWasPlayed) {
    if (QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "no audio output device on this machine (no sound server)";
    auto output = makeSystemSoundOutput();
    std::size_t pulled = 0;
    double phase = 0;
    const bool started = output->start(48000, [&](float* samples, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) samples[i] = float(0.01 * std::sin(phase += 2 * M_PI * 440 / 48000));
        pulled += frames;
    });
    ASSERT_TRUE(started);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return output->playedSeconds() > 0.05; }, 3000));
    EXPECT_LE(output->playedSeconds(), double(pulled) / 48000.0 + 1e-3) << "never more than was given";
    output->stop();
    const std::size_t atStop = pulled;
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(pulled, atStop) << "nothing is pulled after stop";
    EXPECT_EQ(output->playedSeconds(), 0.0);
}
