/*
 * Drives DictationEngine through a fake transcriber and a fake permission source, so that start,
 * feeding and results can be checked without a microphone or a recogniser. The tests set fields on
 * the fakes, make an engine over them, and then read back what the fakes recorded: the order of
 * calls, the buffers that reached the analyzer, the flags left by stop. Results sent through the
 * fake after start come out of the engine's updates, which are drained once stop has ended the
 * session. Coroutines are run to their end on the spot, so the tests read as sequential code.
 */
#include "Audio/DictationEngine.h"

#include "DrainTranscript.h"
#include "FakeDictationTranscription.h"
#include "FakeSpeechRecognition.h"
#include "VoiceFollowing/SpeechEngineError.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using Auth = SpeechRecognition::Authorization;
using Format = DictationTranscription::Format;
using SampleType = DictationTranscription::SampleType;

// Holds both fakes by shared pointer, so a test can go on changing and inspecting them after
// make() has handed them to the engine.
struct Rig {
    std::shared_ptr<FakeDictationTranscription> dictation = std::make_shared<FakeDictationTranscription>();
    std::shared_ptr<FakeSpeechRecognition> permission = std::make_shared<FakeSpeechRecognition>();
    std::shared_ptr<DictationEngine> make(bool english = true) {
        return std::make_shared<DictationEngine>(english, dictation, permission);
    }
};

// What start() threw: the engine error's key and payload, another error's text, or nothing.
std::optional<QString> startEngine(DictationEngine& engine) {
    // The closure is a named local because a coroutine lambda reads its captures from the closure
    // object, which has to outlive the coroutine. waitFor returns only when the coroutine is done,
    // so both stay alive long enough.
    auto run = [&]() -> QCoro::Task<std::optional<QString>> {
        try {
            co_await engine.start();
        } catch (const SpeechEngineError& error) {
            // The bar separates key and payload, so an error without a payload still ends in one,
            // as in "speech.error.notAuthorized|".
            co_return error.localizationKey() + QLatin1Char('|') + error.payload();
        } catch (const std::exception& error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(run());
}

}  // namespace

TEST(DictationEngine, namesItsLocaleAndAnswersAvailabilityByTheTranscriber) {
    Rig rig;
    EXPECT_EQ(rig.make(true)->name(), QStringLiteral("SpeechAnalyzer Dictation (en-US)"));
    EXPECT_EQ(rig.make(false)->name(), QStringLiteral("SpeechAnalyzer Dictation (he-IL)"));
    EXPECT_TRUE(QCoro::waitFor(DictationEngine::isAvailable(true, rig.dictation)));
    EXPECT_FALSE(QCoro::waitFor(DictationEngine::isAvailable(false, rig.dictation)));
    // Asking about availability must not bring up a permission request.
    EXPECT_EQ(rig.permission->authorizationRequests, 0);
    // This system has no dictation transcriber at all.
    EXPECT_FALSE(QCoro::waitFor(DictationEngine::isAvailable(true)));
    EXPECT_FALSE(QCoro::waitFor(DictationEngine::isAvailable(false)));
}

TEST(DictationEngine, startSettlesLocalePermissionAssetsAndFormatInOrder) {
    struct Case {
        const char* what;
        // The rows below fill these fields by position, so a new field belongs at the end or in
        // every row.
        bool english = true;
        Auth answer = Auth::authorized;
        bool assets = false, downloadFails = false, startFails = false;
        std::optional<Format> format = Format{16000.0, SampleType::float32, 1};
        std::optional<QString> error;
        QStringList calls;
    };
    const QString en = QStringLiteral("supportedLocale en-US");
    // Each row stops start() at a different step. The Hebrew row is also refused permission, yet
    // expects the unavailable error, which fixes the locale check as coming before the permission.
    const Case cases[] = {
        {"no Hebrew: nothing asked", false, Auth::denied, false, false, false, Format{}, 
         QStringLiteral("speech.error.unavailable %@|he-IL"), {QStringLiteral("supportedLocale he-IL")}},
        {"permission refused", true, Auth::denied, false, false, false, Format{},
         QStringLiteral("speech.error.notAuthorized|"), {en}},
        {"no assets to fetch: straight to the format", true, Auth::authorized, false, false, false,
         Format{16000.0, SampleType::float32, 1}, std::nullopt,
         {en, QStringLiteral("needsAssets"), QStringLiteral("format"), QStringLiteral("start")}},
        {"assets fetched first", true, Auth::authorized, true, false, false, Format{16000.0, SampleType::int16, 1},
         std::nullopt,
         {en, QStringLiteral("needsAssets"), QStringLiteral("download"), QStringLiteral("format"), QStringLiteral("start")}},
        {"download failure passes through", true, Auth::authorized, true, true, false, Format{},
         QStringLiteral("download failed"), {en, QStringLiteral("needsAssets"), QStringLiteral("download")}},
        {"no format", true, Auth::authorized, false, false, false, std::nullopt,
         QStringLiteral("speech.error.unavailable %@|format"), {en, QStringLiteral("needsAssets"), QStringLiteral("format")}},
        {"analyzer failure passes through", true, Auth::authorized, false, false, true,
         Format{16000.0, SampleType::float32, 1}, QStringLiteral("analyzer failed"),
         {en, QStringLiteral("needsAssets"), QStringLiteral("format"), QStringLiteral("start")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Permission begins undecided, so the outcome depends on the answer of the row and not on
        // an earlier grant.
        rig.permission->status = Auth::notDetermined;
        rig.permission->answer = c.answer;
        rig.dictation->assetsNeeded = c.assets;
        rig.dictation->downloadFails = c.downloadFails;
        rig.dictation->startFails = c.startFails;
        rig.dictation->format = c.format;
        auto engine = rig.make(c.english);
        // An empty optional on both sides means that start() succeeded.
        EXPECT_EQ(startEngine(*engine), c.error);
        // Comparing the whole list checks the order and also that nothing is called after the step
        // that failed.
        EXPECT_EQ(rig.dictation->calls, c.calls);
    }
}

TEST(DictationEngine, convertsBlocksToTheAnalyzerFormatAndCountsFedAudio) {
    Rig rig;
    rig.dictation->format = Format{16000.0, SampleType::float32, 1};
    auto engine = rig.make();
    const std::vector<float> block(1024, 0.25f);
    engine->feed(block, 48000.0);  // before the format is chosen: dropped, not counted
    // startEngine returns the error, so a false optional means the engine has started.
    ASSERT_FALSE(startEngine(*engine));
    auto& analyzer = *rig.dictation->analyzer;
    EXPECT_TRUE(analyzer.buffers.empty());
    long long frames = 0;
    for (int k = 0; k < 30; ++k) engine->feed(block, 48000.0);
    ASSERT_EQ(analyzer.buffers.size(), 30u);
    for (const auto& buffer : analyzer.buffers) {
        // 1024 frames at 48000 Hz become 1024 / 3, about 341, at 16000 Hz. The margin lets the
        // converter hold some frames back from one block to the next.
        EXPECT_NEAR(buffer.frameLength, 341, 40);
        EXPECT_EQ(buffer.floats.size(), std::size_t(buffer.frameLength));
        frames += buffer.frameLength;
    }
    // The total is held much tighter than the blocks: 30720 / 3 = 10240 frames, give or take 64,
    // so frames held back must turn up later and losses must not add up.
    EXPECT_NEAR(double(frames), 30 * 1024 / 3.0, 64);

    rig.dictation->send(QStringLiteral("hello"), false);
    engine->stop();
    EXPECT_TRUE(analyzer.inputFinished);
    EXPECT_TRUE(analyzer.finalized);
    engine->feed(block, 48000.0);  // after stop: discarded by the finished input
    EXPECT_EQ(analyzer.buffers.size(), 30u);
    const auto updates = QCoro::waitFor(drain(engine->updates()));
    ASSERT_EQ(updates.size(), 1);
    // 30720 / 48000 = 0.64 s, counted from the 30 accepted blocks at their own rate. Counting the
    // block fed before start as well would give about 0.661 s.
    EXPECT_DOUBLE_EQ(updates[0].audioTime, 30 * 1024 / 48000.0);
}

TEST(DictationEngine, writesSixteenBitSamplesWithTheirLimits) {
    // Samples are limited to -1 to 1 and scaled by 32767 with the fraction cut off: 0.5 gives
    // 16383.5 and so 16383. The lower limit is therefore -32767, not -32768, and NaN must land on
    // the upper limit.
    const std::vector<std::pair<float, qint16>> cases = {
        {1.5f, 32767}, {1.0f, 32767}, {0.5f, 16383}, {-1.0f, -32767}, {-2.0f, -32767}, {std::nanf(""), 32767}, {0.0f, 0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(DictationEngine::toInt16(in), out) << in;

    Rig rig;
    // The format has the same rate as the audio fed below, so no resampling blurs the values and
    // they can be compared one by one.
    rig.dictation->format = Format{16000.0, SampleType::int16, 1};
    auto engine = rig.make();
    ASSERT_FALSE(startEngine(*engine));
    engine->feed(std::vector<float>{1.5f, 1.0f, 0.5f, -1.0f, -2.0f}, 16000.0);
    ASSERT_EQ(rig.dictation->analyzer->buffers.size(), 1u);
    EXPECT_EQ(rig.dictation->analyzer->buffers[0].int16s, (std::vector<qint16>{32767, 32767, 16383, -32767, -32767}));

    // A format of another sample type: every block is dropped.
    Rig other;
    // Starting still succeeds with such a format; the effect shows only when audio is fed.
    other.dictation->format = Format{16000.0, SampleType::other, 1};
    auto dropping = other.make();
    ASSERT_FALSE(startEngine(*dropping));
    dropping->feed(std::vector<float>(160, 0.1f), 16000.0);
    EXPECT_TRUE(other.dictation->analyzer->buffers.empty());
}

// A final result replaces the provisional one before it and becomes the fixed prefix of what
// follows: "good" gives way to "good morning", and "everyone" is then added behind it. Every piece
// is joined with a space in front, hence the leading space in each text.
TEST(DictationEngine, updatesCarryConfirmedTextAndTheCurrentResult) {
    Rig rig;
    auto engine = rig.make();
    ASSERT_FALSE(startEngine(*engine));
    rig.dictation->send(QStringLiteral("good"), false);
    rig.dictation->send(QStringLiteral("good morning"), true);
    rig.dictation->send(QStringLiteral("everyone"), false);
    engine->stop();
    rig.dictation->send(QStringLiteral("late"), true);  // results after stop are not reported
    const QList<QString> texts = [&] {
        QList<QString> out;
        for (const auto& update : QCoro::waitFor(drain(engine->updates()))) out << update.text;
        return out;
    }();
    EXPECT_EQ(texts, (QList<QString>{QStringLiteral(" good"), QStringLiteral(" good morning"),
                                     QStringLiteral(" good morning everyone")}));
}
