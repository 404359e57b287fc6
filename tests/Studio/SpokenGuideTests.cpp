// The spoken guide: what it says, which voice says it, how speaking, stopping and late reports
// interleave, and where the sound goes. The last tests speak through espeak-ng itself.

#include "FakeAudioOutputRoute.h"
#include "FakeSpeechSynthesizer.h"
#include "StudioPrinting.h"
#include "TestSupport.h"

#include "Platform/AudioOutputRoute.h"
#include "Platform/SpeechSynthesizer.h"
#include "Studio/AppleTTSEngine.h"
#include "Studio/GuideSpeechText.h"
#include "Studio/GuideVoice.h"
#include "Studio/OutputPrivacy.h"

#include <QElapsedTimer>

#include <pulse/def.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Voice = SpeechSynthesizer::Voice;

TEST(GuideSpeechText, aliasesAreSpokenLongestDisplayFirstTheTextsOwnBeforeTheProjects) {
    struct Case {
        const char* text;
        QList<ScriptAlias> aliases;
        const char* expected;
    };
    const Case cases[] = {
        // Markup goes; paragraphs are joined with line breaks.
        {"## Opening\nHello there.\n\n[[slide 2]] Second line.", {}, "Hello there.\nSecond line."},
        // The phrase is replaced before the word inside it, whatever order they come in.
        {"Our GPU cluster and the GPU.",
         {{u8("GPU"), u8("gee pee you")}, {u8("GPU cluster"), u8("the farm")}},
         "Our the farm and the gee pee you."},
        // The text's inline alias wins over a stored alias of the same display text.
        {"Meet {NASA|nasa} at NASA.", {{u8("NASA"), u8("en ay es ay")}}, "Meet nasa at nasa."},
        // Literal and case-sensitive; an empty display text replaces nothing.
        {"api and API.", {{u8("API"), u8("ay pee eye")}, {u8(""), u8("x")}}, "api and ay pee eye."},
        // Hebrew text with a Latin alias.
        {"שלום ל-GPT היום.", {{u8("GPT"), u8("ג'י פי טי")}}, "שלום ל-ג'י פי טי היום."},
    };
    for (const Case& c : cases) EXPECT_EQ(guideSpeechText(u8(c.text), c.aliases), u8(c.expected)) << c.text;
}

TEST(GuideVoice, keepsHebrewAndEnglishByLanguageThenQualityThenName) {
    FakeSpeechSynthesizer synthesizer;
    synthesizer.installed = {
        {"v-us-b", "Beta", "en-US", 1}, {"v-fr", "Amelie", "fr-FR", 9},  {"v-us-a", "Alpha", "en-US", 1},
        {"v-au", "Karen", "en-AU", 0},  {"v-he", "Carmit", "he-IL", 0}, {"v-us-best", "Zoe", "en-US", 3},
    };
    const auto voices = GuideVoice::available(synthesizer);
    QStringList ids;
    for (const GuideVoice& v : voices) ids << v.id;
    EXPECT_EQ(ids, (QStringList{"v-au", "v-us-best", "v-us-a", "v-us-b", "v-he"}));
}

TEST(OutputPrivacy, classifiesTheDefaultOutputByHowItIsConnected) {
    using T = AudioOutputDevice::Transport;
    using S = AudioOutputDevice::DataSource;
    struct Case {
        std::optional<AudioOutputDevice> device;
        OutputPrivacy::Value expected;
    };
    const Case cases[] = {
        {std::nullopt, OutputPrivacy::undetermined},
        {AudioOutputDevice{std::nullopt, S::headphones}, OutputPrivacy::undetermined},
        {AudioOutputDevice{T::bluetooth, std::nullopt}, OutputPrivacy::privateOutput},
        {AudioOutputDevice{T::usb, S::speaker}, OutputPrivacy::privateOutput},
        {AudioOutputDevice{T::hdmi, std::nullopt}, OutputPrivacy::publicOutput},
        {AudioOutputDevice{T::displayPort, std::nullopt}, OutputPrivacy::publicOutput},
        {AudioOutputDevice{T::builtIn, S::headphones}, OutputPrivacy::privateOutput},
        {AudioOutputDevice{T::builtIn, S::speaker}, OutputPrivacy::publicOutput},
        {AudioOutputDevice{T::builtIn, std::nullopt}, OutputPrivacy::publicOutput},
        {AudioOutputDevice{T::virtualDevice, S::headphones}, OutputPrivacy::undetermined},
        {AudioOutputDevice{T::other, std::nullopt}, OutputPrivacy::undetermined},
    };
    for (const Case& c : cases) {
        FakeAudioOutputRoute route;
        route.device = c.device;
        EXPECT_EQ(OutputPrivacy::current(route), c.expected) << int(c.expected);
    }
}

TEST(OutputPrivacy, readsPulseAudioSinksByBusApiAndActivePort) {
    using T = AudioOutputDevice::Transport;
    using S = AudioOutputDevice::DataSource;
    struct Case {
        PulseSinkFacts facts;
        AudioOutputDevice expected;
    };
    const Case cases[] = {
        // Analogue output of the built-in card: its port tells headphones from speakers.
        {{"pci", "alsa", "sound", "internal", "analog-output-headphones", PA_DEVICE_PORT_TYPE_HEADPHONES},
         {T::builtIn, S::headphones}},
        {{"pci", "alsa", "sound", "internal", "analog-output-speaker", PA_DEVICE_PORT_TYPE_SPEAKER}, {T::builtIn, S::speaker}},
        // Older servers give no port type: the port's name tells.
        {{"pci", "alsa", "sound", "", "analog-output-headphones", 0}, {T::builtIn, S::headphones}},
        {{"platform", "alsa", "sound", "", "analog-output-lineout", 0}, {T::builtIn, S::lineOut}},
        {{"pci", "alsa", "sound", "", "", 0}, {T::builtIn, std::nullopt}},
        // HDMI on the same card is public.
        {{"pci", "alsa", "sound", "", "hdmi-output-0", PA_DEVICE_PORT_TYPE_HDMI}, {T::hdmi, S::other}},
        {{"bluetooth", "bluez", "sound", "headphone", "headphone-output", PA_DEVICE_PORT_TYPE_HEADPHONES},
         {T::bluetooth, S::headphones}},
        {{"", "bluez5", "sound", "", "", PA_DEVICE_PORT_TYPE_BLUETOOTH}, {T::bluetooth, S::other}},
        {{"usb", "alsa", "sound", "headset", "analog-output", PA_DEVICE_PORT_TYPE_ANALOG}, {T::usb, S::other}},
        // A null sink is virtual; a sink of another kind is neither.
        {{"", "", "abstract", "", "", 0}, {T::virtualDevice, std::nullopt}},
        {{"", "", "", "", "", 0}, {T::virtualDevice, std::nullopt}},
        {{"", "raop", "sound", "", "", 0}, {T::other, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pulseSinkDevice(c.facts), c.expected) << c.facts.bus.toStdString() << ' ' << c.facts.portName.toStdString();
}

// --- the engine over a synthesizer the test drives ---

class GuideEngineTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSpeechSynthesizer> synthesizer = std::make_shared<FakeSpeechSynthesizer>();
    AppleTTSEngine engine{synthesizer};

    void SetUp() override {
        synthesizer->installed = {{"en-b", "B", "en-GB", 0}, {"en-a", "A", "en-AU", 0}, {"he", "Hebrew", "he", 0}};
        synthesizer->languageVoices = {{"he-IL", "he-default"}, {"en-US", "us-default"}};
    }

    // Starts speaking; the flag turns true when the call returns.
    std::pair<QCoro::Task<>, std::shared_ptr<bool>> speak(const char* text, const char* language = "en") {
        auto returned = std::make_shared<bool>(false);
        auto task = [](AppleTTSEngine& e, QString t, QString l, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await e.speak(t, l);
            *done = true;
        }(engine, u8(text), u8(language), returned);
        return {std::move(task), returned};
    }
};

TEST_F(GuideEngineTest, speaksAtTheGuidesRateAndReturnsWhenTheUtteranceEnds) {
    auto [task, returned] = speak("Hello there.");
    ASSERT_EQ(synthesizer->spoken.size(), 1u);
    EXPECT_EQ(synthesizer->spoken[0].second.text, u8("Hello there."));
    EXPECT_FLOAT_EQ(synthesizer->spoken[0].second.rate, 0.47f);
    EXPECT_FALSE(*returned);
    synthesizer->report(synthesizer->spoken[0].first);
    EXPECT_TRUE(*returned);
    EXPECT_FALSE(engine.isWaiting());
}

TEST_F(GuideEngineTest, aSecondSpeakEndsTheFirstAndALateReportOfTheFirstDoesNotEndTheSecond) {
    auto [first, firstReturned] = speak("One.");
    auto [second, secondReturned] = speak("Two.");
    EXPECT_TRUE(*firstReturned) << "the first call returns as soon as the second starts";
    EXPECT_FALSE(*secondReturned);
    EXPECT_EQ(synthesizer->stops, 1) << "only the second text is heard";
    // The stopped utterance's end is reported only now, after the second began.
    synthesizer->reportStopped();
    EXPECT_FALSE(*secondReturned);
    synthesizer->report(synthesizer->spoken[1].first);
    EXPECT_TRUE(*secondReturned);
}

// Two studio windows share the system's synthesizer: each engine's speak returns with the end
// of its own utterance, in whatever order they end.
TEST_F(GuideEngineTest, enginesSharingTheSynthesizerEachHearTheEndOfTheirOwnUtterance) {
    for (const bool firstEndsFirst : {true, false}) {
        AppleTTSEngine other(synthesizer);
        auto [task, returned] = speak("From the first window.");
        auto otherReturned = std::make_shared<bool>(false);
        QCoro::Task<> otherTask = [](AppleTTSEngine& e, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await e.speak(u8("From the second window."), u8("en"));
            *done = true;
        }(other, otherReturned);
        const auto mine = synthesizer->spoken[synthesizer->spoken.size() - 2].first;
        const auto theirs = synthesizer->spoken.back().first;

        synthesizer->report(firstEndsFirst ? mine : theirs);
        EXPECT_EQ(*returned, firstEndsFirst);
        EXPECT_EQ(*otherReturned, !firstEndsFirst);
        synthesizer->report(firstEndsFirst ? theirs : mine);
        EXPECT_TRUE(*returned);
        EXPECT_TRUE(*otherReturned);
    }
}

TEST_F(GuideEngineTest, stopSilencesAWaitingSpeakAndDoesNothingWhenIdle) {
    engine.stop();
    EXPECT_EQ(synthesizer->stops, 0);

    auto [task, returned] = speak("One.");
    engine.stop();
    EXPECT_EQ(synthesizer->stops, 1);
    EXPECT_TRUE(*returned);
    // The late report, and a second finish, resume nothing.
    synthesizer->reportStopped();
    engine.finish();
    EXPECT_FALSE(engine.isWaiting());

    // The next speak waits for its own utterance.
    auto [next, nextReturned] = speak("Two.");
    EXPECT_FALSE(*nextReturned);
    synthesizer->report(synthesizer->spoken.back().first);
    EXPECT_TRUE(*nextReturned);
}

TEST_F(GuideEngineTest, choosesTheFirstGuideVoiceOfTheLanguageElseTheSystemsVoiceElseTheDefault) {
    EXPECT_EQ(engine.voiceFor(u8("en")), std::optional<QString>(u8("en-b"))) << "en-GB before other English";
    EXPECT_EQ(engine.voiceFor(u8("he")), std::optional<QString>(u8("he")));
    // The first voice cannot be found: straight to the system's voice for the language.
    synthesizer->missing = {u8("en-b")};
    EXPECT_EQ(engine.voiceFor(u8("en")), std::optional<QString>(u8("us-default")));
    synthesizer->installed.clear();
    EXPECT_EQ(engine.voiceFor(u8("he")), std::optional<QString>(u8("he-default")));
    synthesizer->languageVoices.clear();
    EXPECT_EQ(engine.voiceFor(u8("he")), std::nullopt);
}

// English is spoken in the variant a user expects: American, then British, then any other,
// whatever order the synthesizer lists them in (espeak-ng's own list begins with the Caribbean).
TEST_F(GuideEngineTest, englishPrefersAmericanThenBritishThenAnyVariant) {
    struct Case {
        std::vector<SpeechSynthesizer::Voice> installed;
        const char* expected;
    };
    const SpeechSynthesizer::Voice caribbean{"gmw/en-029", "English (Caribbean)", "en-029", -5};
    const SpeechSynthesizer::Voice scottish{"gmw/en-GB-scotland", "English (Scotland)", "en-GB-scotland", -5};
    const SpeechSynthesizer::Voice british{"gmw/en", "English (Great Britain)", "en-GB", -2};
    const SpeechSynthesizer::Voice american{"gmw/en-US", "English (America)", "en-US", -2};
    const Case cases[] = {
        {{caribbean, scottish, british, american}, "gmw/en-US"},
        {{caribbean, scottish, british}, "gmw/en"},
        {{caribbean, scottish}, "gmw/en-GB-scotland"},
        {{caribbean}, "gmw/en-029"},
    };
    for (const Case& c : cases) {
        synthesizer->installed = c.installed;
        EXPECT_EQ(engine.voiceFor(u8("en")), std::optional<QString>(u8(c.expected)));
    }
}

// --- espeak-ng itself ---

// The guide's voices on the real synthesizer: English (America) for English, Hebrew for Hebrew.
TEST(EspeakGuide, theGuideSpeaksAmericanEnglishAndHebrew) {
    const AppleTTSEngine engine(systemSpeechSynthesizer());
    EXPECT_EQ(engine.voiceFor(u8("en")), std::optional<QString>(u8("gmw/en-US")));
    EXPECT_EQ(engine.voiceFor(u8("he")), std::optional<QString>(u8("sem/he")));
}

double rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

TEST(EspeakGuide, speaksAHebrewAndAnEnglishSentenceAboutAsLongAsExpected) {
    auto synthesizer = systemSpeechSynthesizer();
    const auto voices = GuideVoice::available(*synthesizer);
    if (voices.empty()) GTEST_SKIP() << "espeak-ng has no voices (espeak-ng-data missing)";
    AppleTTSEngine engine(synthesizer);
    const auto hebrew = engine.voiceFor(u8("he"));
    const auto english = engine.voiceFor(u8("en"));
    ASSERT_TRUE(hebrew && english);
    EXPECT_TRUE(hebrew->endsWith(u8("/he"))) << hebrew->toStdString();

    struct Case {
        QString text;
        std::optional<QString> voice;
    };
    const Case cases[] = {
        {u8("שלום לכולם, היום נדבר על הדרך החדשה להציג בלי לחשוש מהבמה."), hebrew},
        {u8("Good morning everyone, today we talk about a calmer way to present on stage."), english},
    };
    for (const Case& c : cases) {
        QString error;
        const auto speech = synthesizeSpeech({c.text, c.voice, AppleTTSEngine::kRate}, &error);
        ASSERT_TRUE(speech) << error.toStdString();
        const double seconds = double(speech->samples.size()) / speech->sampleRate;
        // About 169 words a minute at the guide's rate: 13 words take some 4.6 s.
        const double words = double(c.text.split(u8(" "), Qt::SkipEmptyParts).size());
        const double expected = words / (169.0 / 60.0);
        EXPECT_GT(seconds, expected * 0.6) << c.text.toStdString();
        EXPECT_LT(seconds, expected * 1.6) << c.text.toStdString();
        EXPECT_GT(rms(speech->samples), 0.02) << "the speech is not silent";
    }

    // A faster rate speaks the same text in less time.
    const auto slow = synthesizeSpeech({cases[1].text, english, 0.2f});
    const auto fast = synthesizeSpeech({cases[1].text, english, 0.8f});
    ASSERT_TRUE(slow && fast);
    EXPECT_LT(fast->samples.size() * 3 / 2, slow->samples.size());
}

TEST(EspeakGuide, aSpokenUtteranceEndsWhetherOrNotASoundOutputIsThere) {
    auto synthesizer = systemSpeechSynthesizer();
    if (GuideVoice::available(*synthesizer).empty()) GTEST_SKIP() << "espeak-ng has no voices";
    AppleTTSEngine engine(synthesizer);
    bool returned = false;
    auto task = [](AppleTTSEngine& e, bool& done) -> QCoro::Task<> {
        co_await e.speak(u8("Hi."), u8("en"));
        done = true;
    }(engine, returned);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return returned; }, 10000));

    // Stopping is immediate, also while the text is still being rendered.
    returned = false;
    auto stopped = [](AppleTTSEngine& e, bool& done) -> QCoro::Task<> {
        co_await e.speak(u8("A long sentence that would take several seconds to be heard to its end."), u8("en"));
        done = true;
    }(engine, returned);
    engine.stop();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !synthesizer->isSpeaking(); }, 10000));
}

}  // namespace

namespace {

TEST(OutputPrivacy, withoutASoundServerTheOutputIsUndeterminedAtOnce) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QByteArray("unix:") + TestSupport::freshFolder(u8("noPulse")).toUtf8() + "/native");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(makeSystemAudioOutputRoute()->defaultOutput(), std::nullopt);
    EXPECT_EQ(OutputPrivacy::current(), OutputPrivacy::undetermined);
    EXPECT_LT(timer.elapsed(), 2000);
    if (saved.isNull()) qunsetenv("PULSE_SERVER");
    else qputenv("PULSE_SERVER", saved);
}

}  // namespace
