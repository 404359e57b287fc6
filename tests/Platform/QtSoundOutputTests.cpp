// The system's sound output (Qt Multimedia) playing into a PulseAudio server of the test's own,
// whose speaker is a null sink: it plays there as on a desktop's sound server.
#include "PrivateSoundServer.h"
#include "TestSupport.h"

#include "Platform/SoundOutput.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <cmath>

TEST(SystemSoundOutput, pullsTheSoundAndTellsHowMuchWasPlayed) {
    // Started before Qt Multimedia first asks for devices, so that it finds this server.
    QString why;
    const auto server = PrivateSoundServer::start(TestSupport::freshFolder(QStringLiteral("sound-output")), &why, 48000);
    if (!server) GTEST_SKIP() << why.toStdString();
    ASSERT_FALSE(QMediaDevices::defaultAudioOutput().isNull()) << "the sound server's speaker is not offered";
    auto output = makeSystemSoundOutput();
    std::size_t pulled = 0;
    double phase = 0;
    const bool started = output->start(48000, [&](float* samples, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) samples[i] = float(0.01 * std::sin(phase += 2 * M_PI * 440 / 48000));
        pulled += frames;
    });
    ASSERT_TRUE(started);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return output->playedSeconds() > 0.05; }, 3000));
    EXPECT_FALSE(server->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}).trimmed().isEmpty())
        << "nothing plays on the server";
    EXPECT_LE(output->playedSeconds(), double(pulled) / 48000.0 + 1e-3) << "never more than was given";
    output->stop();
    const std::size_t atStop = pulled;
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(pulled, atStop) << "nothing is pulled after stop";
    EXPECT_EQ(output->playedSeconds(), 0.0);
}
