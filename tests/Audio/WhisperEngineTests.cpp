/*
 * Runs WhisperEngine against a fake runtime that records pipelines and passes, so no real model is
 * needed. Time is split between two fake clocks: one wakes the decode loops, the other ages the
 * pipeline parked in the shared slot. A typical test makes an engine, listens to its updates,
 * starts it, feeds samples and then lets the loop look once to see whether a pass ran. The
 * remaining tests cover parking, reuse and release of pipelines, failed loads and a stop during a
 * load.
 */
#include "Audio/WhisperEngine.h"

#include "FakeClock.h"
#include "FakeWhisperRuntime.h"
#include "ModelPrinting.h"
#include "TestSupport.h"
#include "VoiceFollowing/SpeechEngineError.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <future>

namespace {

struct Collected {
    QList<TranscriptUpdate> updates;
    // Set once the stream has closed, which is how a test sees that stop() ended it.
    bool ended = false;
};

// Reads an engine's stream for as long as it is open.
QCoro::Task<void> collect(TranscriptStream stream, std::shared_ptr<Collected> into) {
    while (true) {
        std::optional<TranscriptUpdate> update = co_await stream.next();
        if (!update) break;
        into->updates << *update;
    }
    into->ended = true;
}

// The start's outcome: empty on success, else the error's description.
QCoro::Task<QString> startOutcome(WhisperEngine* engine) {
    // Covers both the call and the await, so a failure in either becomes text that a test can
    // compare with an expected string.
    try {
        QCoro::Task<void> starting = engine->start();
        co_await starting;
    } catch (const SpeechEngineError& error) {
        co_return error.description();
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return QString();
}

// Creates empty files; for these tests it is enough that they exist.
void place(const WhisperModel& model) {
    for (const QString& path : {model.modelFolder() + "/model.safetensors", model.modelFolder() + "/config.json",
                                model.tokenizerFolder() + "/tokenizer.json"}) {
        // Opening a file for writing does not create missing folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
}

std::vector<float> tone(qsizetype count, double rate) {
    std::vector<float> samples(count);
    for (qsizetype i = 0; i < count; ++i) samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * i / rate));
    return samples;
}

class WhisperEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::clearSettings();
        // Clears leftovers, so that exactly the files of the two models placed next are present.
        QDir(WhisperModel::modelsDirectory()).removeRecursively();
        place(turbo);
        place(small);
    }
    void TearDown() override {
        for (const auto& engine : engines) engine->stop();
        // Let passes in flight end, and sleeping loops see the stop.
        TestSupport::waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 2000);
        // The condition never holds, so this is just a short pause before the clock moves on and
        // wakes the loops that are still asleep.
        TestSupport::waitUntil([] { return false; }, 5);
        loopClock->advance(WhisperEngine::kIdleSeconds);
        // Later tests in this process must not find the models placed here.
        QDir(WhisperModel::modelsDirectory()).removeRecursively();
        TestSupport::clearSettings();
    }

    std::shared_ptr<WhisperEngine> make(const WhisperModel& model) {
        // Engines get a plain pointer to the slot. It stays valid because slot is declared before
        // engines and is therefore destroyed after that list.
        auto engine = std::make_shared<WhisperEngine>(model, WhisperEngine::Environment{runtime, loopClock, &slot});
        engines << engine;
        return engine;
    }
    // Blocks until the start has finished; an empty string means success.
    QString start(WhisperEngine& engine) { return QCoro::waitFor(startOutcome(&engine)); }
    std::shared_ptr<Collected> listen(WhisperEngine& engine) {
        auto collected = std::make_shared<Collected>();
        // The returned task is dropped and the coroutine runs on by itself. It therefore takes the
        // stream and the shared target by value, so nothing it uses dies with this call.
        collect(engine.updates(), collected);
        return collected;
    }
    // Feeds at the window's own rate, so sample counts stay exact and a test can probe a limit
    // with a single sample.
    void feed16k(WhisperEngine& engine, qsizetype count) {
        const auto samples = tone(count, 16000);
        engine.feed(samples, 16000);
    }
    // Lets the decode loops look once; true when a pass ran.
    bool loopStartsAPass() {
        // Wakes the loops by one idle step, waits for the pool to finish and compares the number
        // of recorded passes. False can mean too little audio as well as no loop at all.
        const std::size_t before = transcribed();
        loopClock->advance(WhisperEngine::kIdleSeconds);
        QThreadPool::globalInstance()->waitForDone(2000);
        return transcribed() > before;
    }
    std::size_t transcribed() const {
        // Passes are recorded from pool threads, so the shared state is read under its lock.
        std::lock_guard guard(runtime->state->lock);
        return runtime->state->audio.size();
    }
    int created() const {
        std::lock_guard guard(runtime->state->lock);
        return static_cast<int>(runtime->state->created.size());
    }
    int alive() const {
        std::lock_guard guard(runtime->state->lock);
        return runtime->state->alive;
    }

    std::shared_ptr<FakeWhisperRuntime> runtime = std::make_shared<FakeWhisperRuntime>();
    std::shared_ptr<FakeClock> loopClock = std::make_shared<FakeClock>();
    // Separate from loopClock, so that waking the loops does not age a parked pipeline.
    std::shared_ptr<FakeClock> slotClock = std::make_shared<FakeClock>();
    LoadedWhisper slot{slotClock};
    QList<std::shared_ptr<WhisperEngine>> engines;
    WhisperModel turbo = *WhisperModel::withId("large-v3-turbo");
    WhisperModel small = *WhisperModel::withId("small");
};

TEST_F(WhisperEngineTest, theWindowKeepsTheNewestSecondsAtSixteenKilohertz) {
    auto engine = make(turbo);
    EXPECT_EQ(engine->name(), "Whisper large-v3-turbo");
    EXPECT_EQ(engine->windowSeconds(), 8.0);
    engine->setWindowSeconds(4.0);
    // Five seconds at 48 kHz in the microphone's blocks, before any start.
    const auto samples = tone(5 * 48000, 48000);
    // Blocks of 1024 do not divide 240,000 samples evenly; the last one holds 384.
    for (std::size_t at = 0; at < samples.size(); at += 1024)
        engine->feed(std::span(samples).subspan(at, std::min<std::size_t>(1024, samples.size() - at)), 48000);
    // 4 s at 16,000 samples per second make 64,000. The total goes on counting all five seconds,
    // about 80,000, with some room for what resampling gains or loses.
    EXPECT_EQ(engine->windowSampleCount(), 64000);
    EXPECT_NEAR(static_cast<double>(engine->totalSamples()), 80000, 100);
}

TEST_F(WhisperEngineTest, passesFollowNewAudioOverTheWindow) {
    runtime->state->results = std::vector<WhisperResult>{{" shalom"}};
    auto engine = make(turbo);
    engine->setWindowSeconds(4.0);
    engine->setLanguage(SpeechLanguage::english);
    auto got = listen(*engine);
    ASSERT_EQ(start(*engine), "");
    EXPECT_TRUE(turbo.isPrepared());

    // A window of 8,000 samples is too short, whatever arrived.
    feed16k(*engine, 8000);
    EXPECT_FALSE(loopStartsAPass());
    // Makes 8,001 samples, the first length above the limit. The update's time is the total fed so
    // far divided by 16,000.
    feed16k(*engine, 1);
    ASSERT_TRUE(loopStartsAPass());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return got->updates.size() == 1; }));
    EXPECT_EQ(got->updates[0], (TranscriptUpdate{" shalom", false, 8001 / 16000.0}));

    // The next pass needs 0.25 s (4,000 samples) of new audio.
    feed16k(*engine, 3999);
    EXPECT_FALSE(loopStartsAPass());
    // A second look without new audio shows that passing time alone starts no pass.
    EXPECT_FALSE(loopStartsAPass());
    // Completes the 4,000 new samples: 8,001 + 4,000 = 12,001.
    feed16k(*engine, 1);
    ASSERT_TRUE(loopStartsAPass());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return got->updates.size() == 2; }));
    EXPECT_DOUBLE_EQ(got->updates[1].audioTime, 12001 / 16000.0);

    // A pass covers at most the 4-second window.
    feed16k(*engine, 100000);
    // 112,001 samples have been fed by now, but the pass gets the newest 64,000.
    ASSERT_TRUE(loopStartsAPass());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return got->updates.size() == 3; }));
    // Taken after the last loopStartsAPass(), which needs the same lock to count passes.
    std::lock_guard guard(runtime->state->lock);
    ASSERT_EQ(runtime->state->audio.size(), 3u);
    EXPECT_EQ(runtime->state->audio[0].size(), 8001u);
    EXPECT_EQ(runtime->state->audio[1].size(), 12001u);
    EXPECT_EQ(runtime->state->audio[2].size(), 64000u);
    for (const auto& options : runtime->state->options) {
        EXPECT_EQ(options.language, "en");
        EXPECT_EQ(options.task, WhisperTask::transcribe);
        EXPECT_EQ(options.sampleLength, 224);
        EXPECT_TRUE(options.skipSpecialTokens);
    }
}

TEST_F(WhisperEngineTest, updateTextsJoinResultsUntrimmed) {
    // Results are joined with one space and keep their own leading space, hence the two spaces in
    // " one  two". An empty list and a missing result both still send an update, with empty text.
    struct Case {
        std::optional<std::vector<WhisperResult>> results;
        QString text;
    };
    const Case cases[] = {
        {std::vector<WhisperResult>{{" one"}, {" two"}}, " one  two"},
        {std::vector<WhisperResult>{}, ""},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        runtime->state->results = c.results;
        auto engine = make(small);
        auto got = listen(*engine);
        ASSERT_EQ(start(*engine), "");
        feed16k(*engine, 9000);
        ASSERT_TRUE(loopStartsAPass());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return got->updates.size() == 1; }));
        EXPECT_EQ(got->updates[0].text, c.text);
        EXPECT_FALSE(got->updates[0].isFinal);
        engine->stop();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return got->ended; }));
        std::lock_guard guard(runtime->state->lock);
        runtime->state->audio.clear();
    }
}

TEST_F(WhisperEngineTest, theLoopKeepsTheLanguageItStartedWith) {
    auto engine = make(small);
    ASSERT_EQ(start(*engine), "");
    // Comes after the start, so the running loop must go on with "he", the language in force when
    // it began.
    engine->setLanguage(SpeechLanguage::english);
    feed16k(*engine, 9000);
    ASSERT_TRUE(loopStartsAPass());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return transcribed() == 1; }));
    std::lock_guard guard(runtime->state->lock);
    EXPECT_EQ(runtime->state->options[0].language, "he");
}

// On the slot's clock the first park begins at 0 s and is taken over at 300. Its release falls due
// at 600 and must not touch the pipeline now in use. The second park begins at 700, still holds at
// 1,299 and is gone at 1,301.
TEST_F(WhisperEngineTest, stopParksThePipelineForTheSameModelFor600Seconds) {
    auto first = make(turbo);
    ASSERT_EQ(start(*first), "");
    EXPECT_EQ(created(), 1);
    first->stop();
    first->stop();  // a second stop parks nothing
    EXPECT_TRUE(slot.holdsPipeline());
    EXPECT_EQ(alive(), 1);

    slotClock->advance(300);
    // Wipes the prepared flag along with the other settings, so the check below shows that a start
    // with a reused pipeline sets it again.
    QSettings().clear();
    auto second = make(turbo);
    ASSERT_EQ(start(*second), "");
    EXPECT_EQ(created(), 1);  // reused, not loaded again
    EXPECT_TRUE(turbo.isPrepared());
    // The first park's release finds the slot changed.
    slotClock->advance(400);
    EXPECT_EQ(alive(), 1);

    second->stop();
    slotClock->advance(599);
    EXPECT_TRUE(slot.holdsPipeline());
    slotClock->advance(2);
    EXPECT_FALSE(slot.holdsPipeline());
    EXPECT_EQ(alive(), 0);

    auto third = make(turbo);
    ASSERT_EQ(start(*third), "");
    EXPECT_EQ(created(), 2);
}

TEST_F(WhisperEngineTest, startingAnotherModelReleasesTheParkedPipeline) {
    auto first = make(turbo);
    ASSERT_EQ(start(*first), "");
    first->stop();
    auto other = make(small);
    ASSERT_EQ(start(*other), "");
    EXPECT_EQ(created(), 2);
    // Two pipelines were created and one is left: the parked one cannot serve another model and is
    // let go without waiting for its 600 seconds.
    EXPECT_EQ(alive(), 1);
    std::lock_guard guard(runtime->state->lock);
    EXPECT_EQ(QString::fromStdString(runtime->state->created[1].modelFolder), small.modelFolder());
    EXPECT_EQ(QString::fromStdString(runtime->state->created[1].tokenizerFolder), small.tokenizerFolder());
}

TEST_F(WhisperEngineTest, aModelWithoutFilesIsUnavailableAndLeavesTheSlotAlone) {
    auto first = make(turbo);
    ASSERT_EQ(start(*first), "");
    first->stop();
    // One missing file is enough to make the model unavailable.
    QFile::remove(small.modelFolder() + "/model.safetensors");
    auto missing = make(small);
    EXPECT_EQ(start(*missing), SpeechEngineError::unavailable("Whisper small").description());
    // The refusal comes before the slot is touched, so the other model's pipeline stays parked,
    // unlike in a successful start of a different model.
    EXPECT_TRUE(slot.holdsPipeline());
    EXPECT_EQ(created(), 1);
}

TEST_F(WhisperEngineTest, aFailedLoadSetsNoFlagAndStartsNoLoop) {
    runtime->state->failure = "model.safetensors: missing tensor";
    auto engine = make(small);
    EXPECT_EQ(start(*engine), "model.safetensors: missing tensor");
    EXPECT_FALSE(small.isPrepared());
    // Nothing sleeps on the loop clock, so no decode loop was started.
    EXPECT_EQ(loopClock->pendingCount(), 0);
    feed16k(*engine, 9000);
    EXPECT_FALSE(loopStartsAPass());
}

TEST_F(WhisperEngineTest, stopEndsTheStreamAndTheLoop) {
    auto engine = make(small);
    auto got = listen(*engine);
    ASSERT_EQ(start(*engine), "");
    engine->stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return got->ended; }));
    // Audio fed after the stop must not bring the loop back.
    feed16k(*engine, 9000);
    EXPECT_FALSE(loopStartsAPass());
    EXPECT_EQ(loopClock->pendingCount(), 0);
}

// Holds every load until the test opens the gate.
class GatedRuntime final : public WhisperRuntime {
public:
    explicit GatedRuntime(std::shared_ptr<FakeWhisperRuntime> fake) : m_fake(std::move(fake)) {}
    std::promise<void> gate;
    std::unique_ptr<WhisperPipeline> createPipeline(const WhisperPipelineConfiguration& configuration) override {
        // Blocks the thread that loads. The load therefore has to run away from the test's thread,
        // which must stay free to open the gate.
        m_opened.wait();
        return m_fake->createPipeline(configuration);
    }

private:
    std::shared_ptr<FakeWhisperRuntime> m_fake;
    // Must stay below gate, since its initializer takes the future from that promise and members
    // are built in declaration order.
    std::shared_future<void> m_opened = gate.get_future().share();
};

TEST_F(WhisperEngineTest, aStopDuringTheLoadParksTheNewPipelineAndStartsNoLoop) {
    auto gated = std::make_shared<GatedRuntime>(runtime);
    auto engine = std::make_shared<WhisperEngine>(small, WhisperEngine::Environment{gated, loopClock, &slot});
    // The coroutine runs up to the blocked load and then hands control back, so the stop below
    // falls into the middle of the load.
    QCoro::Task<QString> starting = startOutcome(engine.get());
    engine->stop();
    gated->gate.set_value();
    // The start still reports success, and the finished pipeline goes to the slot for later use
    // instead of being thrown away.
    EXPECT_EQ(QCoro::waitFor(starting), "");
    EXPECT_TRUE(slot.holdsPipeline());
    feed16k(*engine, 9000);
    EXPECT_FALSE(loopStartsAPass());
    EXPECT_EQ(loopClock->pendingCount(), 0);
}

}  // namespace
