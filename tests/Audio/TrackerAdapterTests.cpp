/*
 * Checks the pieces that join voice input to the word tracker, with a scripted audio backend, a
 * fake clock and fake recognisers instead of real devices. The first test pushes samples and
 * frames by hand into the shared object of a VoiceInput and observes them through a VoiceInputTap.
 * The second starts a WordTracker on such a tap, once with an English script and once with a
 * Hebrew one, and reads the choice of engine from the tracker's log.
 */
#include "Audio/AudioSpeechEngineFactory.h"
#include "Audio/VoiceInput.h"
#include "Audio/VoiceInputTap.h"
#include "Platform/ScriptedAudioBackend.h"
#include "Scripts/TextUnit.h"
#include "VoiceFollowing/WordTracker.h"

#include "FakeClock.h"
#include "FakeSpeechRecognition.h"
#include "VoiceFollowing/SpeechEngineError.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Members are built in declaration order, so backend and clock must stay above voice, whose
// initialiser uses both.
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
        // The span is only a view of the delivered block, so the samples are copied out before the
        // sink returns.
        received.assign(samples.begin(), samples.end());
        rate = sampleRate;
    });
    ASSERT_TRUE(voice.shared().sink());
    const std::vector<float> block = {0.25f, -0.5f, 0.125f};
    // The results are checked straight after this call with no waiting, so deliver has to run the
    // sink before it returns.
    voice.shared().deliver(block.data(), int(block.size()), 44100.0);
    EXPECT_EQ(received, block);
    EXPECT_EQ(rate, 44100.0);

    EXPECT_FALSE(tap.isSpeaking());
    VoiceFrame speaking;
    speaking.isSpeaking = true;
    // The speaking flag follows the frame published here, not the samples delivered above.
    voice.shared().publish(speaking);
    EXPECT_TRUE(tap.isSpeaking());

    tap.setSink({});
    EXPECT_FALSE(voice.shared().sink());
}

TEST_F(Adapters, theSystemEngineFollowsEnglishAndHebrewFallsThrough) {
    auto recognition = std::make_shared<FakeSpeechRecognition>();
    // Only en-US gets a recogniser, which is why the Hebrew start further down fails for he-IL.
    recognition->recognizers.insert(QStringLiteral("en-US"), std::make_shared<FakeSpeechRecognizer>());
    auto factory = std::make_shared<AudioSpeechEngineFactory>(recognition);
    for (const auto choice : TrackingEngineChoice::allCases()) {
        EXPECT_FALSE(factory->isDownloaded(choice));
        EXPECT_FALSE(factory->isPrepared(choice));
    }
    // Apple counts as available for Hebrew although no such recogniser was registered; the lack
    // shows only when the engine is started.
    EXPECT_TRUE(QCoro::waitFor(factory->isAvailable(TrackingEngineChoice::apple, SpeechLanguage::hebrew)));
    EXPECT_FALSE(QCoro::waitFor(factory->isAvailable(TrackingEngineChoice::dictation, SpeechLanguage::english)));
    EXPECT_EQ(factory->makeEngine(TrackingEngineChoice::whisperSmall, SpeechLanguage::english), nullptr);

    QStringList log;
    WordTracker tracker(std::make_shared<VoiceInputTap>(voice), factory, clock, [&](const QString& m) { log.append(m); });
    // The tracker is built with the factory, so the script source can be attached only afterwards.
    // It yields null while the tracker has no aligner.
    factory->setScriptSource([&] { return tracker.aligner() ? &tracker.aligner()->script() : nullptr; });
    FormattedLine line;
    line.kind = FormattedLine::Kind::text;
    line.units = TextUnit::units(QStringLiteral("Hello there, $9"), TextDirection::ltr);
    QCoro::waitFor(tracker.start({line}, {}, {}, std::nullopt));
    // Guards the read of log[1]: a shorter log ends the test here instead of indexing past its
    // end.
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[1], QStringLiteral("  apple: starting Apple Speech (en-US, on device)"));
    EXPECT_EQ(tracker.status(), WordTracker::Status::searching);
    EXPECT_TRUE(tracker.isRunning());
    EXPECT_TRUE(voice.shared().sink());
    // The recogniser was told the script's words and how they are said.
    ASSERT_EQ(recognition->lastVocabulary.size(), 3);
    // The comma of the script line is not part of the word, and a plain word carries no spoken
    // forms, while $9 keeps its written text and gains them.
    EXPECT_EQ(recognition->lastVocabulary[1], (RecognitionWord{QStringLiteral("there"), {}}));
    EXPECT_EQ(recognition->lastVocabulary[2].text, QStringLiteral("$9"));
    EXPECT_TRUE(recognition->lastVocabulary[2].forms.contains(QStringLiteral("nine dollars")));
    tracker.stop();

    // Hebrew: no recogniser here, no dictation transcriber, no Whisper model.
    log.clear();
    line.units = TextUnit::units(QStringLiteral("שלום לכולם"), TextDirection::rtl);
    QCoro::waitFor(tracker.start({line}, {}, {}, std::nullopt));
    // The whole log is compared, so the order of engines counts as well. After apple fails the
    // tracker still tries dictation and small, and the closing message repeats apple's error, the
    // only one that came from an actual start.
    EXPECT_EQ(log, (QStringList{QStringLiteral("start: language he; trying ivrit-turbo, large-v3-turbo, apple, dictation, small"),
                                QStringLiteral("  ivrit-turbo: not available here"), QStringLiteral("  large-v3-turbo: not available here"),
                                QStringLiteral("  apple: starting Apple Speech (he-IL, on device)"),
                                QStringLiteral("  apple: failed: ") + SpeechEngineError::unavailable(QStringLiteral("he-IL")).description(),
                                QStringLiteral("  dictation: not available here"), QStringLiteral("  small: not available here"),
                                QStringLiteral("no engine could start: ") +
                                    SpeechEngineError::unavailable(QStringLiteral("he-IL")).description()}));
    EXPECT_EQ(tracker.status(), WordTracker::Status::unavailable);
    // No sink may stay behind when every engine has failed.
    EXPECT_FALSE(voice.shared().sink());
}
