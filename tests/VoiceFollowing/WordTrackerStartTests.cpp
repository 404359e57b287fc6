// Choosing, starting and falling back between speech engines.
#include "TrackerFixture.h"

#include "VoiceFollowing/TrackingLog.h"

#include <QFile>

namespace {

const char* const kAppleHe = "Apple Speech (he-IL, on device)";
const char* const kAppleEn = "Apple Speech (en-US, on device)";

}  // namespace

// Hebrew puts the two large Whisper models before the system engine. Both are passed over with a
// log line, the system engine starts, and the candidates after it are not asked at all.
TEST_F(TrackerTest, hebrewStartLogsTheCandidatesAndAdoptsTheSystemEngine) {
    // A Whisper model counts only with its files and its prepared flag: neither, files only.
    engines->available = {Choice::whisperHebrew, Choice::whisperTurbo};
    engines->downloaded = {Choice::whisperTurbo};
    engines->prepared = {Choice::whisperHebrew};
    const auto apple = engines->add(Choice::apple, engine(kAppleHe));

    start(hebrewLines());

    // The ready time is 0.0 because the fake clock moves only when a test advances it.
    EXPECT_EQ(log, (QStringList{
                       u8("start: language he; trying ivrit-turbo, large-v3-turbo, apple, dictation, small"),
                       u8("  ivrit-turbo: not available here"),
                       u8("  large-v3-turbo: not available here"),
                       u8("  apple: starting Apple Speech (he-IL, on device)"),
                       u8("engine Apple Speech (he-IL, on device) ready in 0.0 s; 3 lines, 7 words"),
                   }));
    EXPECT_EQ(tracker->status(), Status::searching);
    EXPECT_TRUE(tracker->isRunning());
    // A fresh run counts as lost until a first word is placed, so the change to true is reported
    // right at the start.
    EXPECT_TRUE(tracker->isLost());
    EXPECT_EQ(tracker->language(), SpeechLanguage::hebrew);
    EXPECT_EQ(tracker->engineName(), u8(kAppleHe));
    EXPECT_EQ(tracker->engine(), apple);
    EXPECT_EQ(statuses, (QList<Status>{Status::loading, Status::searching}));
    EXPECT_EQ(lostChanges, QList<bool>{true});
    EXPECT_EQ(engines->made.size(), 1);  // nothing past the engine that started
    EXPECT_EQ(engines->made[0], std::make_pair(TrackingEngineChoice(Choice::apple), SpeechLanguage(SpeechLanguage::hebrew)));

    // The sink feeds the adopted engine.
    ASSERT_TRUE(voice->deliver(std::vector<float>(1024, 0.1f), 48000.0));
    // Samples and rate reach the engine as the voice delivered them; 48000 is not converted on the
    // way.
    EXPECT_EQ(apple->fedSamples.load(), 1024);
    EXPECT_EQ(apple->lastRate.load(), 48000.0);
}

TEST_F(TrackerTest, englishStartFallsPastAFailureAndClearsTheError) {
    const auto apple = engines->add(Choice::apple, engine(kAppleEn, FakeSpeechEngine::Start::fail,
                                                          failure(SpeechEngineError::wouldUseServer())));
    engines->available.insert(Choice::dictation);
    // Dictation is available in general but not for English, so it has to be passed over with the
    // same line as a missing engine.
    engines->dictationLanguages = QSet<SpeechLanguage>{SpeechLanguage::hebrew};  // no English dictation
    const auto whisper = engines->add(Choice::whisperHebrew, engine("ivrit-ai whisper large-v3-turbo (Hebrew)"));
    engines->downloaded = {Choice::whisperHebrew};
    engines->prepared = {Choice::whisperHebrew};

    start(englishLines());

    // The expected text is taken from the error itself, so the test checks that the description is
    // logged and not how it is worded.
    const QString server = SpeechEngineError::wouldUseServer().description();
    EXPECT_EQ(log, (QStringList{
                       u8("start: language en; trying apple, dictation, ivrit-turbo, large-v3-turbo, small"),
                       u8("  apple: starting Apple Speech (en-US, on device)"),
                       u8("  apple: failed: ") + server,
                       u8("  dictation: not available here"),
                       u8("  ivrit-turbo: starting ivrit-ai whisper large-v3-turbo (Hebrew)"),
                       u8("engine ivrit-ai whisper large-v3-turbo (Hebrew) ready in 0.0 s; 3 lines, 8 words"),
                   }));
    // A candidate whose start failed is stopped too, before the next one is tried.
    EXPECT_EQ(apple->stopCalls, 1);
    EXPECT_EQ(tracker->engine(), whisper);
    EXPECT_EQ(tracker->language(), SpeechLanguage::english);
    // The first failure was remembered while the search went on; a later success has to remove it.
    EXPECT_EQ(tracker->lastError(), std::nullopt);
    // The Hebrew model is made for an English script as well, and the factory is given the
    // script's language, not the model's.
    EXPECT_EQ(engines->made.last(), std::make_pair(TrackingEngineChoice(Choice::whisperHebrew), SpeechLanguage(SpeechLanguage::english)));
}

TEST_F(TrackerTest, preferredChoiceIsTriedFirst) {
    engines->add(Choice::dictation, engine("SpeechAnalyzer Dictation (he-IL)"));
    start(hebrewLines(), Choice::dictation);
    ASSERT_GE(log.size(), 2);
    // The preferred choice moves to the front and the others keep their order: without it the
    // Hebrew list has dictation in fourth place.
    EXPECT_EQ(log[0], u8("start: language he; trying dictation, ivrit-turbo, large-v3-turbo, apple, small"));
    EXPECT_EQ(log[1], u8("  dictation: starting SpeechAnalyzer Dictation (he-IL)"));
    EXPECT_TRUE(tracker->isRunning());
}

TEST_F(TrackerTest, noCandidateThatStartsLeavesTheTrackerUnavailable) {
    const auto apple = engines->add(Choice::apple, engine(kAppleHe, FakeSpeechEngine::Start::fail,
                                                          failure(SpeechEngineError::notAuthorized())));
    // Two kinds of error are used on purpose of coverage: a speech engine error is logged by its
    // description, a standard exception by its own message.
    const auto dictation = engines->add(Choice::dictation, engine("SpeechAnalyzer Dictation (he-IL)", FakeSpeechEngine::Start::fail,
                                                                  failure(std::runtime_error("format busy"))));
    start(hebrewLines());

    EXPECT_EQ(log, (QStringList{
                       u8("start: language he; trying ivrit-turbo, large-v3-turbo, apple, dictation, small"),
                       u8("  ivrit-turbo: not available here"),
                       u8("  large-v3-turbo: not available here"),
                       u8("  apple: starting Apple Speech (he-IL, on device)"),
                       u8("  apple: failed: ") + SpeechEngineError::notAuthorized().description(),
                       u8("  dictation: starting SpeechAnalyzer Dictation (he-IL)"),
                       u8("  dictation: failed: format busy"),
                       u8("  small: not available here"),
                       u8("no engine could start: format busy"),
                   }));
    EXPECT_EQ(tracker->status(), Status::unavailable);
    EXPECT_FALSE(tracker->isRunning());
    EXPECT_EQ(tracker->engine(), nullptr);
    // The last failure is the one kept, so "format busy" replaces the missing authorization. The
    // small model that isn't available afterwards doesn't count as a failure.
    EXPECT_EQ(tracker->lastError(), u8("format busy"));
    EXPECT_FALSE(voice->sink);
    EXPECT_EQ(apple->stopCalls, 1);
    EXPECT_EQ(dictation->stopCalls, 1);
    EXPECT_EQ(statuses, (QList<Status>{Status::loading, Status::unavailable}));
    // Nothing ran, so there was no place to lose and no lost change is reported.
    EXPECT_TRUE(lostChanges.isEmpty());

    // The next start finds nothing at all and reports the error it remembers.
    takeLog();
    // Both fake engines were used up by the first start, so here each candidate is merely
    // unavailable and no new error takes the place of the old one.
    start(hebrewLines());
    EXPECT_EQ(takeLog().last(), u8("no engine could start: format busy"));

    // Stopping writes no stop line and keeps the unavailable status.
    tracker->stop();
    EXPECT_TRUE(takeLog().isEmpty());
    // Stopping a run ends in off, but here nothing was running and the reason for the failure
    // stays visible.
    EXPECT_EQ(tracker->status(), Status::unavailable);
}

TEST_F(TrackerTest, nothingAvailableAtAllSaysSo) {
    start(englishLines());
    EXPECT_EQ(log.last(), u8("no engine could start: none available"));
    // One line for the start, five for the candidates and one for the result.
    EXPECT_EQ(log.size(), 7);
    EXPECT_EQ(tracker->status(), Status::unavailable);
}

// A timeout has to let the search go on while the hanging start is still open. When that start
// returns later it must not take the tracker back from the engine adopted in the meantime.
TEST_F(TrackerTest, aHangingStartTimesOutAndIsStoppedAgainWhenItReturnsLate) {
    tracker->setStartTimeout(0.5);
    const auto apple = engines->add(Choice::apple, engine(kAppleEn, FakeSpeechEngine::Start::wait));
    const auto dictation = engines->add(Choice::dictation, engine("SpeechAnalyzer Dictation (en-US)"));
    start(englishLines());

    EXPECT_EQ(tracker->status(), Status::loading);
    EXPECT_FALSE(voice->sink);  // nothing is fed while a start runs
    // The limit is 0.5: after 0.4 seconds nothing has changed, and the next 0.1 reaches it and
    // moves the search on.
    clock->advance(0.4);
    EXPECT_EQ(log.last(), u8("  apple: starting Apple Speech (en-US, on device)"));
    clock->advance(0.1);

    // The first two lines are the start and the first candidate. The ready time of 0.5 is counted
    // from the beginning of the whole start, so it includes the wait for the engine that timed
    // out, although dictation itself started at once.
    EXPECT_EQ(log.mid(2), (QStringList{
                              u8("  apple: failed: timed out"),
                              u8("  dictation: starting SpeechAnalyzer Dictation (en-US)"),
                              u8("engine SpeechAnalyzer Dictation (en-US) ready in 0.5 s; 3 lines, 8 words"),
                          }));
    EXPECT_EQ(apple->stopCalls, 1);
    EXPECT_EQ(tracker->engine(), dictation);
    EXPECT_EQ(tracker->lastError(), std::nullopt);

    // The hanging engine finally returns: it is stopped, and the running tracking is untouched.
    apple->finishStart();
    // The stop at the timeout came before the start had returned, so a second one is needed for
    // whatever the late start brought up.
    EXPECT_EQ(apple->stopCalls, 2);
    EXPECT_EQ(tracker->engine(), dictation);
    ASSERT_TRUE(voice->deliver(std::vector<float>(160, 0.f), 16000.0));
    EXPECT_EQ(dictation->fedSamples.load(), 160);
    EXPECT_EQ(apple->fedSamples.load(), 0);
    // Two lines before the timeout and three after it; the late return adds none.
    EXPECT_EQ(log.size(), 5);
}

TEST_F(TrackerTest, theDefaultLimitIsTwelveSeconds) {
    const auto apple = engines->add(Choice::apple, engine(kAppleEn, FakeSpeechEngine::Start::wait));
    start(englishLines());
    clock->advance(11.9);
    EXPECT_EQ(tracker->status(), Status::loading);
    clock->advance(0.1);
    // No other candidate is available here, so the timeout at 12 seconds leads straight to the end
    // of the search and becomes the remembered error.
    EXPECT_EQ(log.last(), u8("no engine could start: timed out"));
    EXPECT_EQ(tracker->lastError(), u8("timed out"));
    EXPECT_EQ(apple->stopCalls, 1);
    // The hanging start returns in the end; it is stopped again and nothing is left waiting.
    apple->finishStart();
    EXPECT_EQ(apple->stopCalls, 2);
}

TEST_F(TrackerTest, aStartThatTakesAWhileReportsItsTime) {
    const auto apple = engines->add(Choice::apple, engine(kAppleEn, FakeSpeechEngine::Start::wait));
    start(englishLines());
    clock->advance(2.5);
    // The sink is set when an engine is adopted and not when its start begins, so no sound goes to
    // an engine that isn't ready.
    EXPECT_FALSE(voice->sink);
    apple->finishStart();
    EXPECT_EQ(log.last(), u8("engine Apple Speech (en-US, on device) ready in 2.5 s; 3 lines, 8 words"));
    EXPECT_TRUE(voice->sink);
}

TEST_F(TrackerTest, stopWhileACandidateStartsSupersedesIt) {
    const auto apple = engines->add(Choice::apple, engine(kAppleEn, FakeSpeechEngine::Start::wait));
    start(englishLines());
    tracker->stop();
    // The stop takes effect at once and doesn't wait for the candidate whose start is still open.
    EXPECT_EQ(tracker->status(), Status::off);
    apple->finishStart();

    // The candidate starts successfully after the stop. The start notices that it no longer owns
    // the tracker, stops the engine and logs this instead of adopting it.
    EXPECT_EQ(log.last(), u8("  apple: superseded by a newer start, stopped"));
    EXPECT_EQ(apple->stopCalls, 1);
    EXPECT_EQ(tracker->status(), Status::off);
    EXPECT_FALSE(tracker->isRunning());
    EXPECT_EQ(tracker->engine(), nullptr);
    EXPECT_FALSE(voice->sink);
    // The late success must not add a searching status after off.
    EXPECT_EQ(statuses, (QList<Status>{Status::loading, Status::off}));
}

TEST_F(TrackerTest, aNewerStartOwnsTheTrackerWhateverTheOlderOneMeetsLater) {
    struct Case {
        const char* what;
        bool olderSucceeds;
        QStringList olderLines;  // what the older start still logs
    };
    // Both outcomes stop the older engine, but the log differs: a late success is noted as
    // superseded, a late failure leaves no line and no error.
    const Case cases[] = {
        {"older candidate starts late", true, {u8("  apple: superseded by a newer start, stopped")}},
        {"older candidate fails late", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own tracker, hiding the fixture's, so that update counts and engines
        // start from nothing. Its messages still go to the fixture's log, where takeLog finds
        // them.
        auto tracker = std::make_unique<WordTracker>(voice, engines, clock, [this](const QString& m) { log.append(m); });
        engines->engines.clear();
        // The factory hands out engines for the same choice in the order they were added: the
        // first start gets the one that hangs, the second the one that starts at once.
        const auto older = engines->add(Choice::apple, engine(kAppleEn, FakeSpeechEngine::Start::wait));
        const auto newer = engines->add(Choice::apple, engine(kAppleEn));
        tracker->start(englishLines(), {}, {0}, std::nullopt);
        tracker->start(englishLines(), {}, {0}, std::nullopt);
        ASSERT_EQ(tracker->engine(), newer);
        takeLog();

        older->finishStart(c.olderSucceeds ? std::exception_ptr() : failure(std::runtime_error("late failure")));
        EXPECT_EQ(takeLog(), c.olderLines);
        EXPECT_EQ(older->stopCalls, 1);
        EXPECT_EQ(tracker->engine(), newer);
        EXPECT_EQ(tracker->status(), Status::searching);
        EXPECT_EQ(tracker->lastError(), std::nullopt);
        EXPECT_TRUE(tracker->isRunning());
        ASSERT_TRUE(voice->deliver(std::vector<float>(10, 0.f), 16000.0));
        EXPECT_EQ(newer->fedSamples.load(), 10);
        EXPECT_EQ(older->fedSamples.load(), 0);

        // One listener only: one update is handled once.
        newer->send(u8(" Good morning"));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return tracker->updates() == 1; }, 2000));
        // One more round of events gives a second delivery the chance to arrive before the count
        // is checked again.
        QCoreApplication::processEvents();
        EXPECT_EQ(tracker->updates(), 1);
        takeLog();
        tracker.reset();
    }
}

TEST_F(TrackerTest, aStartOvertakenWhileMakingAnEngineEndsSilently) {
    engines->holdAvailability = true;
    start(englishLines());  // waits while asking whether apple is available
    // This applies to later questions. The first start goes on waiting at the gate until it is
    // opened below.
    engines->holdAvailability = false;
    const auto apple = engines->add(Choice::apple, engine(kAppleEn));
    start(englishLines());
    ASSERT_EQ(tracker->engine(), apple);
    takeLog();
    // This is the engine the older start would get if it went on after the gate opens, so its
    // start count shows whether it did.
    const auto spare = engines->add(Choice::apple, engine(kAppleEn));

    engines->availabilityGate.open();
    // No superseded line is expected, unlike in the test with a candidate already starting: here
    // no engine had been started that would need stopping.
    EXPECT_TRUE(takeLog().isEmpty());
    EXPECT_EQ(spare->startCalls, 0);
    EXPECT_EQ(tracker->engine(), apple);
    EXPECT_EQ(tracker->status(), Status::searching);
}

TEST_F(TrackerTest, aHandedInEngineIsAdoptedOnlyWhenItStarts) {
    struct Case {
        const char* what;
        bool fails;
        QStringList expectedLog;
        const char* adopted;
    };
    // The handed-in engine is tried before the search. If it starts, the start line is followed at
    // once by the ready line; if it fails, its failure is logged ahead of the start line and the
    // usual search follows.
    const Case cases[] = {
        {"starts", false,
         {u8("start: language en; trying apple, dictation, ivrit-turbo, large-v3-turbo, small"),
          u8("engine Handed ready in 0.0 s; 3 lines, 8 words")},
         "Handed"},
        {"fails", true,
         {u8("  Handed: failed: no microphone"),
          u8("start: language en; trying apple, dictation, ivrit-turbo, large-v3-turbo, small"),
          u8("  apple: starting Apple Speech (en-US, on device)"),
          u8("engine Apple Speech (en-US, on device) ready in 0.0 s; 3 lines, 8 words")},
         kAppleEn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tracker->stop();
        engines->engines.clear();
        // The system engine is put up in both rows, so the first one also shows that it is left
        // alone when the handed-in engine starts.
        engines->add(Choice::apple, engine(kAppleEn));
        takeLog();
        const auto handed = engine("Handed", c.fails ? FakeSpeechEngine::Start::fail : FakeSpeechEngine::Start::succeed,
                                   c.fails ? failure(std::runtime_error("no microphone")) : std::exception_ptr());
        start(englishLines(), std::nullopt, handed);
        EXPECT_EQ(takeLog(), c.expectedLog);
        EXPECT_EQ(tracker->engineName(), u8(c.adopted));
        EXPECT_EQ(handed->stopCalls, c.fails ? 1 : 0);
        EXPECT_TRUE(tracker->isRunning());
    }
}

TEST_F(TrackerTest, stopEndsTheRunAndCountsItsUpdates) {
    const auto apple = engines->add(Choice::apple, engine(kAppleEn));
    start(englishLines());
    say(*apple, u8(" Good"));
    say(*apple, u8(" Good morning"));
    statuses.clear();
    takeLog();

    tracker->stop();
    EXPECT_EQ(takeLog(), QStringList{u8("stop after 2 updates")});
    EXPECT_EQ(tracker->status(), Status::off);
    EXPECT_EQ(statuses, QList<Status>{Status::off});
    EXPECT_FALSE(tracker->isRunning());
    EXPECT_FALSE(tracker->isLost());
    EXPECT_EQ(tracker->position(), std::nullopt);
    // The count goes back to zero after the stop line has reported it.
    EXPECT_EQ(tracker->updates(), 0);
    EXPECT_EQ(apple->stopCalls, 1);
    EXPECT_FALSE(voice->sink);
    // Name and language outlive the run.
    EXPECT_EQ(tracker->engineName(), u8(kAppleEn));
    EXPECT_EQ(tracker->language(), SpeechLanguage::english);

    // A second stop finds no run to end and must stay silent.
    tracker->stop();
    EXPECT_TRUE(takeLog().isEmpty());
}

TEST(WordTrackerLog, messagesGoToTheTrackingLogByDefault) {
    auto engines = std::make_shared<FakeSpeechEngineFactory>();
    // No log function is passed, unlike in the tests above that collect messages in a list, so the
    // messages go to the tracking log file.
    WordTracker tracker(std::make_shared<FakeVoiceTap>(), engines, std::make_shared<FakeClock>());
    // Removing the file first makes sure that the line found below is from this tracker and not
    // left by an earlier run.
    QFile::remove(TrackingLog::fileURL());
    tracker.start(linesOf({u8("hello there")}), {}, {}, std::nullopt);
    // The line may reach the file after start() has returned, so the file is read again until it
    // is there. The line feed in the search text makes sure the whole line has been written.
    ASSERT_TRUE(TestSupport::waitUntil([] {
        QFile file(TrackingLog::fileURL());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("no engine could start: none available\n");
    }));
}
