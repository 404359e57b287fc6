/*
 * Sends remote commands to a CommandRouter and reads their effect from the engine, the prompter,
 * the library and the router's RemoteState snapshot. The fixture builds an AppModel over a
 * recording script store and fake services: start or showOne creates it, and only then can the
 * accessors be used. Cue and line moves are checked on the engine's target, the place the text is
 * heading for. The router also carries state from one command to the next, namely the steps taken
 * by a slow hold and the script last handed to the phone, so several tests depend on the order of
 * their calls.
 */
#include "App/AppModel.h"
#include "App/CommandRouter.h"
#include "AppTestServices.h"
#include "RecordingScriptStore.h"

#include "Platform/Localization.h"
#include "Prompter/LineLayout.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TestSupport;

namespace {

using Motion = RemoteState::Motion;

// One one-word paragraph per line: "w0" … "w<count - 1>", so line i reads "wi".
QString numberedBody(int count, const QString& prefix = QStringLiteral("w")) {
    // A count of 0 leaves the list empty and the body an empty string, which the test of editing
    // the shown script uses. There is no newline after the last paragraph, so a count of 20 gives
    // exactly 20 text lines.
    QStringList paragraphs;
    for (int i = 0; i < count; ++i) paragraphs.append(prefix + QString::number(i));
    return paragraphs.join(QLatin1Char('\n'));
}

// Members are destroyed in reverse order, so app goes before the fakes and the store it was built
// over; keep it declared last. It is null until start runs.
struct CommandRouterTest : ::testing::Test {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    AppTestServices fakes;
    std::unique_ptr<AppModel> app;

    void SetUp() override {
        // Stored settings outlive a single test, so they are cleared before a model can read them.
        // The language is fixed because some expectations are literal English, such as "Pitch —
        // slide 3 of 3".
        clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        setVoice(false);
    }
    void TearDown() override { clearSettings(); }

    // Fixed-speed scrolling unless `follow`; word tracking only with `trackWords`.
    static void setVoice(bool follow, bool trackWords = false) {
        // The tests call this before start, so that the model is built with the preference already
        // stored.
        QSettings settings;
        settings.setValue(QStringLiteral("voice.scrollMode"), follow);
        settings.setValue(QStringLiteral("voice.trackWords"), trackWords);
    }

    // The app model over `scripts`, with the first of them selected (none when empty).
    void start(const QList<Script>& scripts) {
        store->stored = scripts;
        // The old model is destroyed first. Assigning straight from make_unique would build the
        // new one while the old one was still alive on the same store and services.
        app.reset();
        app = std::make_unique<AppModel>(store, fakes.services());
        app->library().setSelection(scripts.isEmpty() ? std::nullopt : std::optional<QUuid>(scripts.first().id));
    }
    // The app model over one selected script, shown on the prompter.
    void showOne(const QString& body) {
        // ASSERT_TRUE below returns from this helper only; a test that calls it carries on after a
        // failure here, though it is marked failed.
        start({makeScript(QStringLiteral("Talk"), body)});
        app->showPrompter();
        ASSERT_TRUE(prompter().isVisible());
    }

    // These accessors go through app on each call, so they follow the model that start has just
    // built. A reference kept across start or app.reset() would dangle, and calling them before
    // start dereferences null.
    CommandRouter& router() { return app->commands(); }
    PrompterController& prompter() { return app->prompter(); }
    PrompterEngine& engine() { return app->prompter().engine(); }
    void send(const RemoteCommand& command) { router().handle(command); }
    // Puts the reading position at `offset`, where a moving engine would be.
    void placeAt(double offset) {
        // Both values are set, so no distance is left between them and a later change of the
        // target can come only from the command under test.
        engine().setTarget(offset);
        engine().setOffset(offset);
    }
    // The index is not checked here: it must lie within the engine's lines, where the end line is
    // the last one.
    QString lineText(int line) { return displayText(engine().lines()[line]); }
    // Returns a copy of the script as the library holds it now, so it has to be asked for again
    // after each edit. Callers dereference the result unchecked, which is fine only for ids they
    // passed to start.
    std::optional<Script> scriptWith(const QUuid& id) {
        for (const Script& script : app->library().scripts()) {
            if (script.id == id) return script;
        }
        return std::nullopt;
    }
};

}  // namespace

// --- speed ---

TEST(CommandRouterSpeed, relativeSpeedChoosesTheNearestStep) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // A relative speed is a multiple of 0.33, which is step 3. It is multiplied out and the
    // nearest step wins: 1.1 gives 0.363 and stays at step 3, 1.2 gives 0.396 and goes to step 4.
    // Values beyond either end take the end step, infinities included, and a value that is no
    // number takes step 0.
    const struct {
        double relative;
        int step;
    } cases[] = {
        {1.0, 3},     {2.0, 6},        {0.0, 0},   {-0.0, 0},  {-1.0, 0}, {-inf, 0},
        {std::nan(""), 0},             {100.0, 8}, {1e20, 8},  {inf, 8},   {std::numeric_limits<double>::max(), 8}, {-1e20, 0},
        {0.4, 0},     {0.5, 1},        {1.1, 3},   {1.2, 4},   {3.5, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandRouter::speedStepFor(c.relative), c.step) << c.relative;
    // The doubles are compared exactly, so relativeSpeed must be this same division. The second
    // check matters to a remote that sends back a speed it was given: rounding must not move it to
    // a neighbouring step.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(CommandRouter::relativeSpeed(i), PrompterEngine::speedSteps[i] / 0.33) << i;
        EXPECT_EQ(CommandRouter::speedStepFor(CommandRouter::relativeSpeed(i)), i) << "a relative step maps back";
    }
}

TEST_F(CommandRouterTest, setSpeedWalksThroughEveryStepOnTheWay) {
    start({});
    QSignalSpy changes(&engine(), &PrompterEngine::speedIndexChanged);
    // This may itself notify, so the spy is cleared afterwards and records only what the command
    // does.
    engine().setSpeedIndex(0);
    changes.clear();

    // 3.1 times 0.33 is 1.023, nearest to step 8. The index must go up one at a time, so a
    // listener hears eight changes and not a single jump from 0 to 8.
    send(RemoteCommand::SetSpeed{3.1});
    QList<int> seen;
    for (const auto& change : changes) seen.append(change.at(0).toInt());
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));

    changes.clear();
    // 0.95 times 0.33 is 0.3135, nearest to step 3, so the walk down from 8 ends there.
    send(RemoteCommand::SetSpeed{0.95});
    seen.clear();
    for (const auto& change : changes) seen.append(change.at(0).toInt());
    EXPECT_EQ(seen, (QList<int>{7, 6, 5, 4, 3}));

    changes.clear();
    send(RemoteCommand::SetSpeed{1.0});
    EXPECT_EQ(changes.count(), 0) << "the step already in force notifies nothing";
    // Unlike a scroll by no number, this is not ignored: it maps to step 0 and the speed drops
    // from 3 to 0.
    send(RemoteCommand::SetSpeed{std::nan("")});
    EXPECT_EQ(engine().speedIndex(), 0);
}

TEST_F(CommandRouterTest, slowHoldTakesUpToThreeStepsAndGivesThemBack) {
    start({});
    // A hold takes three steps, or as many as there are: from 8 it goes to 5, from 2 it takes two
    // and stops at 0. From 0 nothing can be taken, and held is then -1. That keeps such a hold
    // apart from 0, which means no hold, so a second press is still recognised.
    const struct {
        int from;
        int held;
        int during;
    } cases[] = {{3, 3, 0}, {8, 3, 5}, {2, 2, 0}, {1, 1, 0}, {0, -1, 0}};
    for (const auto& c : cases) {
        engine().setSpeedIndex(c.from);
        send(RemoteCommand::HoldSlow{true});
        EXPECT_EQ(router().slowHeld(), c.held) << "from " << c.from;
        EXPECT_EQ(engine().speedIndex(), c.during) << "from " << c.from;

        send(RemoteCommand::HoldSlow{true});
        EXPECT_EQ(router().slowHeld(), c.held) << "a second press during a hold is ignored";
        EXPECT_EQ(engine().speedIndex(), c.during);

        // The release gives back what held says, and -1 gives back nothing, so the hold from step
        // 0 ends at 0 and not below it.
        send(RemoteCommand::HoldSlow{false});
        EXPECT_EQ(router().slowHeld(), 0);
        EXPECT_EQ(engine().speedIndex(), c.from) << "from " << c.from;

        send(RemoteCommand::HoldSlow{false});
        EXPECT_EQ(engine().speedIndex(), c.from) << "a release without a hold changes nothing";
    }
}

TEST_F(CommandRouterTest, slowHoldReleaseRaisesFromWhereverTheSpeedIs) {
    start({});
    // The press takes 5 down to 2, Faster makes it 3, and the release adds the three held steps to
    // reach 6. The release adds steps to the current speed; it does not restore the speed from
    // before the press.
    engine().setSpeedIndex(5);
    send(RemoteCommand::HoldSlow{true});
    EXPECT_EQ(engine().speedIndex(), 2);
    send(RemoteCommand::Faster{});
    send(RemoteCommand::HoldSlow{false});
    EXPECT_EQ(engine().speedIndex(), 6);

    // The press takes 7 to 4. SetSpeed then lifts it to at least step 6, where 2.0 already lands,
    // so adding the three held steps would pass 8 and must be cut there.
    engine().setSpeedIndex(7);
    send(RemoteCommand::HoldSlow{true});
    send(RemoteCommand::SetSpeed{3.0});
    send(RemoteCommand::HoldSlow{false});
    EXPECT_EQ(engine().speedIndex(), 8) << "never above the fastest step";
}

// --- moving through the text ---

TEST_F(CommandRouterTest, cueCommandsCountHalfALineAroundAStartAsOnIt) {
    // Cues begin on lines 0, 12 and 30.
    showOne(QStringLiteral("## One\n") + numberedBody(12, QStringLiteral("a")) + QStringLiteral("\n## Two\n") +
            numberedBody(18, QStringLiteral("b")) + QStringLiteral("\n## Three\n") + numberedBody(10, QStringLiteral("c")));
    // Headings take no line of their own: a cue starts at the first text line after its heading,
    // so 12 lines put the second cue at 12 and 18 more put the third at 30.
    ASSERT_EQ(engine().cueStarts(), (QList<int>{0, 12, 30}));
    const struct {
        double offset;
        std::optional<int> next;
        std::optional<int> previous;
    } cases[] = {
        {11.4, 12, 0}, {11.5, 30, 0},          {11.6, 30, 0},  {12.0, 30, 0},  {12.5, 30, 0},
        {12.6, 30, 12}, {29.5, std::nullopt, 12}, {30.6, std::nullopt, 30}, {0.0, 12, std::nullopt},
    };
    for (const auto& c : cases) {
        for (const bool next : {true, false}) {
            placeAt(c.offset);
            // Cleared each time, because a return offset left by the previous jump would make a
            // command that did nothing look like a jump.
            engine().setReturnOffset(std::nullopt);
            if (next) send(RemoteCommand::NextCue{});
            else send(RemoteCommand::PreviousCue{});
            const std::optional<int> expected = next ? c.next : c.previous;
            EXPECT_EQ(engine().target(), expected ? double(*expected) : c.offset)
                << (next ? "next" : "previous") << " from " << c.offset;
            EXPECT_EQ(engine().returnOffset().has_value(), expected.has_value()) << "only a jump remembers where it left";
        }
    }
}

TEST_F(CommandRouterTest, goToCueTakesOnlyAPositionInTheCueList) {
    showOne(QStringLiteral("## One\nfirst\n## Two\nsecond\n## Three\nthird"));
    ASSERT_EQ(engine().cueStarts().size(), 3);
    // Each cue has one line, so cue i starts at line i. The rows run in order: the valid cue 1
    // leaves the target at 1, and the bad positions after it must not move it. The two large
    // values would become 0 and 2 if cut to 32 bits, both valid cues, so the range check has to
    // come before any narrowing.
    const struct {
        std::int64_t cue;
        double target;
    } cases[] = {{2, 2}, {0, 0}, {1, 1}, {3, 1}, {-1, 1}, {std::int64_t(1) << 32, 1}, {(std::int64_t(1) << 32) + 2, 1}};
    for (const auto& c : cases) {
        send(RemoteCommand::GoToCue{c.cue});
        EXPECT_EQ(engine().target(), c.target) << c.cue;
    }
}

TEST_F(CommandRouterTest, lineCommandsMoveTheTextByLinesAndFractions) {
    showOne(numberedBody(20));
    placeAt(5);
    // Each move starts from the target the one before it left: 5 becomes 4, and 4 plus 2.5 is 6.5.
    // Taking 100 away would go far below the first line, so the target stops at 0.
    send(RemoteCommand::BackOneLine{});
    EXPECT_EQ(engine().target(), 4);
    send(RemoteCommand::Scroll{2.5});
    EXPECT_EQ(engine().target(), 6.5);
    send(RemoteCommand::Scroll{-100});
    EXPECT_EQ(engine().target(), 0) << "kept within the lines";
    send(RemoteCommand::Scroll{std::nan("")});
    EXPECT_EQ(engine().target(), 0) << "a scroll by no number is ignored";
}

// --- play and pause ---

TEST_F(CommandRouterTest, togglePlayOnAHiddenPrompterShowsTheSelectionAndStarts) {
    // Without a stored setting the countdown is 3 seconds, and a setting of 0 starts the engine at
    // once. When following the voice the countdown is skipped even with 7 stored, and the motion
    // is listening as no speech has been heard yet.
    const struct {
        bool follow;
        std::optional<int> countdownSetting;
        bool running;
        std::optional<double> countdown;
    } cases[] = {
        {false, std::nullopt, false, 3.0},
        {false, 7, false, 7.0},
        {false, 0, true, std::nullopt},
        {true, 7, true, std::nullopt},
    };
    for (const auto& c : cases) {
        setVoice(c.follow);
        if (c.countdownSetting) QSettings().setValue(QStringLiteral("prompter.countdown"), *c.countdownSetting);
        start({makeScript(QStringLiteral("Talk"), numberedBody(10))});
        send(RemoteCommand::TogglePlay{});
        EXPECT_TRUE(prompter().isVisible());
        EXPECT_EQ(engine().isRunning(), c.running) << "follow " << c.follow;
        EXPECT_EQ(engine().countdown(), c.countdown) << "follow " << c.follow;
        EXPECT_EQ(router().motion(), c.countdown ? Motion::countdown : c.follow ? Motion::listening : Motion::steady);
        // Each row must begin without stored settings, so that a row with no countdown setting
        // meets the default wherever it stands in the table.
        app.reset();
        clearSettings();
    }
}

TEST_F(CommandRouterTest, togglePlayWithNothingSelectedDoesNothing) {
    start({});
    send(RemoteCommand::TogglePlay{});
    EXPECT_FALSE(prompter().isVisible());
    EXPECT_FALSE(engine().isRunning());
    EXPECT_FALSE(engine().countdown().has_value());
    // Showing needs a selected script just as playing does, so this leaves the prompter hidden
    // too.
    send(RemoteCommand::ShowPrompter{});
    EXPECT_FALSE(prompter().isVisible());
}

TEST_F(CommandRouterTest, togglePlayOnAVisiblePrompterPausesOrPlaysAtOnce) {
    showOne(numberedBody(10));
    // Sets up a countdown of 5 on an open prompter. The toggle treats it as already playing and
    // cancels it, so it takes a second toggle to run the engine.
    engine().start(5);
    ASSERT_TRUE(engine().countdown().has_value());
    send(RemoteCommand::TogglePlay{});
    EXPECT_FALSE(engine().countdown().has_value()) << "a countdown is cancelled";
    EXPECT_FALSE(engine().isRunning());

    send(RemoteCommand::TogglePlay{});
    EXPECT_TRUE(engine().isRunning()) << "a paused prompter plays without a countdown";
    EXPECT_FALSE(engine().countdown().has_value());

    send(RemoteCommand::TogglePlay{});
    EXPECT_FALSE(engine().isRunning());
    EXPECT_TRUE(prompter().isVisible()) << "pausing keeps the prompter open";
}

TEST_F(CommandRouterTest, playAndPauseActOnlyWhereTheyChangeSomething) {
    showOne(numberedBody(10));
    engine().start(5);
    // Unlike the toggle, which drops a countdown and stays paused, Play ends it by running at
    // once.
    send(RemoteCommand::Play{});
    EXPECT_TRUE(engine().isRunning()) << "play cuts a countdown short";
    EXPECT_FALSE(engine().countdown().has_value());

    engine().setSpeedIndex(6);
    send(RemoteCommand::Pause{});
    EXPECT_FALSE(engine().isRunning());
    // 0.4 is only a marker: if it is still there after the second Pause, that command did not
    // touch the engine.
    engine().setCurrentSpeed(0.4);
    send(RemoteCommand::Pause{});
    EXPECT_EQ(engine().currentSpeed(), 0.4) << "pausing a paused engine does nothing";

    engine().start(5);
    send(RemoteCommand::Pause{});
    EXPECT_FALSE(engine().countdown().has_value()) << "pause drops a countdown";
}

TEST_F(CommandRouterTest, showAndHideCommandsOpenAndCloseThePrompter) {
    start({makeScript(QStringLiteral("Talk"), numberedBody(10))});
    send(RemoteCommand::ShowPrompter{});
    EXPECT_TRUE(prompter().isVisible());
    // Position 6 is a marker as well. Had the second ShowPrompter loaded the script again, the
    // reading position would not be expected to survive.
    placeAt(6);
    send(RemoteCommand::ShowPrompter{});
    EXPECT_EQ(engine().offset(), 6) << "an open prompter is not shown again";
    send(RemoteCommand::HidePrompter{});
    EXPECT_FALSE(prompter().isVisible());
    send(RemoteCommand::HidePrompter{});
    EXPECT_FALSE(prompter().isVisible());
}

// --- what the remote and the control bar read ---

TEST_F(CommandRouterTest, motionIsDecidedInItsOrder) {
    showOne(numberedBody(10));
    // The first rule that fits wins: a countdown, then not running, then neither following nor
    // tracking, which is steady. Only after these does hearing speech decide between following and
    // listening. The first row sets the voice flags too and still gives countdown, and the third
    // hears speech but stays steady.
    const struct {
        bool countdown;
        bool running;
        bool follows;
        bool tracks;
        bool hearing;
        Motion motion;
    } cases[] = {
        {true, false, true, true, true, Motion::countdown},
        {false, false, true, true, true, Motion::paused},
        {false, true, false, false, true, Motion::steady},
        {false, true, true, false, true, Motion::following},
        {false, true, false, true, true, Motion::following},
        {false, true, true, false, false, Motion::listening},
        {false, true, false, true, false, Motion::listening},
    };
    for (const auto& c : cases) {
        // The flags are set directly on the engine, and all five in each round, so that nothing
        // carries over from the row before.
        engine().setCountdown(c.countdown ? std::optional<double>(2.0) : std::nullopt);
        engine().setRunning(c.running);
        engine().setFollowsVoice(c.follows);
        engine().setTracksWords(c.tracks);
        engine().setHearingSpeech(c.hearing);
        EXPECT_EQ(router().motion(), c.motion) << int(c.motion);
        EXPECT_EQ(router().remoteState().motion, c.motion);
        // A countdown counts as playing for the remote, although the engine is not yet running.
        EXPECT_EQ(router().remoteState().isPlaying, c.countdown || c.running);
    }
    prompter().hide();
    // Set after hiding, so that a countdown is surely present and closed has to win over it.
    engine().setCountdown(2.0);
    EXPECT_EQ(router().motion(), Motion::closed) << "hidden comes first";
}

TEST_F(CommandRouterTest, followsVoiceIsThePreferenceWhileHiddenAndTheEngineWhileShown) {
    start({makeScript(QStringLiteral("Talk"), numberedBody(10))});
    EXPECT_FALSE(router().followsVoice());
    QSignalSpy changes(&router(), &CommandRouting::stateChanged);
    send(RemoteCommand::SetFollowsVoice{true});
    EXPECT_TRUE(router().followsVoice()) << "the stored preference";
    EXPECT_EQ(changes.count(), 1);
    send(RemoteCommand::SetFollowsVoice{true});
    EXPECT_EQ(changes.count(), 1) << "no change, no signal";

    app->showPrompter();
    EXPECT_TRUE(router().followsVoice());
    engine().setFollowsVoice(false);
    // Either flag alone is enough for followsVoice, so both must be off before it turns false
    // while the prompter is shown.
    engine().setTracksWords(true);
    EXPECT_TRUE(router().followsVoice()) << "tracking words counts as following";
    engine().setTracksWords(false);
    EXPECT_FALSE(router().followsVoice()) << "the engine, not the preference";
    EXPECT_EQ(router().remoteState().followsVoice, false);
    // Only a lower bound, since showing the prompter and changing the flags may signal more than
    // once. The next check therefore compares with a fresh count instead of a fixed number.
    EXPECT_GE(changes.count(), 2);

    const int before = changes.count();
    engine().setSpeedIndex(1);
    EXPECT_EQ(changes.count(), before) << "a speed change is no state change";
}

TEST_F(CommandRouterTest, snapshotLinesComeFromTheLineBeingRead) {
    showOne(numberedBody(20));
    // The 20 text lines take indices 0 to 19 and the end line takes 20.
    const int endLine = int(engine().lines().size()) - 1;
    ASSERT_EQ(endLine, 20);
    // The line being read changes late: at 4.6 it is still 4, at 4.75 it is 5. Upcoming starts
    // after the current line and holds at most eight lines, 5 to 12 for the first row. It stops
    // before the end line, so 16 leaves only 17 to 19, and at 19 nothing is left and the field is
    // empty.
    const struct {
        double offset;
        std::optional<int> current;
        std::optional<int> next;
        QList<int> upcoming;
    } cases[] = {
        {4.6, 4, 5, {5, 6, 7, 8, 9, 10, 11, 12}},
        {4.75, 5, 6, {6, 7, 8, 9, 10, 11, 12, 13}},
        {0.0, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {16.0, 16, 17, {17, 18, 19}},
        {19.0, 19, 20, {}},
        {20.0, 20, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        placeAt(c.offset);
        const RemoteState state = router().remoteState();
        EXPECT_EQ(state.currentLine, c.current ? std::optional(lineText(*c.current)) : std::nullopt) << c.offset;
        EXPECT_EQ(state.nextLine, c.next ? std::optional(lineText(*c.next)) : std::nullopt) << c.offset;
        QStringList upcoming;
        for (int line : c.upcoming) upcoming.append(lineText(line));
        EXPECT_EQ(state.upcoming, upcoming.isEmpty() ? std::nullopt : std::optional(upcoming.join(QLatin1Char(' '))))
            << c.offset;
    }
    placeAt(19);
    EXPECT_EQ(router().remoteState().nextLine, Localization::text(QStringLiteral("prompter.end")))
        << "the end line is the next line, but never upcoming";
}

TEST_F(CommandRouterTest, snapshotListsCuesByPositionAndTheCueBeingRead) {
    showOne(QStringLiteral("## Intro\n") + numberedBody(4) + QStringLiteral("\n##\n") + numberedBody(4) +
            QStringLiteral("\n## End\n") + numberedBody(4));
    ASSERT_EQ(engine().cueStarts(), (QList<int>{0, 4, 8}));
    RemoteState state = router().remoteState();
    // A bare ## still makes a cue, with an empty title. It keeps its place in the list, because
    // GoToCue addresses cues by position.
    EXPECT_EQ(state.cues, (QList<RemoteState::Cue>{{0, QStringLiteral("Intro")}, {1, QString()}, {2, QStringLiteral("End")}}));

    const struct {
        double offset;
        std::optional<std::int64_t> cue;
    } cases[] = {{0.0, 0}, {3.6, 0}, {3.7, 1}, {7.9, 2}, {12.0, 2}};
    for (const auto& c : cases) {
        placeAt(c.offset);
        EXPECT_EQ(router().remoteState().currentCue, c.cue) << c.offset;
    }

    prompter().hide();
    start({});
    state = router().remoteState();
    EXPECT_TRUE(state.cues.isEmpty());
    EXPECT_EQ(state.currentCue, std::nullopt) << "no cue starts, no current cue";
}

TEST_F(CommandRouterTest, snapshotReportsSpeedTitleAndWhatThisBuildLacks) {
    Script untitled = makeScript(QString(), numberedBody(3));
    start({makeScript(QStringLiteral("Keynote talk"), numberedBody(3)), untitled});

    RemoteState state = router().remoteState();
    EXPECT_EQ(state.scriptTitle, QStringLiteral("Keynote talk"));
    EXPECT_FALSE(state.isVisible);
    EXPECT_EQ(state.motion, Motion::closed);
    EXPECT_EQ(state.speed, 1.0) << "the default step";
    QList<double> steps;
    // The remote gets the steps in the same relative unit as SetSpeed takes, so it can send one of
    // them back as it is.
    for (double step : PrompterEngine::speedSteps) steps.append(step / 0.33);
    EXPECT_EQ(state.speedSteps, steps);
    EXPECT_EQ(state.currentLine, std::nullopt) << "nothing shown yet";
    EXPECT_EQ(state.deckApp, std::nullopt);
    EXPECT_EQ(state.slide, std::nullopt);
    EXPECT_EQ(state.slideCount, std::nullopt);
    EXPECT_EQ(state.studio, RemoteState::StudioPhase::closed);
    EXPECT_TRUE(state.steps.isEmpty());
    EXPECT_EQ(state.currentStep, std::nullopt);

    engine().setSpeedIndex(0);
    EXPECT_EQ(router().remoteState().speed, 0.12 / 0.33);

    app->library().setSelection(untitled.id);
    send(RemoteCommand::ShowPrompter{});
    state = router().remoteState();
    EXPECT_EQ(state.scriptTitle, Localization::text(QStringLiteral("script.untitled")));
    EXPECT_TRUE(state.isVisible);

    // Nothing hides the prompter in between: the title goes with the library's selection, not with
    // what is on screen.
    app->library().setSelection(std::nullopt);
    EXPECT_EQ(router().remoteState().scriptTitle, std::nullopt);
}

TEST_F(CommandRouterTest, studioCommandsChangeNothing) {
    showOne(numberedBody(10));
    placeAt(4);
    // The whole snapshot is compared, so a change in a field that has nothing to do with the
    // studio would show as well.
    const RemoteState before = router().remoteState();
    for (const RemoteCommand& command :
         {RemoteCommand(RemoteCommand::StudioRecord{}), RemoteCommand(RemoteCommand::StudioStop{}),
          RemoteCommand(RemoteCommand::StudioSelectStep{0}), RemoteCommand(RemoteCommand::RequestScript{})}) {
        send(command);
        EXPECT_EQ(router().remoteState(), before) << RemoteCommand::caseName(command.kind());
    }
}

// --- slides ---

TEST_F(CommandRouterTest, slideCommandsStepThePresentationProgram) {
    showOne(numberedBody(10));
    // With no presentation program running the attempt is only logged, and no script is sent.
    send(RemoteCommand::NextSlide{});
    EXPECT_EQ(*fakes.remoteLog, QStringList({"slide next: no PowerPoint or Keynote running"}));
    EXPECT_TRUE(fakes.scripts->sent.isEmpty());

    fakes.applications->launch(QString::fromLatin1(DeckSync::kKeynoteIdentifier));
    send(RemoteCommand::PreviousSlide{});
    ASSERT_EQ(fakes.scripts->sent.size(), 1);
    EXPECT_TRUE(fakes.scripts->sent[0].text.contains(QLatin1String("show previous")));
    EXPECT_EQ(fakes.scripts->sent[0].app, QStringLiteral("Keynote"));
    EXPECT_EQ(fakes.remoteLog->last(), QStringLiteral("slide previous in Keynote: ok"));
}

TEST_F(CommandRouterTest, snapshotCarriesTheFollowedDeckAndTitlesItsNotes) {
    showOne(numberedBody(10));
    // The messages carry no slide count. They report slides 1, 2 and 3 of one presentation, and
    // the count of 3 expected below comes from these reports.
    for (const char* message : {
             R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":1,"notes":"one"})",
             R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":2,"notes":"two"})",
             R"({"type":"state","presentationId":"g1","title":"Pitch","slideIndex":3,"notes":"three"})"})
        app->googleSlides().handleMessage(QJsonDocument::fromJson(message).object());
    ASSERT_TRUE(prompter().showsDeckNotes());

    RemoteState state = router().remoteState();
    EXPECT_EQ(state.deckApp, QStringLiteral("Google Slides"));
    EXPECT_EQ(state.slide, 3);
    EXPECT_EQ(state.slideCount, 3);
    // The title is checked twice: against the localized format, for the right key and argument
    // order, and against the literal, for the wording itself.
    EXPECT_EQ(state.scriptTitle, Localization::format(QStringLiteral("remote.deckTitle %@ %lld %lld"), QStringLiteral("Pitch"), 3, 3));
    EXPECT_EQ(state.scriptTitle, QStringLiteral("Pitch — slide 3 of 3"));
    EXPECT_EQ(router().scriptPayload(), std::nullopt);

    // This message has no slideIndex, which clears the current slide while the deck stays
    // followed.
    app->googleSlides().handleMessage(QJsonDocument::fromJson(R"({"type":"state","presentationId":"g1","title":"Pitch"})").object());
    state = router().remoteState();
    EXPECT_EQ(state.scriptTitle, QStringLiteral("Pitch")) << "no current slide: the deck's name";
    EXPECT_EQ(state.slide, std::nullopt);

    app->showPrompter();  // the script again: its own title, while the deck stays followed
    state = router().remoteState();
    EXPECT_EQ(state.scriptTitle, QStringLiteral("Talk"));
    EXPECT_EQ(state.deckApp, QStringLiteral("Google Slides"));
}

// --- the script's text on the phone ---

TEST_F(CommandRouterTest, scriptPayloadIsTheRawSelectedScript) {
    const Script untitled = makeScript(QString(), QStringLiteral("## Cue\nBody {NASA|nasa}"));
    start({untitled});
    // The phone edits the source text, so the ## heading and the braces must arrive unprocessed,
    // and an empty title stays empty where the snapshot would show the untitled text.
    EXPECT_EQ(router().scriptPayload(), (std::pair{QString(), untitled.body}));

    app->library().setSelection(std::nullopt);
    EXPECT_EQ(router().scriptPayload(), std::nullopt);

    app->library().setSelection(untitled.id);
    prompter().showDeckNotes(QStringLiteral("Deck"), {QStringLiteral("Note one"), QStringLiteral("Note two")});
    EXPECT_EQ(router().scriptPayload(), std::nullopt) << "no script while notes are shown";
}

TEST_F(CommandRouterTest, editScriptChangesOnlyTheScriptThePhoneWasGiven) {
    const Script first = makeScript(QStringLiteral("First"), QStringLiteral("first body"));
    const Script second = makeScript(QStringLiteral("Second"), QStringLiteral("second body"));
    start({first, second});

    // An edit names no script. The router applies it to the one scriptPayload last handed out, and
    // only while that is still selected; here nothing has been handed out.
    send(RemoteCommand::EditScript{QStringLiteral("Edited"), QStringLiteral("edited")});
    EXPECT_EQ(scriptWith(first.id)->body, first.body) << "no text was handed out";

    // Asking for the payload hands out the first script, so the assertion has a needed side
    // effect. The selection then moves on, and the edit fits neither script.
    ASSERT_TRUE(router().scriptPayload());
    app->library().setSelection(second.id);
    send(RemoteCommand::EditScript{QStringLiteral("Edited"), QStringLiteral("edited")});
    EXPECT_EQ(scriptWith(first.id)->body, first.body) << "an edit after the selection moved is dropped";
    EXPECT_EQ(scriptWith(second.id)->body, second.body) << "and never lands in another script";

    app->library().setSelection(std::nullopt);
    send(RemoteCommand::EditScript{QStringLiteral("Edited"), QStringLiteral("edited")});
    EXPECT_EQ(scriptWith(first.id)->title, first.title);

    app->library().setSelection(second.id);
    ASSERT_TRUE(router().scriptPayload());
    send(RemoteCommand::EditScript{QString(), QStringLiteral("new second")});
    EXPECT_EQ(scriptWith(second.id)->title, QString());
    EXPECT_EQ(scriptWith(second.id)->body, QStringLiteral("new second"));
    EXPECT_FALSE(prompter().isVisible()) << "a hidden prompter stays hidden";
    // No new payload is asked for: an accepted edit leaves the script handed out, so the phone can
    // go on sending.
    send(RemoteCommand::EditScript{QStringLiteral("Again"), QStringLiteral("again")});
    EXPECT_EQ(scriptWith(second.id)->title, QStringLiteral("Again")) << "the phone may edit the same script again";

    prompter().showDeckNotes(QStringLiteral("Deck"), {QStringLiteral("Note")});
    // Called for its effect, not its result. The second script is still selected and was the last
    // one handed out, but with notes on screen there is no script to give and the edit must be
    // dropped.
    router().scriptPayload();
    send(RemoteCommand::EditScript{QStringLiteral("Notes"), QStringLiteral("notes")});
    EXPECT_EQ(scriptWith(second.id)->title, QStringLiteral("Again")) << "notes handed out nothing to edit";
}

TEST_F(CommandRouterTest, editOfTheShownScriptShowsItAgainAtTheLineBeingRead) {
    // The position goes to the nearest line, 12.5 to 13 and 12.4 to 12, and is kept within the new
    // text. With 29 lines the last text line is 28, so 40.5 ends there and not on the end line at
    // 29.
    const struct {
        double offset;
        int newLines;  // text lines of the edited body; the end line follows them
        int line;
    } cases[] = {{40.5, 29, 28}, {12.5, 29, 13}, {12.4, 29, 12}, {0.0, 29, 0}, {40.5, 0, 0}};
    for (const auto& c : cases) {
        showOne(numberedBody(60));
        placeAt(c.offset);
        // The engine must be running before the edit, or the check that it has stopped would prove
        // nothing.
        engine().play();
        router().scriptPayload();
        send(RemoteCommand::EditScript{QStringLiteral("Talk"), numberedBody(c.newLines, QStringLiteral("n"))});
        // An empty body gives no lines at all, not even an end line.
        EXPECT_EQ(engine().lines().size(), c.newLines ? c.newLines + 1 : 0);
        EXPECT_EQ(engine().offset(), c.line) << c.offset;
        EXPECT_EQ(engine().target(), c.line) << c.offset;
        if (c.newLines) {
            EXPECT_EQ(lineText(0), QStringLiteral("n0")) << "the edited text is on screen";
        }
        EXPECT_FALSE(engine().isRunning()) << "showing again stops a fixed-speed engine";
        app.reset();
    }
}

TEST_F(CommandRouterTest, editOfAnotherScriptLeavesThePrompterAlone) {
    const Script shown = makeScript(QStringLiteral("Shown"), numberedBody(30));
    const Script other = makeScript(QStringLiteral("Other"), numberedBody(5));
    start({shown, other});
    app->showPrompter();
    placeAt(17);
    // The selection moves while the first script stays on the prompter. The payload is asked for
    // afterwards, so the edit belongs to the other script and the 30 shown lines plus the end line
    // must remain.
    app->library().setSelection(other.id);
    router().scriptPayload();
    send(RemoteCommand::EditScript{QStringLiteral("Other"), QStringLiteral("changed")});
    EXPECT_EQ(scriptWith(other.id)->body, QStringLiteral("changed"));
    EXPECT_EQ(prompter().shownScriptID(), shown.id);
    EXPECT_EQ(engine().offset(), 17);
    EXPECT_EQ(engine().lines().size(), 31);
}

TEST_F(CommandRouterTest, appModelKeepsOneRouter) {
    start({});
    // The router remembers a slow hold and the script handed out between commands. A new router on
    // each call would lose both.
    EXPECT_EQ(&app->commands(), &app->commands());
    EXPECT_EQ(app->commands().slowHeld(), 0);
}
