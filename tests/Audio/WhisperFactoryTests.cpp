/*
 * Checks how the factory treats a Whisper choice before and after it is given a runtime, clock and
 * slot. The same choice is first refused, then accepted, so the environment alone accounts for the
 * change. An Apple engine made at the end shows that the factory can tell the two kinds apart.
 */
#include "Audio/AudioSpeechEngineFactory.h"
#include "Audio/LoadedWhisper.h"

#include "FakeClock.h"
#include "FakeWhisperRuntime.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace {

// Runs the event loop until the coroutine finishes, so the tests can treat the answer as a plain
// bool.
bool availableNow(AudioSpeechEngineFactory& factory, TrackingEngineChoice choice, SpeechLanguage language) {
    auto task = factory.isAvailable(choice, language);
    return QCoro::waitFor(task);
}

}  // namespace

TEST(WhisperFactory, whisperChoicesNeedTheEnvironmentAndMakeFourSecondEngines) {
    AudioSpeechEngineFactory factory;
    const auto turbo = *TrackingEngineChoice::fromRawValue(QStringLiteral("large-v3-turbo"));
    EXPECT_FALSE(availableNow(factory, turbo, SpeechLanguage::hebrew));
    EXPECT_EQ(factory.makeEngine(turbo, SpeechLanguage::hebrew), nullptr);

    const auto clock = std::make_shared<FakeClock>();
    // Passed by address below; the engine is declared later and is therefore destroyed before the
    // slot.
    LoadedWhisper slot(clock);
    factory.setWhisperEnvironment({std::make_shared<FakeWhisperRuntime>(), clock, &slot});
    EXPECT_TRUE(availableNow(factory, turbo, SpeechLanguage::hebrew));
    EXPECT_FALSE(factory.isDownloaded(turbo));  // nothing in the temporary models folder
    const auto engine = factory.makeEngine(turbo, SpeechLanguage::english);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(factory.isWhisper(*engine));
    // The cast is unchecked and relies on the isWhisper answer above.
    const auto& whisper = static_cast<const WhisperEngine&>(*engine);
    EXPECT_DOUBLE_EQ(whisper.windowSeconds(), 4.0);
    EXPECT_EQ(whisper.language(), SpeechLanguage::english);

    const auto apple = factory.makeEngine(TrackingEngineChoice::apple, SpeechLanguage::english);
    ASSERT_NE(apple, nullptr);
    EXPECT_FALSE(factory.isWhisper(*apple));
}
