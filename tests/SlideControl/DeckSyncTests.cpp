// Deck synchronisation over fake PowerPoint and Keynote, fake running applications, a fake
// prompter made of the five callbacks and a fake clock: the mode table, notes once per deck,
// the echo of a move it made itself, the pace of the polls and their end, Google Slides, and
// the remote-log lines.

#include "FakeClock.h"
#include "FakeDeckSource.h"
#include "FakeRunningApplications.h"

#include "SlideControl/DeckSync.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Status = DeckSync::Status;

const QString kPowerPointID = QString::fromLatin1(DeckSync::kPowerPointIdentifier);
const QString kKeynoteID = QString::fromLatin1(DeckSync::kKeynoteIdentifier);
// The key ends in a slash, as the path of a package folder does, so the title tests also cover
// dropping that slash.
const QString kDeck = QStringLiteral("/Users/dana/Talks/Launch.key/");
const QString kDeckTitle = QStringLiteral("Launch.key");

// Writes the setting straight to QSettings, without telling DeckSync; a running loop picks it up
// at its next pass. Null removes the key, which stands for a mode never chosen.
void setMode(const char* raw) {
    if (raw) QSettings().setValue(QStringLiteral("deck.mode"), QString::fromLatin1(raw));
    else QSettings().remove(QStringLiteral("deck.mode"));
}

// The fakes outlive DeckSync: make() builds a new object on the same ones, so their counters,
// errors and front program carry over until a test resets them.
struct DeckSyncTest : ::testing::Test {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeRunningApplications> applications = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeDeckSource> powerPoint = std::make_shared<FakeDeckSource>(QStringLiteral("PowerPoint"), kPowerPointID);
    std::shared_ptr<FakeDeckSource> keynote = std::make_shared<FakeDeckSource>(QStringLiteral("Keynote"), kKeynoteID);
    QStringList log;
    std::unique_ptr<DeckSync> sync;

    // The prompter as the callbacks see it.
    bool visible = true;
    // Tests set it as the starting state, but showNotes below turns it on too. In automatic mode
    // that alters what the next deck does.
    bool slideMarkers = false;
    bool phone = false;
    QList<std::pair<QString, QStringList>> shownNotes;
    QList<int> jumps;

    void SetUp() override {
        // QSettings outlive a test, so a mode left behind would change the next one. It is cleared
        // on both sides.
        TestSupport::clearSettings();
        make();
    }
    void TearDown() override { TestSupport::clearSettings(); }

    void make(bool underTests = false) {
        // The old object goes first, so that two never listen to the same clock and applications
        // at once.
        sync.reset();
        DeckSync::Services services;
        services.clock = clock;
        services.applications = applications;
        services.powerPoint = powerPoint;
        services.keynote = keynote;
        services.log = [this](const QString& line) { log.append(line); };
        // Under a test runner DeckSync refuses to poll. This override switches polling on for all
        // tests but the one that checks the refusal.
        if (!underTests) services.underTests = [] { return false; };
        sync = std::make_unique<DeckSync>(services);
        sync->prompterVisible = [this] { return visible; };
        sync->scriptHasSlideMarkers = [this] { return slideMarkers; };
        sync->remoteConnected = [this] { return phone; };
        sync->showNotes = [this](const QString& deck, const QStringList& notes) {
            shownNotes.append({deck, notes});
            // What the prompter then shows has a slide on every section.
            slideMarkers = true;
        };
        sync->goToSlide = [this](int slide) {
            jumps.append(slide);
            return true;
        };
    }

    // Keynote in front, at `slide` of kDeck, polled once.
    void followKeynoteAt(int slide) {
        // The deck is set before the activation, because the activation starts the loop and its
        // first poll reads whatever the fake shows then.
        keynote->show(kDeck, slide);
        keynote->notesList = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
        applications->activate(kKeynoteID);
        // Advancing by 0 runs what is already due: the first poll, with its notes and its jump.
        clock->advance(0);
    }
    // Lets the next poll come, at the given pace.
    void nextPoll(double seconds = DeckSync::kFastPollSeconds) { clock->advance(seconds); }

    // Hands the message straight to the Google Slides part. It is acted on within the call, so no
    // clock step is needed.
    void googleState(const char* json) {
        sync->googleSlides().handleMessage(QJsonDocument::fromJson(json).object());
    }
};

}  // namespace

// --- modes ---

TEST_F(DeckSyncTest, theModeDecidesBetweenNotesAndMovingWithinTheText) {
    struct Case {
        const char* mode;  // null: not set
        bool scriptHasSlideMarkers;
        bool showsNotes;
    };
    // Only automatic looks at the markers: the deck's notes are shown if the text has no slides of
    // its own. "Automatic" is written with a capital and is therefore unknown; with markers
    // present it loads nothing, which tells the fallback to automatic from one to deckNotes.
    const Case cases[] = {
        {"deckNotes", false, true}, {"deckNotes", true, true},
        {"automatic", false, true}, {"automatic", true, false},
        {nullptr, false, true},     {"Automatic", true, false},  // anything else is automatic
        {"linkedScript", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "(absent)") + (c.scriptHasSlideMarkers ? ", markers" : ""));
        setMode(c.mode);
        make();
        slideMarkers = c.scriptHasSlideMarkers;
        shownNotes.clear();
        jumps.clear();
        // The fake source is shared by all cases, so its count must start again for each.
        keynote->notesLoads = 0;

        followKeynoteAt(1);
        keynote->show(kDeck, 2);
        nextPoll();
        keynote->show(kDeck, 3);
        nextPoll();

        // The prompter follows the slides in every mode of the table; the mode only decides about
        // the notes.
        EXPECT_EQ(jumps, QList<int>({1, 2, 3}));
        // One load for three polls: later slides of the same deck only move the prompter.
        EXPECT_EQ(keynote->notesLoads, c.showsNotes ? 1 : 0);
        ASSERT_EQ(shownNotes.size(), c.showsNotes ? 1 : 0);
        if (c.showsNotes) {
            EXPECT_EQ(shownNotes[0].first, kDeckTitle) << "the deck's title is the last part of its key";
            EXPECT_EQ(shownNotes[0].second, QStringList({"one", "two", "three"}));
            EXPECT_EQ(sync->showingNotesOf(), kDeck);
        } else {
            EXPECT_EQ(sync->showingNotesOf(), std::nullopt);
        }
        // The total of 12 comes from the snapshot and not from the three notes.
        EXPECT_EQ(sync->status(), Status::following(QStringLiteral("Keynote"), kDeckTitle, 3, 12));
    }
}

TEST_F(DeckSyncTest, linkedScriptForgetsTheDeckShownAndAnotherDeckBringsItsOwnNotes) {
    setMode("deckNotes");
    followKeynoteAt(1);
    ASSERT_EQ(shownNotes.size(), 1);

    // No make() here: the change has to reach the loop that is already running.
    setMode("linkedScript");
    keynote->show(kDeck, 2);
    nextPoll();
    EXPECT_EQ(sync->showingNotesOf(), std::nullopt);
    EXPECT_EQ(jumps, QList<int>({1, 2}));

    setMode("automatic");
    // Showing the first notes turned the markers on. Left on, automatic mode would keep to the
    // text and load nothing.
    slideMarkers = false;
    // The slide stays at 2, so the deck key alone makes this a change.
    keynote->show(QStringLiteral("/Users/dana/Other.key"), 2);
    nextPoll();
    ASSERT_EQ(shownNotes.size(), 2) << "a new deck key loads its notes";
    EXPECT_EQ(shownNotes[1].first, QStringLiteral("Other.key"));
    EXPECT_EQ(keynote->notesLoads, 2);
}

TEST_F(DeckSyncTest, modeOffStopsEverything) {
    followKeynoteAt(1);
    ASSERT_TRUE(sync->isPolling());
    setMode("off");
    keynote->show(kDeck, 2);
    nextPoll();
    EXPECT_FALSE(sync->isPolling()) << "the loop ends at its next pass";
    // The mode is checked before the program is asked, so slide 2 is never read.
    EXPECT_EQ(keynote->snapshots, 1);
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_EQ(sync->status(), Status::idle());

    sync->start();
    clock->advance(5);
    EXPECT_EQ(keynote->snapshots, 1) << "start does nothing";

    sync->textReachedSlide(5);
    EXPECT_TRUE(keynote->moves.isEmpty());
    // The first poll already showed notes and jumped, so the checks below compare with these sizes
    // and not with zero.
    const auto notesBefore = shownNotes.size();
    const auto jumpsBefore = jumps.size();
    googleState(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":1,"notes":"hi"})");
    EXPECT_EQ(sync->status(), Status::idle()) << "Google Slides changes leave the status";
    EXPECT_EQ(shownNotes.size(), notesBefore);
    EXPECT_EQ(jumps.size(), jumpsBefore);
}

// --- pace and end of polling ---

TEST_F(DeckSyncTest, pollsQuicklyWhileTheProgramIsInFrontOrPlaysAndSlowlyForAPhone) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        FakeDeckSource* polled;
        std::optional<double> pace;  // none: no polling at all
    };
    // A program in front is polled quickly. In the background it is polled only for a connected
    // phone, and then slowly unless it is playing. Launching is no activation, so the phone cases
    // call start() themselves.
    const Case cases[] = {
        {"Keynote in front of a running PowerPoint",
         [&] {
             applications->launch(kPowerPointID);
             keynote->show(kDeck, 1);
             applications->activate(kKeynoteID);
         },
         keynote.get(), DeckSync::kFastPollSeconds},
        {"PowerPoint in front",
         [&] {
             powerPoint->show(QStringLiteral("Q3.pptx"), 1);
             applications->activate(kPowerPointID);
         },
         powerPoint.get(), DeckSync::kFastPollSeconds},
        {"a phone and Keynote in the background",
         [&] {
             phone = true;
             keynote->show(kDeck, 1);
             applications->launch(kKeynoteID);
             sync->start();
         },
         keynote.get(), DeckSync::kSlowPollSeconds},
        {"a phone and Keynote playing in the background",
         [&] {
             phone = true;
             keynote->show(kDeck, 1, 12, true);
             applications->launch(kKeynoteID);
             sync->start();
         },
         keynote.get(), DeckSync::kFastPollSeconds},
        {"both running, neither in front, no phone",
         [&] {
             applications->launch(kPowerPointID);
             applications->launch(kKeynoteID);
             applications->activate(QStringLiteral("org.mozilla.firefox"));
         },
         nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fakes are shared, so programs left from the case before would decide what this one
        // polls.
        applications->running.clear();
        applications->front.reset();
        phone = false;
        powerPoint->snapshots = keynote->snapshots = 0;
        make();
        c.arrange();
        clock->advance(0);
        if (!c.pace) {
            EXPECT_EQ(powerPoint->snapshots + keynote->snapshots, 0);
            EXPECT_FALSE(sync->isPolling());
            EXPECT_EQ(sync->status(), Status::idle());
            continue;
        }
        FakeDeckSource* other = c.polled == keynote.get() ? powerPoint.get() : keynote.get();
        EXPECT_EQ(c.polled->snapshots, 1) << "the first poll comes at once";
        // Stops just short of the interval, so a loop that polls too early is caught; the next
        // 0.01 completes it.
        clock->advance(*c.pace - 0.01);
        EXPECT_EQ(c.polled->snapshots, 1);
        clock->advance(0.01);
        EXPECT_EQ(c.polled->snapshots, 2);
        // Three more intervals in one step: each pass must schedule the next while the clock
        // advances, which gives 2 + 3 = 5.
        clock->advance(*c.pace * 3);
        EXPECT_EQ(c.polled->snapshots, 5);
        EXPECT_EQ(other->snapshots, 0);
    }
}

TEST_F(DeckSyncTest, pollingEndsWhenNothingQualifiesAndAnActivationStartsItAgain) {
    followKeynoteAt(4);
    ASSERT_EQ(sync->status(), Status::following(QStringLiteral("Keynote"), kDeckTitle, 4, 12));

    applications->activate(QStringLiteral("org.mozilla.firefox"));  // starts nothing new: it runs
    nextPoll();
    EXPECT_FALSE(sync->isPolling());
    EXPECT_EQ(sync->status(), Status::idle());
    EXPECT_EQ(clock->pendingCount(), 0) << "no pass is left waiting";
    // Whether a program qualifies is decided before it is asked, so the closing pass takes no
    // snapshot.
    EXPECT_EQ(keynote->snapshots, 1);
    EXPECT_EQ(sync->lastSnapshot()->currentSlide, 4) << "the last snapshot is kept";

    keynote->show(kDeck, 5);
    applications->activate(kKeynoteID);
    clock->advance(0);
    EXPECT_TRUE(sync->isPolling());
    EXPECT_EQ(keynote->snapshots, 2);
    // Slide 5 differs from the kept snapshot at 4, so the restarted loop treats it as a change and
    // moves the prompter.
    EXPECT_EQ(jumps, QList<int>({4, 5}));
}

TEST_F(DeckSyncTest, aRunningLoopEndsWithItsObject) {
    followKeynoteAt(1);
    // A loop at rest has exactly one pass waiting on the clock; destroying the object must take
    // that one away.
    ASSERT_EQ(clock->pendingCount(), 1);
    sync.reset();
    EXPECT_EQ(clock->pendingCount(), 0);
    clock->advance(5);
    EXPECT_EQ(keynote->snapshots, 1);
    // A listener left behind would call into the destroyed object here.
    applications->activate(kKeynoteID);  // nobody listens any more
}

TEST_F(DeckSyncTest, underTheTestRunnerStartNeverPolls) {
    // Leaves underTests unset, so DeckSync uses its own way to tell that a test runner is at work.
    make(/*underTests=*/true);
    keynote->show(kDeck, 1);
    applications->activate(kKeynoteID);
    sync->start();
    clock->advance(5);
    EXPECT_FALSE(sync->isPolling());
    EXPECT_EQ(keynote->snapshots, 0);
}

// --- what a poll does ---

TEST_F(DeckSyncTest, aSnapshotWithoutCurrentSlideNeverMovesThePrompter) {
    keynote->show(kDeck, std::nullopt);
    applications->activate(kKeynoteID);
    clock->advance(0);
    // The status still names the deck and its total. Only the reaction is left out, so no notes
    // are loaded and no latency is measured.
    EXPECT_EQ(sync->status(), Status::following(QStringLiteral("Keynote"), kDeckTitle, std::nullopt, 12));
    EXPECT_TRUE(jumps.isEmpty());
    EXPECT_TRUE(shownNotes.isEmpty());
    EXPECT_EQ(sync->lastLatency(), std::nullopt);
}

TEST_F(DeckSyncTest, aChangeSeenWhileThePrompterIsHiddenIsNotActedOnLater) {
    followKeynoteAt(3);
    visible = false;
    keynote->show(kDeck, 4);
    nextPoll();
    // The hidden prompter does not stop the status or the stored snapshot. That is why the next
    // poll compares 4 with 4 and finds no change.
    EXPECT_EQ(sync->status().slide, 4);
    visible = true;
    nextPoll();
    EXPECT_EQ(jumps, QList<int>({3})) << "showing the prompter later does not move it";
    keynote->show(kDeck, 5);
    nextPoll();
    EXPECT_EQ(jumps, QList<int>({3, 5}));
}

TEST_F(DeckSyncTest, latencyRunsFromThePollToTheEndOfItsReaction) {
    // Moves the clock in the middle of the reaction. The poll starts at 0 and its reaction ends at
    // 0.25, which is the latency expected below.
    keynote->whileLoadingNotes = [this] { clock->advance(0.25); };
    followKeynoteAt(1);
    ASSERT_TRUE(sync->lastLatency());
    EXPECT_DOUBLE_EQ(*sync->lastLatency(), 0.25);
    keynote->whileLoadingNotes = nullptr;
    // A poll without a change has no reaction to time and must leave the last value alone.
    nextPoll();  // unchanged
    EXPECT_DOUBLE_EQ(*sync->lastLatency(), 0.25);
}

TEST_F(DeckSyncTest, aFailedPollSetsTheStatusByItsError) {
    struct Case {
        std::variant<DeckError, std::runtime_error> failure;
        Status expected;
    };
    // A refusal and a script error reach the user with their app or text. A program that is gone
    // or has no deck open is ordinary and reads as idle.
    const Case cases[] = {
        {DeckError::notPermitted(QStringLiteral("PowerPoint")), Status::notPermitted(QStringLiteral("PowerPoint"))},
        {DeckError::script(QStringLiteral("Keynote got an error (-1708)")), Status::error(QStringLiteral("Keynote got an error (-1708)"))},
        {DeckError::notRunning(), Status::idle()},
        {DeckError::noPresentation(), Status::idle()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::get<DeckError>(c.failure).logText().toStdString());
        make();
        applications->running.clear();
        followKeynoteAt(2);
        const std::optional<DeckSnapshot> before = sync->lastSnapshot();
        // Set only after a good poll, so there is a snapshot that the failing one could wrongly
        // replace.
        keynote->nextSnapshot = std::get<DeckError>(c.failure);
        nextPoll();
        EXPECT_EQ(sync->status(), c.expected);
        EXPECT_EQ(sync->lastSnapshot(), before) << "a failed poll keeps the last snapshot";
        EXPECT_TRUE(sync->isPolling()) << "the loop goes on";
        EXPECT_TRUE(log.isEmpty()) << "nothing is logged for a poll";
    }
}

TEST_F(DeckSyncTest, aRefusalOutlivesTheLoopUntilAPollSucceeds) {
    // Set before the activation, so that the very first poll is refused.
    keynote->nextSnapshot = DeckError::notPermitted(QStringLiteral("Keynote"));
    applications->activate(kKeynoteID);
    clock->advance(0);
    applications->activate(QStringLiteral("org.mozilla.firefox"));
    nextPoll();
    EXPECT_FALSE(sync->isPolling());
    // The end of a loop turns a followed deck into idle, but not a refusal: the user still has to
    // see that permission is missing.
    EXPECT_EQ(sync->status(), Status::notPermitted(QStringLiteral("Keynote")));

    // Gives the fake a readable deck again. The activation only starts the loop; it is the
    // successful poll that clears the refusal.
    keynote->show(kDeck, 1);
    applications->activate(kKeynoteID);
    clock->advance(0);
    EXPECT_EQ(sync->status().kind, Status::Kind::following);
}

TEST_F(DeckSyncTest, notesThatFailToLoadAreTriedAgainOnlyAtTheNextChange) {
    keynote->notesError = DeckError::script(QStringLiteral("timed out (-1712)"));
    followKeynoteAt(1);
    EXPECT_EQ(sync->status(), Status::error(QStringLiteral("timed out (-1712)")));
    EXPECT_EQ(sync->lastSnapshot()->currentSlide, 1) << "the snapshot was taken before the notes";
    EXPECT_EQ(sync->showingNotesOf(), std::nullopt);
    // The reaction broke off at the notes, before the jump, so there is neither a latency nor a
    // move.
    EXPECT_EQ(sync->lastLatency(), std::nullopt);
    EXPECT_TRUE(jumps.isEmpty());

    keynote->notesError.reset();
    nextPoll();
    // The count includes the failed load. The notes would load now, but slide 1 equals the stored
    // snapshot, so nobody asks for them.
    EXPECT_EQ(keynote->notesLoads, 1) << "the same slide is no change";
    keynote->show(kDeck, 2);
    nextPoll();
    EXPECT_EQ(keynote->notesLoads, 2);
    EXPECT_EQ(shownNotes.size(), 1);
    // Slide 1 is missing because its reaction failed and is not made up for later.
    EXPECT_EQ(jumps, QList<int>({2}));
}

// --- the text moves the deck ---

TEST_F(DeckSyncTest, theDeckFollowsTheTextAndItsEchoDoesNotMoveThePrompterBack) {
    followKeynoteAt(4);
    ASSERT_EQ(jumps, QList<int>({4}));

    sync->textReachedSlide(5);
    EXPECT_EQ(keynote->moves, QList<int>({5}));
    EXPECT_EQ(log, QStringList({"slide 5 in Keynote: the text reached it"}));
    // The requested slide is remembered until a poll sees it. Meanwhile it blocks a second request
    // and marks the coming change as the deck's echo.
    EXPECT_EQ(sync->slideFromText(), 5);
    sync->textReachedSlide(5);
    EXPECT_EQ(keynote->moves, QList<int>({5})) << "a second request for the same slide is ignored";

    keynote->show(kDeck, 5);
    nextPoll();
    EXPECT_EQ(jumps, QList<int>({4})) << "the poll that sees slide 5 does not move the prompter";
    EXPECT_EQ(keynote->notesLoads, 1);
    // The echo uses up the memory, so the next change made by hand counts again.
    EXPECT_EQ(sync->slideFromText(), std::nullopt);
    EXPECT_EQ(sync->status().slide, 5);

    // The memory is empty now; this time the last snapshot, already at 5, stops the request.
    sync->textReachedSlide(5);
    EXPECT_EQ(keynote->moves, QList<int>({5})) << "the deck already shows 5: nothing is sent";

    keynote->show(kDeck, 6);  // the presenter moves on by hand
    nextPoll();
    EXPECT_EQ(jumps, QList<int>({4, 6}));
}

TEST_F(DeckSyncTest, aMoveInAnotherDeckIsNoEcho) {
    followKeynoteAt(4);
    sync->textReachedSlide(5);
    // Same slide number but another key. The expected echo belongs to the first deck, so this one
    // moves the prompter and the memory of 5 stays.
    keynote->show(QStringLiteral("/Users/dana/Other.key"), 5);
    nextPoll();
    EXPECT_EQ(jumps.last(), 5) << "another deck at that slide is a change";
    EXPECT_EQ(sync->slideFromText(), 5);
}

TEST_F(DeckSyncTest, aFailedMoveIsLoggedAndForgotten) {
    struct Case {
        DeckError error;
        QString logged;
        bool refusal;
    };
    // The expected lines fix the log format: straight quotes inside a script error are escaped and
    // the curly apostrophe is left as it is. Only the refusal may change the status.
    const Case cases[] = {
        {DeckError::notRunning(), QStringLiteral("slide 5 in Keynote failed: notRunning"), false},
        {DeckError::noPresentation(), QStringLiteral("slide 5 in Keynote failed: noPresentation"), false},
        {DeckError::script(QStringLiteral("Can’t set \"current slide\" (-10006)")),
         QStringLiteral("slide 5 in Keynote failed: script(\"Can’t set \\\"current slide\\\" (-10006)\")"), false},
        {DeckError::notPermitted(QStringLiteral("Keynote")),
         QStringLiteral("slide 5 in Keynote failed: notPermitted(app: \"Keynote\")"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged.toStdString());
        make();
        log.clear();
        followKeynoteAt(4);
        const Status before = sync->status();
        keynote->moveError = c.error;
        sync->textReachedSlide(5);
        // The fake is shared, so the error must not reach the next case.
        keynote->moveError.reset();
        EXPECT_EQ(log, QStringList({c.logged}));
        // After a failed move no echo will come. A remembered 5 would swallow the presenter's own
        // move to that slide.
        EXPECT_EQ(sync->slideFromText(), std::nullopt);
        EXPECT_EQ(sync->status(), c.refusal ? Status::notPermitted(QStringLiteral("Keynote")) : before);
    }
}

// --- stepping ---

TEST_F(DeckSyncTest, stepsGoToTheProgramFollowedAndAreLogged) {
    // Nothing runs: only the log line, also while Google Slides is followed.
    googleState(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":1,"notes":"hi"})");
    sync->step(true);
    sync->step(false);
    // Leaves no line in the log, unlike the two steps: a text moving on with no deck around is
    // nothing to report.
    sync->textReachedSlide(3);
    EXPECT_EQ(log, QStringList({"slide next: no PowerPoint or Keynote running",
                                "slide previous: no PowerPoint or Keynote running"}));

    // Both run in the background; the status names Keynote, so Keynote steps.
    log.clear();
    make();
    applications->launch(kPowerPointID);
    // The poll makes the status name Keynote, which is what the step below goes by.
    followKeynoteAt(2);
    applications->activate(QStringLiteral("org.mozilla.firefox"));
    // Neither program is in front and no phone is connected, so the choice really comes from the
    // status.
    ASSERT_EQ(sync->activeSource(), nullptr);
    sync->step(true);
    EXPECT_EQ(keynote->steps, QList<bool>({true}));
    EXPECT_EQ(log, QStringList({"slide next in Keynote: ok"}));

    // Without a status to go by, the first running program steps.
    log.clear();
    // A new object starts without a followed deck. Both programs still run, and PowerPoint comes
    // first.
    make();
    sync->step(false);
    EXPECT_EQ(powerPoint->steps, QList<bool>({false}));
    EXPECT_EQ(log, QStringList({"slide previous in PowerPoint: ok"}));

    powerPoint->moveError = DeckError::notPermitted(QStringLiteral("PowerPoint"));
    sync->step(true);
    EXPECT_EQ(log.last(), QStringLiteral("slide next in PowerPoint failed: notPermitted(app: \"PowerPoint\")"));
    // A refused step reaches the status as a refused poll does, without waiting for the loop.
    EXPECT_EQ(sync->status(), Status::notPermitted(QStringLiteral("PowerPoint")));
}

TEST_F(DeckSyncTest, aSuccessfulStepStartsPollingAndAFailedOneDoesNot) {
    phone = true;  // a phone makes a background program worth polling
    // Launched but not activated, so only the step itself can start the loop.
    applications->launch(kKeynoteID);
    keynote->show(kDeck, 1);
    keynote->moveError = DeckError::script(QStringLiteral("no"));
    sync->step(true);
    // Gives a loop started by mistake the chance to show itself before the checks.
    clock->advance(0);
    EXPECT_FALSE(sync->isPolling());
    EXPECT_EQ(keynote->snapshots, 0);

    keynote->moveError.reset();
    sync->step(true);
    clock->advance(0);
    EXPECT_TRUE(sync->isPolling());
    EXPECT_EQ(keynote->snapshots, 1);
}

// --- Google Slides ---

TEST_F(DeckSyncTest, googleSlidesShowsItsNotesUnderItsOwnKeyAndLaterSlidesMoveThePrompter) {
    googleState(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":1,"notes":"Hello"})");
    EXPECT_EQ(sync->status(), Status::following(QStringLiteral("Google Slides"), QStringLiteral("Pitch"), 1, 1));
    ASSERT_EQ(shownNotes.size(), 1);
    // The key is the presentation id behind "gslides:", so it cannot be mistaken for a file path.
    EXPECT_EQ(shownNotes[0], std::make_pair(QStringLiteral("gslides:g1"), QStringList({"Hello"})));
    EXPECT_EQ(sync->showingNotesOf(), QStringLiteral("gslides:g1"));
    EXPECT_EQ(jumps, QList<int>({1}));

    // The browser reports the notes of each slide when it reaches it: the grown notes are shown.
    googleState(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":2,"notes":"Second"})");
    ASSERT_EQ(shownNotes.size(), 2);
    // Notes are gathered slide by slide, so the list is shown again as a whole when it grows:
    // first one entry, then two.
    EXPECT_EQ(shownNotes[1].second, QStringList({"Hello", "Second"}));
    EXPECT_EQ(jumps, QList<int>({1, 2}));

    // Back to a slide whose notes are known: only a move.
    googleState(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":1})");
    // The message carries no notes, and those known for slide 1 are kept, so the list has not
    // changed.
    EXPECT_EQ(shownNotes.size(), 2);
    EXPECT_EQ(jumps, QList<int>({1, 2, 1}));
    // Snapshot and latency belong to the polled programs; messages from the browser leave both
    // empty.
    EXPECT_EQ(sync->lastSnapshot(), std::nullopt);
    EXPECT_EQ(sync->lastLatency(), std::nullopt);

    // The end of a poll loop leaves Google Slides followed.
    sync->start();
    // Nothing qualifies, so the loop ends at once. That end resets the status only when a polled
    // program was followed.
    clock->advance(0);
    EXPECT_EQ(sync->status().app, QStringLiteral("Google Slides"));
}

TEST_F(DeckSyncTest, googleSlidesWithAHiddenPrompterOrNoSlideOnlyUpdatesTheStatus) {
    visible = false;
    googleState(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":3,"notes":"Three"})");
    EXPECT_EQ(sync->status(), Status::following(QStringLiteral("Google Slides"), QStringLiteral("Pitch"), 3, 1));
    // Showing the prompter again does not bring back slide 3, and the next message names no slide,
    // so there is nothing to move to.
    visible = true;
    googleState(R"({"type":"state","presentationId":"g1","title":"Pitch"})");
    EXPECT_EQ(sync->status(), Status::following(QStringLiteral("Google Slides"), QStringLiteral("Pitch"), std::nullopt, 1));
    EXPECT_TRUE(shownNotes.isEmpty());
    EXPECT_TRUE(jumps.isEmpty());

    // In this mode Google Slides behaves like the other programs: no notes, but the prompter still
    // moves.
    setMode("linkedScript");
    googleState(R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":2})");
    EXPECT_TRUE(shownNotes.isEmpty());
    EXPECT_EQ(jumps, QList<int>({2}));
}

TEST(DeckSyncNames, theDeckTitleIsTheLastPartOfItsKey) {
    // One trailing slash is dropped before the last part is taken. Colons do not separate, so a
    // key without slashes stays whole, and "/" gives itself rather than an empty title.
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/dana/Launch.key/", "Launch.key"}, {"/Users/dana/Q3.pptx", "Q3.pptx"},
        {"Q3.pptx", "Q3.pptx"}, {"gslides:1AbC", "gslides:1AbC"}, {"Macintosh HD:Talks:Q3", "Macintosh HD:Talks:Q3"},
        {"/", "/"},
    };
    for (const auto& [key, title] : cases)
        EXPECT_EQ(DeckSync::lastPathComponent(QString::fromUtf8(key)), QString::fromUtf8(title)) << key;
}
