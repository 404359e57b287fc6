// Following the reader: transcript updates, seeking, re-wrapping and the switch to Whisper.
#include "TrackerFixture.h"

#include "VoiceFollowing/TrackingLog.h"

namespace {

// One transcript update and what the tracker must show after it. The rows build on each other: the
// transcript, the clock and the position carry over from row to row, so changing one row can
// change what the later ones must expect.
struct Step {
    // An empty string sends the same transcript once more, which is an update but not newly heard
    // words.
    const char* said;  // appended to the growing transcript
    double after;      // seconds since the previous update
    bool voiceSpeaking;
    // Both count from zero, so {0, 4} is the fifth word of the first line.
    int line, inLine;  // expected position afterwards
    const char* suffix;  // of the log line: "", " moved" or " LOST"
    WordTracker::Status status;
    // Whether this update reports a place through the position and word callbacks; rows that leave
    // the reader where he was report nothing.
    bool positionCallback;
};

using S = WordTracker::Status;
const Step kSteps[] = {
    {"שלום לכולם", 0.5, true, 0, 1, " moved", S::following, true},
    {"וברוכים הבאים להרצאה", 0.5, true, 0, 4, " moved", S::following, true},
    {"אממ על בינה מלאכותית", 0.5, true, 1, 2, " moved", S::following, true},
    {"בעולם של היום", 0.5, true, 1, 5, " moved", S::following, true},
    {"נתחיל בסיפור קצר על פייתון", 0.5, true, 2, 4, " moved", S::following, true},
    // Skips a line.
    {"בשנת אלף תשע מאות שמונים וארבע המחשב", 0.5, true, 4, 2, " moved", S::following, true},
    {"האישי שינה את הדרך", 0.5, true, 5, 1, " moved", S::following, true},
    {"כלים כמו איי איי וגם צ׳אט", 0.5, true, 6, 4, " moved", S::following, true},
    {"עוזרים לנו לכתוב קוד", 0.5, true, 7, 3, " moved", S::following, true},
    {"מהר יותר בסוף ההרצאה", 0.5, true, 8, 1, " moved", S::following, true},
    // Goes back two sections.
    {"רגע רגע על בינה מלאכותית בעולם של", 0.5, true, 1, 4, " moved", S::following, true},
    {"היום", 0.3, true, 1, 5, " moved", S::following, true},
    // Talks off the script: lost after three seconds of it.
    {"אני לא זוכר", 0.7, true, 1, 5, "", S::following, false},
    {"רציתי להגיד משהו אחר", 2.0, true, 1, 5, "", S::following, false},
    {"משהו אחר לגמרי", 0.4, true, 1, 5, " LOST", S::searching, false},
    // A long silence: the same transcript again, nobody speaking.
    {"", 5.0, false, 1, 5, "", S::following, false},
};

}  // namespace

TEST_F(TrackerTest, scriptedSessionDrivesPositionStatusLossAndCallbacks) {
    const QStringList texts = lectureTexts();
    const auto lines = linesOf(texts);
    const auto apple = engines->add(Choice::apple, engine("Apple Speech (he-IL, on device)"));
    tracker->start(lines, {}, {0, 4, 8}, std::nullopt);
    ASSERT_TRUE(tracker->isRunning());
    const auto& wordPositions = tracker->aligner()->script().wordPositions;
    // The start has already logged lines and reported states, so the lists are emptied here and
    // hold nothing but what the updates cause.
    takeLog();
    statuses.clear();
    lostChanges.clear();

    QString transcript;
    int expectedPositionCalls = 0;
    int expectedHeard = 0;
    for (int i = 0; i < int(std::size(kSteps)); ++i) {
        const Step& step = kSteps[i];
        SCOPED_TRACE(step.said);
        clock->advance(step.after);
        voice->speaking = step.voiceSpeaking;
        if (*step.said) {
            // An engine sends its whole text so far and not just the new part, so the words are
            // appended and the full transcript goes out each time.
            transcript += QLatin1Char(' ') + u8(step.said);
            ++expectedHeard;
        }
        say(*apple, transcript);

        const WordTracker::Position expected{step.line, step.inLine};
        EXPECT_EQ(tracker->position(), expected);
        EXPECT_EQ(tracker->status(), step.status);
        EXPECT_EQ(wordsHeard, expectedHeard);
        if (step.positionCallback) ++expectedPositionCalls;
        // These two stop the test on a mismatch, since the calls to last() below need lists that
        // aren't empty.
        ASSERT_EQ(positions.size(), expectedPositionCalls);
        ASSERT_EQ(words.size(), expectedPositionCalls);
        // In a row without a callback the last reported place is from an earlier row, and it still
        // has to equal the current position.
        EXPECT_EQ(positions.last(), expected);
        // The word callback gives a running number over the whole script; wordPositions turns it
        // into line and word, which must agree with the position callback.
        EXPECT_EQ(wordPositions[words.last()], (WordPosition{step.line, step.inLine}));

        const QStringList logged = takeLog();
        ASSERT_EQ(logged.size(), 1);
        char gap[32];
        // The first update has no earlier one to measure from, so its gap is 0.00 although the
        // clock moved by 0.5.
        std::snprintf(gap, sizeof gap, "%.2f", i == 0 ? 0.0 : step.after);
        // New words count as speaking even if the voice flag is off. In the last row both are
        // missing, so speaking=0 is expected there.
        const bool speaking = step.voiceSpeaking || *step.said;
        // The log holds the number of words heard, not the words themselves. The word number is
        // the last one reported, so it stays the same while the reader is off the script.
        EXPECT_EQ(logged[0], QStringLiteral("update %1 (+%2 s) speaking=%3 heard [%4] -> word %5 line %6%7")
                                 .arg(i + 1)
                                 .arg(QString::fromLatin1(gap))
                                 .arg(speaking ? 1 : 0)
                                 .arg(TrackingLog::wordCount(transcript))
                                 .arg(words.last())
                                 .arg(step.line)
                                 .arg(u8(step.suffix)));
    }
    // Found at once, lost in the off-script talk, found again when the talk stopped.
    EXPECT_EQ(lostChanges, (QList<bool>{false, true, false}));
    // Sixteen updates give three entries, because a status is reported when it changes and not
    // with each update.
    EXPECT_EQ(statuses, (QList<Status>{Status::following, Status::searching, Status::following}));

    tracker->stop();
    EXPECT_EQ(takeLog(), QStringList{u8("stop after 16 updates")});

    // The next run measures its first gap from this run's last update and compares with its text.
    const auto next = engines->add(Choice::apple, engine("Apple Speech (he-IL, on device)"));
    tracker->start(lines, {}, {0, 4, 8}, std::nullopt);
    takeLog();
    // Stop and start don't reset the time of the last update, so the gap reads 2.00 here and not
    // 0.00 as in the first run.
    clock->advance(2.0);
    say(*next, u8(" שלום"));
    EXPECT_TRUE(takeLog()[0].startsWith(u8("update 1 (+2.00 s) speaking=1 ")));
    // The single word is much shorter than the text of the run before, yet it counts as newly
    // heard because it does not continue that text.
    EXPECT_EQ(wordsHeard, expectedHeard + 1);
}

TEST_F(TrackerTest, newWordsAndSpeakingFollowTheTranscriptAndTheVoice) {
    engines->add(Choice::apple, engine("Apple Speech (en-US, on device)"));
    start(englishLines());
    takeLog();

    struct Case {
        const char* text;
        double after;
        bool heard;
        int speaking;
    };
    // Silence is measured from the last new words and not from the last update: after "hello
    // world" the repeats come at 0.5, 1.375 and 1.5 seconds, and the last of these reaches the
    // limit. The steps are exact binary fractions, so the sum hits 1.5 without a rounding error.
    const Case cases[] = {
        {"hello", 0.0, true, 1},
        {"hello world", 0.5, true, 1},
        {"hello wor", 0.5, false, 1},        // first eight kept, shorter
        {"hello wor", 0.875, false, 1},      // 1.375 s since the last new words
        {"hello wor", 0.125, false, 0},      // 1.5 s: silence
        {"goodbye", 0.125, true, 1},         // shorter, but the start differs
        {"", 2.0, false, 0},                 // an empty text is still an update
    };
    int heard = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        clock->advance(c.after);
        // The text goes straight to the tracker without an engine, so one call is exactly one
        // update.
        tracker->handle(u8(c.text));
        if (c.heard) ++heard;
        EXPECT_EQ(wordsHeard, heard);
        const QStringList logged = takeLog();
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains(QStringLiteral("speaking=%1 ").arg(c.speaking))) << logged[0].toStdString();
    }
    // Updates without new words are counted too, so all seven rows add up here while wordsHeard
    // stays at three.
    EXPECT_EQ(tracker->updates(), int(std::size(cases)));

    // The voice's own speaking flag counts whatever the words did.
    voice->speaking = true;
    // Ten seconds are far past the 1.5 second limit, so speaking=1 can come from the voice flag
    // alone.
    clock->advance(10.0);
    tracker->handle(QString());
    EXPECT_TRUE(takeLog()[0].contains(QStringLiteral("speaking=1 ")));
}

// No start has run, so there is no script to place words in. The calls must return without
// counting, logging or reporting anything.
TEST_F(TrackerTest, withoutAnAlignerUpdatesAndSeeksAreIgnored) {
    tracker->handle(u8("hello"));
    tracker->seek(3);
    tracker->updateScript(englishLines(), {0});
    EXPECT_EQ(tracker->updates(), 0);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(wordsHeard, 0);
}

TEST_F(TrackerTest, seekPutsTheNextExpectedWordAtTheLine) {
    // Line 1 has no words; line 3 is the end line.
    const auto lines = linesOf({wordsText("w0 w1 w2"), QString(), wordsText("w3 w4")});
    engines->add(Choice::apple, engine("Apple Speech (he-IL, on device)"));
    start(lines);
    // The tracker hands out its engine as the base type. The cast is unchecked and relies on the
    // engine being the fake added above.
    say(*std::static_pointer_cast<FakeSpeechEngine>(tracker->engine()), wordsText(" w0 w1"));
    const auto positionBefore = tracker->position();
    const auto statusBefore = tracker->status();
    const int callsBefore = int(positions.size());
    takeLog();

    struct Case { int line; int cursor; };
    const Case cases[] = {
        {0, -1},  // word 0 next
        {1, 2},   // no words there: the first word of line 2 is next
        {2, 2},
        {3, 4},   // past the last word: the reader is at the end, not at the start
        {99, 4},
    };
    for (const auto& c : cases) {
        tracker->seek(c.line);
        EXPECT_EQ(tracker->aligner()->cursor(), c.cursor) << c.line;
    }
    // Seeking moves the aligner's cursor and nothing else. The published place, the status and the
    // log stay as they were until an update finds a word.
    EXPECT_EQ(tracker->position(), positionBefore);
    EXPECT_EQ(tracker->status(), statusBefore);
    EXPECT_EQ(int(positions.size()), callsBefore);
    EXPECT_TRUE(log.isEmpty());

    // After seeking to line 2, reading its first word is followed at once.
    tracker->seek(2);
    say(*std::static_pointer_cast<FakeSpeechEngine>(tracker->engine()), wordsText(" w0 w1 w3"));
    EXPECT_EQ(tracker->position(), (WordTracker::Position{2, 0}));
}

TEST_F(TrackerTest, updateScriptKeepsTheWordBeingRead) {
    const auto apple = engines->add(Choice::apple, engine("Apple Speech (he-IL, on device)"));
    start(linesOf({wordsText("w0 w1 w2 w3"), wordsText("w4 w5")}));

    // Nobody placed yet: nothing to publish.
    tracker->updateScript(linesOf({wordsText("w0 w1"), wordsText("w2 w3 w4"), wordsText("w5")}), {0});
    EXPECT_EQ(tracker->aligner()->cursor(), -1);
    EXPECT_TRUE(positions.isEmpty());

    say(*apple, wordsText(" w0 w1 w2 w3"));
    ASSERT_EQ(tracker->position(), (WordTracker::Position{1, 1}));
    positions.clear();
    words.clear();
    const auto status = tracker->status();
    takeLog();

    int positionSignals = 0;
    QObject::connect(tracker.get(), &WordTracker::positionChanged, [&] { ++positionSignals; });
    tracker->updateScript(linesOf({wordsText("w0 w1 w2 w3"), wordsText("w4 w5")}), {0});
    EXPECT_EQ(tracker->position(), (WordTracker::Position{0, 3}));
    EXPECT_EQ(positions, (QList<WordTracker::Position>{{0, 3}}));
    // The cursor points into the tokens, so the word number is read from the token and not taken
    // from the cursor itself.
    EXPECT_EQ(tracker->aligner()->script().tokens[tracker->aligner()->cursor()].word, 3);
    // The word being read is still number 3 and just its line has changed, so the position is
    // published but no word is.
    EXPECT_TRUE(words.isEmpty());
    EXPECT_EQ(tracker->status(), status);
    EXPECT_TRUE(log.isEmpty());

    // The same wrap again still publishes the place.
    tracker->updateScript(linesOf({wordsText("w0 w1 w2 w3"), wordsText("w4 w5")}), {0});
    EXPECT_EQ(positions.size(), 2);
    EXPECT_EQ(positionSignals, 2);

    // Lines without words leave the place as it was.
    tracker->updateScript(linesOf({QString()}), {});
    // Without words there is nothing to map the place to: the cursor goes back to -1, while the
    // last published position stays and is not sent again.
    EXPECT_EQ(tracker->position(), (WordTracker::Position{0, 3}));
    EXPECT_EQ(positions.size(), 2);
    EXPECT_EQ(tracker->aligner()->cursor(), -1);
}

// Sets up a run on the system engine first and a Whisper model afterwards. The order matters: for
// a Hebrew script the larger Whisper models come before the system engine, so one that was ready
// earlier would be taken by the start itself and there would be nothing to upgrade.
class UpgradeTest : public TrackerTest {
public:
    // A Hebrew tracking on the system engine, and a Whisper engine ready to be made.
    void runOnSystemEngine(const QList<FormattedLine>& lines) {
        apple = engines->add(Choice::apple, engine("Apple Speech (he-IL, on device)"));
        tracker->start(lines, {}, {0}, std::nullopt);
        ASSERT_TRUE(tracker->isRunning());
        takeLog();
        statuses.clear();
    }
    // Marks the model as both downloaded and prepared, as the tracker wants the two together. With
    // Start::wait the engine's start stays open until finishStart is called.
    std::shared_ptr<FakeSpeechEngine> putUpWhisper(Choice choice, FakeSpeechEngine::Start start = FakeSpeechEngine::Start::succeed) {
        auto whisper = engines->add(choice, engine("Whisper large-v3-turbo", start));
        whisper->whisper = true;
        engines->downloaded.insert(choice);
        engines->prepared.insert(choice);
        return whisper;
    }
    // This is also true when no engine runs, since null differs from apple, so the test that stops
    // the tracker compares engine() directly.
    bool switched() const { return tracker->engine() != apple; }

    std::shared_ptr<FakeSpeechEngine> apple;
};

TEST_F(UpgradeTest, switchesToTheReadyModelAndKeepsThePlace) {
    runOnSystemEngine(linesOf({wordsText("w0 w1 w2"), wordsText("w3 w4")}));
    say(*apple, wordsText(" w0 w1 w2"));
    const auto place = tracker->position();
    statuses.clear();
    takeLog();
    const auto whisper = putUpWhisper(Choice::whisperHebrew);

    tracker->upgradeEngine(Choice::whisperHebrew, std::nullopt);

    EXPECT_EQ(tracker->engine(), whisper);
    EXPECT_EQ(tracker->engineName(), u8("Whisper large-v3-turbo"));
    EXPECT_EQ(takeLog(), QStringList{u8("switched to Whisper large-v3-turbo")});
    EXPECT_EQ(statuses, QList<Status>{Status::following});  // told again, unchanged
    EXPECT_EQ(apple->stopCalls, 1);
    // After the switch the same sink has to feed the new engine: all 32 samples arrive there and
    // none at the old one.
    ASSERT_TRUE(voice->deliver(std::vector<float>(32, 0.f), 16000.0));
    EXPECT_EQ(whisper->fedSamples.load(), 32);
    EXPECT_EQ(apple->fedSamples.load(), 0);
    EXPECT_EQ(tracker->position(), place);
    // The count goes on from the system engine's single update, because a switch belongs to the
    // same run.
    EXPECT_EQ(tracker->updates(), 1);

    // The new engine's updates are followed from the same place.
    say(*whisper, wordsText("w2 w3"));
    EXPECT_EQ(tracker->position(), (WordTracker::Position{1, 0}));
    EXPECT_EQ(tracker->updates(), 2);
}

TEST_F(UpgradeTest, switchesOnlyToTheFirstPreparedModelInTheOrder) {
    struct Case {
        const char* what;
        std::optional<TrackingEngineChoice> preferred;
        QList<TrackingEngineChoice> alsoPrepared;
        TrackingEngineChoice ready;
        bool switches;
    };
    // The order is the preferred choice, then ivrit, turbo and small. Turbo wins in the first row
    // although small is preferred, because small isn't prepared; in the third row the prepared
    // ivrit model stands before it and the switch is left out.
    const Case cases[] = {
        {"turbo, small preferred, nothing better prepared", Choice::whisperSmall, {}, Choice::whisperTurbo, true},
        {"turbo, small preferred and prepared", Choice::whisperSmall, {Choice::whisperSmall}, Choice::whisperTurbo, false},
        {"turbo, small preferred, ivrit prepared", Choice::whisperSmall, {Choice::whisperHebrew}, Choice::whisperTurbo, false},
        {"ivrit, automatic", std::nullopt, {}, Choice::whisperHebrew, true},
        {"small, automatic, turbo prepared", std::nullopt, {Choice::whisperTurbo}, Choice::whisperSmall, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Engines and prepared flags left from the row before would change which model comes
        // first, so both are emptied.
        engines->engines.clear();
        engines->prepared.clear();
        // These models get the flag but no engine, so the start below still ends on the system
        // engine.
        for (const auto choice : c.alsoPrepared) engines->prepared.insert(choice);
        runOnSystemEngine(hebrewLines());
        putUpWhisper(c.ready);
        tracker->upgradeEngine(c.ready, c.preferred);
        EXPECT_EQ(switched(), c.switches);
    }
}

TEST_F(UpgradeTest, leavesTrackingAloneWhenItDoesNotApply) {
    // English script.
    apple = engines->add(Choice::apple, engine("Apple Speech (en-US, on device)"));
    tracker->start(englishLines(), {}, {0}, std::nullopt);
    putUpWhisper(Choice::whisperHebrew);
    tracker->upgradeEngine(Choice::whisperHebrew, std::nullopt);
    EXPECT_FALSE(switched());

    // Nothing running.
    tracker->stop();
    tracker->upgradeEngine(Choice::whisperHebrew, std::nullopt);
    EXPECT_EQ(tracker->engine(), nullptr);

    // A Whisper engine already runs.
    engines->engines.clear();
    // This time the Whisper engine is put up before the start, so the start itself picks it.
    const auto running = putUpWhisper(Choice::whisperHebrew);
    tracker->start(hebrewLines(), {}, {0}, std::nullopt);
    ASSERT_EQ(tracker->engine(), running);
    const auto another = putUpWhisper(Choice::whisperHebrew);
    tracker->upgradeEngine(Choice::whisperHebrew, std::nullopt);
    EXPECT_EQ(tracker->engine(), running);
    // The second engine was ready to be made, but with Whisper already running it must not even be
    // started.
    EXPECT_EQ(another->startCalls, 0);

    // The model's files are gone.
    engines->engines.clear();
    engines->prepared.clear();
    engines->downloaded.clear();
    runOnSystemEngine(hebrewLines());
    // Prepared and available, but not in the downloaded set: the flag alone must not lead to a
    // switch.
    engines->prepared.insert(Choice::whisperHebrew);
    engines->available.insert(Choice::whisperHebrew);
    tracker->upgradeEngine(Choice::whisperHebrew, std::nullopt);
    EXPECT_FALSE(switched());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(UpgradeTest, aFailingOrOvertakenSwitchChangesNothing) {
    struct Case {
        const char* what;
        // Runs while the new engine's start is still open, between upgradeEngine and finishStart.
        std::function<void(UpgradeTest&)> meanwhile;
        bool fails;
        bool runningAfter;
    };
    const Case cases[] = {
        {"the new engine fails", [](UpgradeTest&) {}, true, true},
        {"tracking stops meanwhile", [](UpgradeTest& t) { t.tracker->stop(); }, false, false},
        {"a newer start meanwhile", [](UpgradeTest& t) {
             t.apple = t.engines->add(Choice::apple, t.engine("Apple Speech (he-IL, on device)"));
             t.tracker->start(hebrewLines(), {}, {0}, std::nullopt);
         }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engines->engines.clear();
        runOnSystemEngine(hebrewLines());
        const auto whisper = putUpWhisper(Choice::whisperHebrew, FakeSpeechEngine::Start::wait);
        tracker->upgradeEngine(Choice::whisperHebrew, std::nullopt);
        ASSERT_EQ(whisper->startCalls, 1);
        c.meanwhile(*this);
        // Taken after the event in between, so it is the old engine in the first row, null after
        // the stop and the newer start's engine in the last.
        const auto engineBefore = tracker->engine();
        takeLog();
        statuses.clear();

        // An empty exception pointer lets the start succeed, so in the last two rows a working
        // engine arrives too late.
        whisper->finishStart(c.fails ? failure(std::runtime_error("no model")) : std::exception_ptr());
        EXPECT_EQ(tracker->engine(), engineBefore);
        EXPECT_EQ(tracker->isRunning(), c.runningAfter);
        // The unused engine is stopped whether its start failed or succeeded, or it would go on
        // running with nobody owning it.
        EXPECT_EQ(whisper->stopCalls, 1);
        EXPECT_TRUE(log.isEmpty());
        EXPECT_TRUE(statuses.isEmpty());
        if (c.runningAfter) {
            ASSERT_TRUE(voice->deliver(std::vector<float>(8, 0.f), 16000.0));
            EXPECT_EQ(whisper->fedSamples.load(), 0);
        } else {
            EXPECT_FALSE(voice->sink);
        }
        // Ends the run so that the next row begins from a stopped tracker, and the line this logs
        // is thrown away.
        tracker->stop();
        takeLog();
    }
}
