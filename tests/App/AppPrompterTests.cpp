/*
 * Runs an AppModel on fake services and checks what it does around the prompter: opening and
 * remembering a script, start and stop, opening for a meeting, hiding windows from capture, moving
 * speech tracking to a newly ready model and passing on messages about slides. Results are read
 * from the fake stage, the log lines and QSettings. Settings are written before the call that
 * reads them. The handlers for ready models and bridge lines only queue their work for the main
 * thread, so tests let the event loop turn before checking the effect.
 */
#include "App/AppModel.h"
#include "App/WindowSharing.h"
#include "AppTestServices.h"
#include "RecordingScriptStore.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Prompter/PrompterWindowFlags.h"
#include "Prompter/ScreenPrompterStage.h"
#include "Scripts/TextUnit.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// fakes.stage is null until a model has made its stage and then points into that model, so it must
// not be used after the model is gone. The two scripts carry the same date, and the one listed
// first is selected on loading.
struct PrompterSide : ::testing::Test {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    AppTestServices fakes;
    const Script first = makeScript(QStringLiteral("first"));
    const Script second = makeScript(QStringLiteral("second"));

    // Several tests check that a key is absent or rely on a default, which values left by an
    // earlier test would spoil.
    void SetUp() override {
        clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
    }

    // A model over the two scripts; voice following off unless asked, so nothing listens.
    std::unique_ptr<AppModel> makeModel(QList<Script> scripts, bool followVoice = false) {
        // Written before the model is built, so the model starts out with the right mode.
        QSettings().setValue(QStringLiteral("voice.scrollMode"), followVoice);
        store->stored = std::move(scripts);
        return std::make_unique<AppModel>(store, fakes.services());
    }

    // Gives an empty text when nothing was remembered; the id is stored without braces, so
    // expectations have to be formatted the same way.
    static QString lastShown() { return QSettings().value(QStringLiteral("prompter.lastShownScript")).toString(); }
};

}  // namespace

TEST_F(PrompterSide, showPrompterOpensTheSelectedScriptAndRemembersIt) {
    auto app = makeModel({first, second});
    // Moves away from the script selected on loading, so opening the second one shows that the
    // selection is what counts.
    app->library().setSelection(second.id);
    app->showPrompter();
    EXPECT_TRUE(app->prompter().isVisible());
    EXPECT_EQ(app->prompter().shownScriptID(), second.id);
    EXPECT_EQ(fakes.stage->presents.size(), 1);
    EXPECT_EQ(lastShown(), second.id.toString(QUuid::WithoutBraces));
    EXPECT_TRUE(fakes.log->isEmpty());
}

TEST_F(PrompterSide, withoutAStageMakerThePrompterUsesTheDesktopWindows) {
    // A changed copy of the services is needed here, so the model is built directly instead of
    // through makeModel.
    AppModelServices services = fakes.services();
    services.makeStage = nullptr;
    store->stored = {first};
    AppModel app(store, services);
    EXPECT_NE(dynamic_cast<ScreenPrompterStage*>(&app.prompter().stage()), nullptr);
    app.showPrompter();
    EXPECT_TRUE(app.prompter().isVisible());
    // This stage works with real desktop windows, so the prompter is taken down before the model
    // is destroyed.
    app.prompter().hide();
}

TEST_F(PrompterSide, showPrompterWithNothingSelectedOnlyLogs) {
    auto app = makeModel({});
    app->showPrompter();
    EXPECT_FALSE(app->prompter().isVisible());
    EXPECT_TRUE(fakes.stage->presents.isEmpty());
    // The key must be missing altogether: a failed opening may not overwrite or clear what was
    // shown last.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("prompter.lastShownScript")));
    EXPECT_EQ(*fakes.log, QStringList{QStringLiteral("prompter: open asked, but no script is selected")});
}

TEST_F(PrompterSide, selectScriptMovesOnlyAVisiblePrompterShowingAnotherScript) {
    auto app = makeModel({first, second});
    // The steps below depend on starting from the first script, otherwise selecting the second
    // would change nothing.
    ASSERT_EQ(app->library().selection(), first.id);

    // Hidden: selecting only selects.
    app->selectScript(second.id);
    EXPECT_EQ(app->library().selection(), second.id);
    EXPECT_FALSE(app->prompter().isVisible());

    // Visible on the same script: nothing is shown again.
    app->showPrompter();
    // Taken as a baseline, because what matters is that selecting the shown script again adds no
    // presentation.
    const int shown = fakes.stage->presents.size();
    app->selectScript(second.id);
    EXPECT_EQ(fakes.stage->presents.size(), shown);

    // Visible on another script: the new one goes on screen.
    app->selectScript(first.id);
    EXPECT_EQ(app->prompter().shownScriptID(), first.id);
    EXPECT_EQ(lastShown(), first.id.toString(QUuid::WithoutBraces));

    // A presentation's notes stay on screen.
    app->prompter().showDeckNotes(QStringLiteral("Deck"), {QStringLiteral("slide one")});
    app->selectScript(second.id);
    EXPECT_TRUE(app->prompter().showsDeckNotes());
    EXPECT_FALSE(app->prompter().shownScriptID().has_value());
    EXPECT_EQ(app->library().selection(), second.id);
}

// The press is logged first with the state it found, then goes the same way as opening the
// prompter, which adds the second line.
TEST_F(PrompterSide, startStopWithNothingSelectedLogsAndStaysHidden) {
    auto app = makeModel({});
    app->toggleStartStop();
    EXPECT_FALSE(app->prompter().isVisible());
    EXPECT_EQ(*fakes.log, (QStringList{QStringLiteral("prompter: start/stop (visible false, running false)"),
                                       QStringLiteral("prompter: open asked, but no script is selected")}));
}

TEST_F(PrompterSide, startStopCountsDownWithoutTheVoiceAndAStopWhileCountingHides) {
    QSettings().setValue(QStringLiteral("prompter.countdown"), 5);
    auto app = makeModel({first});
    app->toggleStartStop();
    ASSERT_TRUE(app->prompter().isVisible());
    // Still the full 5 seconds, because the fake clock has not been advanced since the start.
    EXPECT_EQ(app->prompter().engine().countdown(), 5.0);
    EXPECT_FALSE(app->prompter().engine().isRunning());

    // The engine is not running yet, but a pending countdown counts as started, so this press
    // hides the prompter. The log shows the same visible and running values as for a stopped
    // prompter, which would start instead.
    app->toggleStartStop();
    EXPECT_FALSE(app->prompter().isVisible());
    EXPECT_EQ(fakes.log->last(), QStringLiteral("prompter: start/stop (visible true, running false)"));
}

// The countdown setting is 5 here as well, but following the voice skips it: the engine runs at
// once and no countdown is set.
TEST_F(PrompterSide, startStopRunsAtOnceWhileFollowingTheVoiceAndAStopWhileRunningHides) {
    QSettings().setValue(QStringLiteral("prompter.countdown"), 5);
    auto app = makeModel({first}, /*followVoice*/ true);
    app->toggleStartStop();
    ASSERT_TRUE(app->prompter().isVisible());
    EXPECT_TRUE(app->prompter().engine().isRunning());
    EXPECT_FALSE(app->prompter().engine().countdown().has_value());

    app->toggleStartStop();
    EXPECT_FALSE(app->prompter().isVisible());
    // Following the voice may write lines of its own to the same log, so the start/stop lines are
    // picked out first.
    EXPECT_EQ(fakes.log->filter(QStringLiteral("start/stop")).last(),
              QStringLiteral("prompter: start/stop (visible true, running true)"));
}

TEST_F(PrompterSide, aStoppedVisiblePrompterStartsWithoutOpeningAgain) {
    // With no countdown the engine can be seen running straight after the press.
    QSettings().setValue(QStringLiteral("prompter.countdown"), 0);
    auto app = makeModel({first});
    app->showPrompter();
    ASSERT_FALSE(app->prompter().engine().isRunning());
    app->toggleStartStop();
    EXPECT_TRUE(app->prompter().isVisible());
    EXPECT_TRUE(app->prompter().engine().isRunning());
    // Still the one presentation from showPrompter: the press starts the engine on the open
    // prompter and does not present it again.
    EXPECT_EQ(fakes.stage->presents.size(), 1);
}

TEST_F(PrompterSide, aCameraOpensThePrompterOnTheMeetingScriptAndClosesItWhenItGoesOff) {
    QSettings().setValue(QStringLiteral("meeting.autoShow"), true);
    // The second script is the last shown one while loading selects the first, so seeing the
    // second on screen shows that the meeting's own choice was used and also became the selection.
    QSettings().setValue(QStringLiteral("prompter.lastShownScript"), second.id.toString(QUuid::WithoutBraces));
    auto app = makeModel({first, second});
    app->meetingCameraChanged(true);
    EXPECT_TRUE(app->prompter().isVisible());
    EXPECT_EQ(app->library().selection(), second.id);
    EXPECT_EQ(app->prompter().shownScriptID(), second.id);
    EXPECT_TRUE(app->shownForMeeting());

    // Already visible: nothing more.
    app->meetingCameraChanged(true);
    EXPECT_EQ(fakes.stage->presents.size(), 1);

    // Going off closes the prompter because the model noted that a meeting opened it; the note is
    // cleared with it, so the next camera change starts afresh.
    app->meetingCameraChanged(false);
    EXPECT_FALSE(app->prompter().isVisible());
    EXPECT_FALSE(app->shownForMeeting());

    // A prompter the user opened is not closed by a camera going off.
    app->showPrompter();
    app->meetingCameraChanged(false);
    EXPECT_TRUE(app->prompter().isVisible());
}

TEST_F(PrompterSide, aCameraChangesNothingWithAutoShowOff) {
    auto app = makeModel({first});
    app->meetingCameraChanged(true);
    EXPECT_FALSE(app->prompter().isVisible());
    EXPECT_FALSE(app->shownForMeeting());

    QSettings().setValue(QStringLiteral("meeting.autoShow"), true);
    app->meetingCameraChanged(true);
    ASSERT_TRUE(app->shownForMeeting());
    // Turned off between the camera coming on and going off. The setting is read at each change,
    // so the prompter opened for the meeting now stays on screen.
    QSettings().setValue(QStringLiteral("meeting.autoShow"), false);
    app->meetingCameraChanged(false);
    EXPECT_TRUE(app->prompter().isVisible());
}

TEST_F(PrompterSide, aCameraWithAnEmptyLibraryShowsNothingAndAMeetingWithNothingToShowStillCounts) {
    QSettings().setValue(QStringLiteral("meeting.autoShow"), true);
    auto app = makeModel({});
    app->meetingCameraChanged(true);
    EXPECT_FALSE(app->prompter().isVisible());
    // With an empty library there is no script to choose, so the meeting is not noted as having
    // opened anything.
    EXPECT_FALSE(app->shownForMeeting());

    // The last shown script is gone and the selection points at no script: the choice stands,
    // nothing can be shown, and the meeting still counts as having opened the prompter.
    const QUuid gone = QUuid::createUuid();
    // The library accepts an id that none of its scripts has, and the meeting choice passes the
    // selection on unchecked, so there is a choice but no script behind it.
    app->library().setSelection(gone);
    app->meetingCameraChanged(true);
    EXPECT_FALSE(app->prompter().isVisible());
    EXPECT_TRUE(app->shownForMeeting());
}

TEST_F(PrompterSide, meetingAwarenessWatchesOnlyWithAutoShowAndReportsToTheModel) {
    {
        // The setting is read when awareness is set up, so the case with it off needs a model of
        // its own, which ends with this block.
        auto app = makeModel({first});
        app->setUpMeetingAwareness();
        EXPECT_FALSE(app->meeting().hasTimer());
    }
    QSettings().setValue(QStringLiteral("meeting.autoShow"), true);
    auto app = makeModel({first});
    app->setUpMeetingAwareness();
    ASSERT_TRUE(app->meeting().hasTimer());
    // The probe only holds a value and sends no signal. The model notices the change when its
    // timer comes due, and one second on the fake clock is enough for that, in both directions.
    fakes.camera->running = true;
    fakes.clock->advance(1.0);
    EXPECT_TRUE(app->prompter().isVisible());
    EXPECT_TRUE(app->shownForMeeting());
    fakes.camera->running = false;
    fakes.clock->advance(1.0);
    EXPECT_FALSE(app->prompter().isVisible());
}

TEST_F(PrompterSide, windowSharingSwitchesOrdinaryWindowsAndLeavesThePrompters) {
    auto app = makeModel({first});
    QWidget library;
    QWidget settings;
    QWidget notch(nullptr, PrompterWindowFlags::notchPanel());
    QWidget floating(nullptr, PrompterWindowFlags::floatingPanel());
    QWidget toast(nullptr, PrompterWindowFlags::toast());
    QList<QWidget*> all = {&library, &settings, &notch, &floating, &toast};
    // Asking for the id creates the native window, without which windowHandle() would give null;
    // the widgets need not be shown.
    for (QWidget* widget : all) widget->winId();
    QList<const QWindow*> ordinary = {library.windowHandle(), settings.windowHandle()};
    for (QWidget* prompter : {&notch, &floating, &toast}) {
        EXPECT_TRUE(isPrompterWindow(*prompter->windowHandle()));
        // Puts the prompters in the excluded state beforehand, so that the last loop can tell
        // whether the model touched them.
        fakes.exclusion->exclude(*prompter->windowHandle());
    }
    EXPECT_FALSE(isPrompterWindow(*library.windowHandle()));

    app->applyWindowSharing(true);
    for (const QWindow* window : ordinary) EXPECT_TRUE(fakes.exclusion->excluded.contains(window));

    // Allowing windows again must reach the ordinary ones only. A prompter in the allowed set
    // would appear in a shared screen.
    app->applyWindowSharing(false);
    for (const QWindow* window : ordinary) {
        EXPECT_FALSE(fakes.exclusion->excluded.contains(window));
        EXPECT_TRUE(fakes.exclusion->allowed.contains(window));
    }
    for (QWidget* prompter : {&notch, &floating, &toast}) {
        EXPECT_TRUE(fakes.exclusion->excluded.contains(prompter->windowHandle()));
        // Checked as well as the excluded set, to show that no prompter was even briefly allowed.
        EXPECT_FALSE(fakes.exclusion->allowed.contains(prompter->windowHandle()));
    }
}

TEST_F(PrompterSide, aReadyModelMovesARunningHebrewTrackingOntoIt) {
    auto app = makeModel({first});
    auto apple = fakes.engines->add(TrackingEngineChoice::apple, std::make_shared<FakeSpeechEngine>(QStringLiteral("Apple")));
    FormattedLine line;
    line.kind = FormattedLine::Kind::text;
    // The Hebrew text matters: the model that becomes ready below is one for Hebrew, and tracking
    // in another language would have no reason to move.
    line.units = TextUnit::units(QStringLiteral("שלום לכולם"), TextDirection::rtl);
    QCoro::waitFor(app->wordTracker().start({line}, {}, {}, std::nullopt));
    // The Hebrew model has not been added yet, so tracking starts on the one engine there is.
    ASSERT_EQ(app->wordTracker().engineName(), QStringLiteral("Apple"));

    auto whisper = std::make_shared<FakeSpeechEngine>(QStringLiteral("ivrit-turbo"));
    whisper->whisper = true;
    fakes.engines->add(TrackingEngineChoice::whisperHebrew, whisper);
    // The engine has to be added, downloaded and prepared before the handler runs, so that the
    // tracker finds it usable when it looks for a better one.
    fakes.engines->downloaded.insert(TrackingEngineChoice::whisperHebrew);
    fakes.engines->prepared.insert(TrackingEngineChoice::whisperHebrew);
    const auto handler = app->modelReadyHandler();
    handler(*WhisperModel::withId(QStringLiteral("ivrit-turbo")));
    // The switch happens on the main thread's next turn, not inside the store's call.
    EXPECT_EQ(app->wordTracker().engineName(), QStringLiteral("Apple"));
    ASSERT_TRUE(waitUntil([&] { return app->wordTracker().engineName() == QStringLiteral("ivrit-turbo"); }, 500));
    // The old engine is stopped exactly once, so two engines are not left listening side by side.
    EXPECT_EQ(apple->stopCalls, 1);
    // Ends the tracking while the model and the engines still exist.
    app->wordTracker().stop();
}

TEST_F(PrompterSide, bridgeLinesReachTheSlidesSourceOnlyAsJsonObjects) {
    auto app = makeModel({});
    GoogleSlidesSource& source = app->googleSlides();
    const auto message = app->bridgeMessageHandler();
    const auto disconnect = app->bridgeDisconnectHandler();

    // Valid JSON that is not an object, an object cut off before its closing brace, plain text and
    // an empty line. The array even holds a proper hello, which must not be unpacked.
    for (const char* dropped : {"[{\"type\":\"hello\"}]", "42", "\"hello\"", "true", "null", "{\"type\":\"hello\"",
                                "not json at all", ""}) {
        message(QByteArray(dropped));
        // Lines are handled on a later turn of the main thread; without this the checks would pass
        // simply because nothing had been handled yet.
        QCoreApplication::processEvents();
        EXPECT_FALSE(source.isConnected()) << dropped;
        // A dropped line must not count as a sign of life from the extension either.
        EXPECT_FALSE(source.lastMessageAt().has_value()) << dropped;
    }

    message(QByteArray(R"({"type":"hello","extensionVersion":"1.0"})"));
    EXPECT_FALSE(source.isConnected());  // handed over on the main thread's next turn
    QCoreApplication::processEvents();
    EXPECT_TRUE(source.isConnected());

    message(QByteArray(R"({"type":"state","presentationId":"deck-1","slideIndex":2,"notes":"Hello"})"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(source.state().has_value());

    disconnect();
    QCoreApplication::processEvents();
    EXPECT_FALSE(source.isConnected());
    // Losing the connection keeps the last known slide, so what was received stays available.
    EXPECT_TRUE(source.state().has_value());
}

TEST_F(PrompterSide, bridgeCallbacksMayComeFromAnotherThread) {
    auto app = makeModel({});
    const auto message = app->bridgeMessageHandler();
    const auto disconnect = app->bridgeDisconnectHandler();
    std::thread reader([&] {
        QByteArray line(R"({"type":"hello"})");
        // Called off the main thread, so the handler may only queue the line; the slides source is
        // changed when the main thread handles events.
        message(line);
        line.fill('x');  // the handler took its own copy
    });
    // The thread and its buffer are gone before the event loop turns, so the queued message has to
    // stand on its own.
    reader.join();
    EXPECT_TRUE(waitUntil([&] { return app->googleSlides().isConnected(); }, 500));
    // The disconnect is queued the same way, so the source still counts as connected until the
    // wait below lets events through.
    std::thread([&] { disconnect(); }).join();
    EXPECT_TRUE(waitUntil([&] { return !app->googleSlides().isConnected(); }, 500));
}
