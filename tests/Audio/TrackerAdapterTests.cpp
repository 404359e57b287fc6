#include "Audio/AudioSpeechEngineFactory.h"
#include "Audio/VoiceInput.h"
#include "Audio/VoiceInputTap.h"
#include "Platform/ScriptedAudioBackend.h"
#include "Scripts/TextUnit.h"
#include "VoiceFollowing/WordTracker.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Adapters : ::testing::Test {
    std::shared_ptr<ScriptedAudioBackend> backend = std::make_shared<ScriptedAudioBackend>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    VoiceInput voice{backend, clock};
};

}  // namespace

TEST_F(Adapters, tapHandsBlocksToTheSinkAndReadsTheSpeakingFlag) {
    VoiceInputTap tap(voice);
    std::vector<float> received;
    double rate = 0;
    tap.setSink([&](std::span<const float> samples, double sampleRate) {
        received.assign(samples.begin(), samples.end());
        rate = sampleRate;
    });
    ASSERT_TRUE(voice.shared().sink());
    const std::vector<float> block = {0.25f, -0.5f, 0.125f};
    voice.shared().deliver(block.data(), int(block.size()), 44100.0);
    EXPECT_EQ(received, block);
    EXPECT_EQ(rate, 44100.0);

    EXPECT_FALSE(tap.isSpeaking());
    VoiceFrame speaking;
    speaking.isSpeaking = true;
    voice.shared().publish(speaking);
    EXPECT_TRUE(tap.isSpeaking());

    tap.setSink({});
    EXPECT_FALSE(voice.shared().sink());
}

TEST_F(Adapters, withoutEnginesInThisBuildTrackingIsUnavailable) {
    auto factory = std::make_shared<AudioSpeechEngineFactory>();
    for (const auto choice : TrackingEngineChoice::allCases()) {
        EXPECT_FALSE(factory->isDownloaded(choice));
        EXPECT_FALSE(factory->isPrepared(choice));
        EXPECT_EQ(factory->makeEngine(choice, SpeechLanguage::hebrew), nullptr);
    }

    QStringList log;
    WordTracker tracker(std::make_shared<VoiceInputTap>(voice), factory, clock, [&](const QString& m) { log.append(m); });
    FormattedLine line;
    line.kind = FormattedLine::Kind::text;
    line.units = TextUnit::units(QStringLiteral("hello there"), TextDirection::ltr);
    tracker.start({line}, {}, {}, std::nullopt);
    EXPECT_EQ(log, (QStringList{QStringLiteral("start: language en; trying apple, dictation, ivrit-turbo, large-v3-turbo, small"),
                                QStringLiteral("  apple: not available here"), QStringLiteral("  dictation: not available here"),
                                QStringLiteral("  ivrit-turbo: not available here"), QStringLiteral("  large-v3-turbo: not available here"),
                                QStringLiteral("  small: not available here"), QStringLiteral("no engine could start: none available")}));
    EXPECT_EQ(tracker.status(), WordTracker::Status::unavailable);
    EXPECT_FALSE(voice.shared().sink());
}
