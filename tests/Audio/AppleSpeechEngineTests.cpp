/*
 * Drives AppleSpeechEngine against a fake speech system, without a microphone or a real
 * recogniser. Rig wires the engine to the fakes, startEngine runs its asynchronous start(), feed()
 * pushes audio in, and deliver() or fail() play back what recognition would report. The engine
 * joins these reports into one update stream that outlives single tasks: a finished or failed task
 * is followed by another until stop() or an unavailable recogniser ends the stream. Tests drain
 * the stream after it has ended.
 */
#include "Audio/AppleSpeechEngine.h"

#include "DrainTranscript.h"
#include "FakeSpeechRecognition.h"
#include "VoiceFollowing/SpeechEngineError.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Auth = SpeechRecognition::Authorization;

// Holds the fakes and the log for one test. Just en-US is registered, so make(false) gives an
// engine whose he-IL recogniser is missing.
struct Rig {
    std::shared_ptr<FakeSpeechRecognition> system = std::make_shared<FakeSpeechRecognition>();
    std::shared_ptr<FakeSpeechRecognizer> english = std::make_shared<FakeSpeechRecognizer>();
    QStringList log;

    Rig() { system->recognizers.insert(QStringLiteral("en-US"), english); }

    std::shared_ptr<AppleSpeechEngine> make(bool isEnglish = true, QList<RecognitionWord> words = {}) {
        // The log callback keeps a pointer to this Rig, so the Rig has to outlive the engine and
        // must not be moved once make() has run.
        return std::make_shared<AppleSpeechEngine>(isEnglish, words, system, [this](const QString& line) { log << line; });
    }
};

// Runs start() to its end; the error it threw, if any.
std::optional<SpeechEngineError> startEngine(AppleSpeechEngine& engine) {
    // The captured references live in the lambda object, not in the coroutine frame, so `run` has
    // to stay alive until waitFor has returned.
    auto run = [&]() -> QCoro::Task<std::optional<SpeechEngineError>> {
        try {
            co_await engine.start();
        } catch (const SpeechEngineError& error) {
            co_return error;
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(run());
}

// One second of audio at 16 kHz.
const std::vector<float> kSecond(16000, 0.1f);

}  // namespace

TEST(AppleSpeechEngine, namesItsLocaleAndHandsTheScriptWordsToTheRecognizer) {
    Rig rig;
    const QList<RecognitionWord> words{{QStringLiteral("hello"), {}}, {QStringLiteral("$9"), {QStringLiteral("nine dollars")}}};
    EXPECT_EQ(rig.make(true, words)->name(), QStringLiteral("Apple Speech (en-US, on device)"));
    EXPECT_EQ(rig.system->lastVocabulary, words);
    EXPECT_EQ(rig.make(false)->name(), QStringLiteral("Apple Speech (he-IL, on device)"));
}

TEST(AppleSpeechEngine, startChecksRecognizerDeviceAndPermissionInThisOrder) {
    struct Case {
        const char* what;
        bool english, available, onDevice;
        Auth status, answer;
        std::optional<SpeechEngineError> error;
        int requests;  // permission requests made
        const char* logLine;
    };
    // The logged auth number is the status before any prompt, which is why "granted at the prompt"
    // still logs 0. The first row logs false twice despite its true fields, since those configure
    // the English fake only. The last row would be denied if asked, so an unneeded prompt would
    // show up as an error.
    const Case cases[] = {
        {"no Hebrew recogniser", false, true, true, Auth::authorized, Auth::authorized,
         SpeechEngineError::unavailable(QStringLiteral("he-IL")), 0,
         "    apple he-IL: recognizer nil, available false, onDevice false, auth 3"},
        {"recogniser not available now", true, false, true, Auth::notDetermined, Auth::authorized,
         SpeechEngineError::unavailable(QStringLiteral("en-US")), 0,
         "    apple en-US: recognizer ok, available false, onDevice true, auth 0"},
        {"would use a server: nothing asked", true, true, false, Auth::notDetermined, Auth::authorized,
         SpeechEngineError::wouldUseServer(), 0, "    apple en-US: recognizer ok, available true, onDevice false, auth 0"},
        {"denied at the prompt", true, true, true, Auth::notDetermined, Auth::denied, SpeechEngineError::notAuthorized(),
         1, "    apple en-US: recognizer ok, available true, onDevice true, auth 0"},
        {"restricted", true, true, true, Auth::restricted, Auth::restricted, SpeechEngineError::notAuthorized(), 1,
         "    apple en-US: recognizer ok, available true, onDevice true, auth 2"},
        {"granted at the prompt", true, true, true, Auth::notDetermined, Auth::authorized, std::nullopt, 1,
         "    apple en-US: recognizer ok, available true, onDevice true, auth 0"},
        {"already granted: nothing asked", true, true, true, Auth::authorized, Auth::denied, std::nullopt, 0,
         "    apple en-US: recognizer ok, available true, onDevice true, auth 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.english->available = c.available;
        rig.english->onDevice = c.onDevice;
        rig.system->status = c.status;
        rig.system->answer = c.answer;
        auto engine = rig.make(c.english);
        EXPECT_EQ(startEngine(*engine), c.error);
        EXPECT_EQ(rig.system->authorizationRequests, c.requests);
        EXPECT_EQ(rig.log, QStringList{QString::fromUtf8(c.logLine)});
        EXPECT_EQ(rig.english->tasks.size(), c.error ? 0u : 1u);
    }
}

// Text from final results is kept and put in front of what later tasks report, while a partial
// result lasts only as long as its task: "everyone" is lost with the failed task, so the next
// update reads " good morning and welcome".
TEST(AppleSpeechEngine, updatesCarryTheWholeTranscriptAcrossTasks) {
    Rig rig;
    auto engine = rig.make();
    engine->feed(kSecond, 16000.0);  // before start: counted, recognised nowhere
    ASSERT_FALSE(startEngine(*engine));
    engine->feed(kSecond, 16000.0);
    EXPECT_EQ(rig.english->requests[0]->samples, 16000);

    rig.english->deliver(QStringLiteral("good"), false);
    rig.english->deliver(QStringLiteral("good morning"), true);  // final: the next task starts at once
    ASSERT_EQ(rig.english->tasks.size(), 2u);
    rig.english->deliver(QStringLiteral("everyone"), false);
    rig.english->fail(QStringLiteral("decoder error"));  // an error while running starts a new task too
    ASSERT_EQ(rig.english->tasks.size(), 3u);
    rig.english->deliver(QStringLiteral("and welcome"), false);

    engine->stop();
    EXPECT_TRUE(rig.english->tasks.back()->cancelled);
    EXPECT_TRUE(rig.english->requests.back()->ended);
    rig.english->deliver(QStringLiteral("late"), true);  // after stop: no new task, the stream has ended
    EXPECT_EQ(rig.english->tasks.size(), 3u);

    // Each time is 2.0 because the second fed before start() counts as well: 1 s + 1 s, although
    // only the later one reached the request.
    const QList<TranscriptUpdate> expected = {
        {QStringLiteral(" good"), false, 2.0},
        {QStringLiteral(" good morning"), true, 2.0},
        {QStringLiteral(" good morning everyone"), false, 2.0},
        {QStringLiteral(" good morning and welcome"), false, 2.0},
    };
    EXPECT_EQ(QCoro::waitFor(drain(engine->updates())), expected);
}

TEST(AppleSpeechEngine, endsTheRequestAfterFiftySecondsOfFedAudio) {
    Rig rig;
    auto engine = rig.make();
    ASSERT_FALSE(startEngine(*engine));
    auto& recognizer = *rig.english;
    for (int k = 0; k < 50; ++k) engine->feed(kSecond, 16000.0);
    EXPECT_FALSE(recognizer.requests[0]->ended);  // exactly 50.0 s is not yet more than 50
    // Half a second at 48 kHz counts by its own rate.
    engine->feed(std::vector<float>(24000, 0.f), 48000.0);
    EXPECT_TRUE(recognizer.requests[0]->ended);
    EXPECT_EQ(recognizer.requests[0]->samples, 50 * 16000 + 24000);

    // Until the old task finishes, audio is counted but goes nowhere.
    engine->feed(kSecond, 16000.0);
    engine->feed(kSecond, 16000.0);
    EXPECT_EQ(recognizer.requests.size(), 1u);
    recognizer.deliver(QStringLiteral("first"), true);  // audio time now 52.5 s
    ASSERT_EQ(recognizer.requests.size(), 2u);
    // The second request counts from zero again: after 50 s it is still open, though 102.5 s have
    // been fed in total, and the 51st second closes it.
    for (int k = 0; k < 50; ++k) engine->feed(kSecond, 16000.0);
    EXPECT_FALSE(recognizer.requests[1]->ended);
    engine->feed(kSecond, 16000.0);
    EXPECT_TRUE(recognizer.requests[1]->ended);
    EXPECT_EQ(recognizer.requests[1]->samples, 51 * 16000);

    // A block at a rate no audio can have is dropped without being counted.
    engine->feed(kSecond, 0.0);
    recognizer.deliver(QStringLiteral("second"), true);
    engine->stop();
    const auto updates = QCoro::waitFor(drain(engine->updates()));
    ASSERT_EQ(updates.size(), 2);
    // 103.5 s is 50 + 0.5 + 2 up to the first result and 51 after it. The two seconds fed between
    // the requests count, the block at rate 0 does not.
    EXPECT_EQ(updates[1], (TranscriptUpdate{QStringLiteral(" first second"), true, 103.5}));
}

TEST(AppleSpeechEngine, aDroppedEngineIgnoresLateResults) {
    Rig rig;
    auto engine = rig.make();
    ASSERT_FALSE(startEngine(*engine));
    // Keeps the task and its handler alive past the engine. The result sent below is final, which
    // would make a running engine start another task, so a count that stays at 1 shows it was
    // ignored.
    auto task = rig.english->tasks.back();
    engine.reset();
    task->handler(SpeechRecognizer::Result{QStringLiteral("late"), true, {}}, std::nullopt);
    EXPECT_EQ(rig.english->tasks.size(), 1u);
}

TEST(AppleSpeechEngine, aRecognizerThatCanNoLongerWorkEndsTheRunInsteadOfRestarting) {
    Rig rig;
    auto engine = rig.make();
    ASSERT_FALSE(startEngine(*engine));
    rig.english->deliver(QStringLiteral("good morning"), false);
    // Has to be set before fail(), because availability decides what follows an error: with a
    // recogniser that is still available, the engine starts a new task.
    rig.english->available = false;
    rig.english->fail(QStringLiteral("the speech recogniser stopped"));
    EXPECT_EQ(rig.english->tasks.size(), 1u);
    EXPECT_EQ(rig.log.back(), QStringLiteral("    apple en-US: recognizer failed: the speech recogniser stopped"));
    engine->feed(kSecond, 16000.0);  // goes nowhere
    EXPECT_EQ(rig.english->requests.size(), 1u);
    EXPECT_EQ(rig.english->requests[0]->samples, 0);
    const auto updates = QCoro::waitFor(drain(engine->updates()));  // ends without stop()
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].text, QStringLiteral(" good morning"));
    engine->stop();
    // The two lines are the one from start() and the failure; stopping a run that has already
    // ended adds none.
    EXPECT_EQ(rig.log.size(), 2);
}

// The recogniser's results arrive on its own thread: stop() can come between a finished task
// and the start of the next one, and must not leave that next task running.
TEST(AppleSpeechEngine, aStopDuringTheSwitchToTheNextTaskLeavesNoTaskRunning) {
    Rig rig;
    auto engine = rig.make();
    ASSERT_FALSE(startEngine(*engine));
    // Calls stop() from inside the availability check between two tasks, which reproduces the
    // thread race on one thread. It is set after startEngine because start() checks availability
    // too.
    rig.english->whileCheckingAvailability = [&] { engine->stop(); };
    rig.english->deliver(QStringLiteral("good morning"), true);
    engine->feed(kSecond, 16000.0);
    // Whether a second task was created is left open; what counts is that each one is cancelled or
    // has its request ended, and that the later audio reached none.
    for (const auto& task : rig.english->tasks) {
        EXPECT_TRUE(task->cancelled || task->request->ended);
        EXPECT_EQ(task->request->samples, 0);
    }
}
