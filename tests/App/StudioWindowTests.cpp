/*
 * Opens studio windows over virtual cameras and checks their effect on what surrounds them: the
 * project on disk, the prompter, the command router and the library window. A window prepares
 * itself, shows a step on the prompter and makes its model the router's studio; closing it has to
 * undo the last two. The prompter and the router are shared by all windows, so many checks come
 * after a close. Time stands still unless a test advances fakes.clock. The tests at the end start
 * from the library window, whose segment sheet changes the stored project or, when the script's
 * studio is open, that studio's own project.
 */
#include "FakeDialogs.h"
#include "StudioFixture.h"

#include "App/CommandRouter.h"
#include "App/MainView.h"
#include "App/ScriptDetailView.h"
#include "App/ScriptSegments.h"
#include "Prompter/ControlButton.h"
#include "Prompter/IconButton.h"
#include "Prompter/PrompterControlBar.h"
#include "StudioUI/BusySpinner.h"
#include "StudioUI/SegmentEditorView.h"
#include "StudioUI/StudioView.h"

#include "Scripts/ScriptMarkup.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <condition_variable>
#include <mutex>

namespace {

using Phase = StudioModel::Phase;
using StudioPhase = RemoteState::StudioPhase;

TEST_F(StudioWindowTest, aScriptWithoutProjectGetsOneSavedAtOnceAndTheStudioRuns) {
    StudioWindow* window = openPrepared(scriptID());
    ASSERT_NE(window->model(), nullptr);
    StudioModel& model = *window->model();
    EXPECT_EQ(model.project().scriptID, scriptID());
    EXPECT_EQ(model.project().steps.size(), 3) << "a step per cue";
    EXPECT_TRUE(model.advancesAfterTake());
    // The test has not called save(), so the file can only come from opening the window.
    EXPECT_TRUE(QFile::exists(store().projectFile(model.project().id)));
    EXPECT_EQ(app->commands().studio(), &model);
    EXPECT_EQ(window->capture()->state(), StudioCapture::State::running());
    EXPECT_NE(window->view(), nullptr);
    EXPECT_FALSE(window->spinner()->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(980, 640));
    // The first step on the prompter, in the saved panel (the desk camera is no phone).
    EXPECT_TRUE(prompter().isVisible());
    // The prompter shows the step's text after the markup is parsed, so the expected paragraphs go
    // through the same parser.
    EXPECT_EQ(prompter().paragraphs(), ScriptMarkup::parse(model.project().steps.first().text).paragraphs);
    EXPECT_EQ(prompter().mode(), PrompterController::Mode::notch);

    // One window per script: opening again brings the same one.
    EXPECT_EQ(app->studios().open(scriptID()), window);
    close(window);
    EXPECT_FALSE(prompter().isVisible());
    // This depends on close() having forced the deletion. From here on both window and model refer
    // to destroyed objects.
    EXPECT_EQ(app->commands().studio(), nullptr) << "the model went with its window";
    EXPECT_TRUE(app->studios().windows().isEmpty());
}

TEST_F(StudioWindowTest, reopeningFindsTheScriptsProjectAndAnUnreadableOneIsLeftAlone) {
    StudioWindow* first = openPrepared(scriptID());
    // A copy, so the id and steps can still be compared after the first window and its model are
    // gone.
    RecordingProject project = first->model()->project();
    // Only the project's record of a take is made, with a path relative to the project folder. No
    // movie file exists, and the take still has to survive the reload.
    project.steps[0].takes << Take::make(QStringLiteral("takes/a.mov"), 2.0, fakes.clock->wallNow());
    first->model()->setProject(project);
    first->model()->save();
    close(first);

    StudioWindow* second = openPrepared(scriptID());
    EXPECT_EQ(second->model()->project().id, project.id);
    EXPECT_EQ(second->model()->project().steps[0].takes.size(), 1);
    close(second);

    // A project file that no longer decodes: a new project in a new folder.
    QFile broken(store().projectFile(project.id));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{ not json");
    broken.close();
    // Left open on purpose of the checks below, which need its model; the fixture's TearDown
    // deletes it.
    StudioWindow* third = openPrepared(scriptID());
    EXPECT_NE(third->model()->project().id, project.id);
    QFile old(store().projectFile(project.id));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The same bytes as written above: the unreadable file was neither repaired nor overwritten,
    // so its content can still be recovered.
    EXPECT_EQ(old.readAll(), QByteArray("{ not json"));
}

TEST_F(StudioWindowTest, withoutAScriptTheStudioStartsABlankUntitledProject) {
    // Two ways to have no script: no id at all, and an id that no script in the library has. The
    // unknown id must not end up in the project.
    for (const std::optional<QUuid>& id : {std::optional<QUuid>(), std::optional<QUuid>(QUuid::createUuid())}) {
        StudioWindow* window = openPrepared(id);
        // A reference into the window's model, so every check has to come before close().
        const RecordingProject& project = window->model()->project();
        EXPECT_EQ(project.title, Localization::text(QStringLiteral("studio.untitled")));
        EXPECT_TRUE(project.steps.isEmpty());
        EXPECT_EQ(project.scriptID, std::nullopt);
        EXPECT_EQ(project.framing, Framing());
        EXPECT_EQ(project.exportSettings, ExportSettings());
        EXPECT_TRUE(QFile::exists(store().projectFile(project.id)));
        close(window);
    }
}

TEST_F(StudioWindowTest, aPhoneCameraMovesThePrompterAndClosingGivesItBack) {
    // Stored before the window opens, because the camera is chosen while the window prepares
    // itself.
    QSettings().setValue(QStringLiteral("studio.cameraID"), QStringLiteral("phone"));
    StudioWindow* window = openPrepared(scriptID());
    EXPECT_TRUE(window->capture()->usesContinuityCamera());
    EXPECT_EQ(prompter().mode(), PrompterController::Mode::floating);
    EXPECT_TRUE(prompter().isVisible());
    close(window);
    EXPECT_FALSE(prompter().isVisible());
    // The floating panel was only for the time of the phone camera, so the prompter returns to the
    // notch it had before.
    EXPECT_EQ(prompter().mode(), PrompterController::Mode::notch) << "the saved panel";
}

// Devices whose cameras can be listed only once the test lets them, so a camera start the
// window makes waits for the test. Dropping the hold lets any start that waits go on.
class HeldDevices final : public MediaDevices {
public:
    // Shares ownership of the wrapped devices, so they live as long as a camera start that may
    // still be waiting here.
    explicit HeldDevices(std::shared_ptr<MediaDevices> devices) : m_devices(std::move(devices)) {}

    void release() {
        {
            // The flag changes under the lock, so a thread that has just found it false cannot
            // miss the wake-up before it sleeps. It is never set back, so later calls pass
            // straight through and a second release() does no harm.
            std::lock_guard guard(m_lock);
            m_released = true;
        }
        m_wake.notify_all();
    }
    // Blocks until release(). Before that it must run on another thread than the test's, because
    // the test's thread is the one that releases it. The lock is dropped before the wrapped
    // devices are asked.
    std::vector<MediaCamera> cameras() override {
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_released; });
        }
        return m_devices->cameras();
    }
    // Only the camera list is held back; the default camera and the microphone answer at once.
    std::optional<QString> defaultCameraId() override { return m_devices->defaultCameraId(); }
    std::optional<MediaMicrophone> microphone(const std::optional<QString>& id) override { return m_devices->microphone(id); }

private:
    std::shared_ptr<MediaDevices> m_devices;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_released = false;
};

TEST_F(StudioWindowTest, aWindowClosedWhileTheCameraStartsLeavesThePrompterAlone) {
    QSettings().setValue(QStringLiteral("studio.cameraID"), QStringLiteral("phone"));
    const auto devices = std::make_shared<HeldDevices>(devicesWith(QStringLiteral("Desk Camera")));
    // A scope guard, not an owner: its deleter calls release() and the shared pointer keeps the
    // object. If an ASSERT leaves the test early, the waiting camera start is still let go.
    const std::unique_ptr<HeldDevices, void (*)(HeldDevices*)> letGo(devices.get(), [](HeldDevices* held) { held->release(); });
    app->studios().services.devices = [devices] { return devices; };
    // Opened directly, since openPrepared() would wait for a camera start that cannot finish yet.
    StudioWindow* window = app->studios().open(scriptID());
    ASSERT_NE(window->model(), nullptr) << "the model is made before the camera starts";
    ASSERT_FALSE(window->isPrepared());
    // The capture outlives the window until its camera start returns. The QPointer turns null when
    // it is destroyed, which is the sign that the late return has been dealt with.
    const QPointer<StudioCapture> capture = window->capture();
    close(window);
    // The camera start comes back after the window has gone (the capture then goes too):
    // nothing is shown, nothing moved.
    devices->release();
    ASSERT_TRUE(TestSupport::waitUntil([&capture] { return capture.isNull(); }));
    EXPECT_FALSE(prompter().isVisible());
    // A phone camera that finished starting would have moved the prompter to the floating panel,
    // so the notch shows that the late start changed nothing.
    EXPECT_EQ(prompter().mode(), PrompterController::Mode::notch);
}

// Closing the window while its captions are being heard stops the recognition: nothing keeps
// working (and the program alive) for a window that is gone.
TEST_F(StudioWindowTest, closingTheWindowStopsTheCaptionsBeingMade) {
    // Receives the flag the model hands to the recogniser. Shared ownership keeps it readable
    // after the model has gone.
    std::shared_ptr<CaptionTranscriber::CancelFlag> heard;
    StudioWindowServices& services = app->studios().services;
    // One empty segment is enough to give the recogniser something to work on.
    services.model.segments = [](RecordingProject, ProjectStore) -> QCoro::Task<std::vector<StudioExporter::Segment>> {
        co_return std::vector<StudioExporter::Segment>(1);
    };
    const std::shared_ptr<Clock> clock = fakes.clock;
    // The captures belong to the lambda object, not to the coroutine's frame, so heard and clock
    // are used only before the coroutine suspends. After the sleep nothing captured is touched.
    services.model.transcribe = [&heard, clock](std::vector<StudioExporter::Segment>, QString, QString,
                                                std::shared_ptr<CaptionTranscriber::CancelFlag> cancel)
        -> QCoro::Task<QList<TimedWord>> {
        heard = cancel;
        co_await clock->sleep(3600);  // a long take being recognised
        co_return QList<TimedWord>{};
    };
    StudioWindow* window = openPrepared(scriptID());
    // The task is kept in the test, so its end can be checked after the window is gone.
    QCoro::Task<> generating = window->model()->generateCaptions();
    // Moves the chain past its opening pause, so that it reaches the recogniser and stays in the
    // long sleep there.
    fakes.clock->advance(StudioModel::kCaptionsPause);
    ASSERT_TRUE(window->model()->isTranscribing());
    ASSERT_NE(heard, nullptr) << "the recognition can be stopped";
    EXPECT_FALSE(heard->isCancelled());
    close(window);
    EXPECT_TRUE(heard->isCancelled());
    // The recognition that was stopped comes back; the captions' chain then ends without the
    // model that has gone, and leaves nothing behind.
    fakes.clock->advance(3600);
    EXPECT_TRUE(generating.isReady());
}

TEST_F(StudioWindowTest, ctrlWClosesTheStudioWindow) {
    StudioWindow* window = openPrepared(scriptID());
    window->activateWindow();
    // A shortcut works only in the active window, so the key has to wait for the activation. It
    // goes to the view inside the window, where the focus would be.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->view(), Qt::Key_W, Qt::ControlModifier);
    // The window was closed by the key and not by the fixture's close(), so the deferred deletion
    // is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(app->studios().windows().isEmpty());
}

TEST_F(StudioWindowTest, remoteStudioCommandsGoToTheWindowPreparedLast) {
    // Read before the second script is added, because scriptID() returns whichever script is first
    // in the library.
    const QUuid talkID = scriptID();
    Script other = talk();
    // The copy needs an id of its own; with the same one, both opens would bring up the same
    // window.
    other.id = QUuid::createUuid();
    other.body = QStringLiteral("Other one.\nOther two.");
    app->library().add(other);
    StudioWindow* first = openPrepared(talkID);
    ASSERT_NE(app->studios().window(talkID), app->studios().window(other.id));
    StudioWindow* second = openPrepared(other.id);
    ASSERT_NE(first, second);
    EXPECT_EQ(app->commands().studio(), second->model());
    close(second);
    // The router does not fall back to the older window, so remote commands reach no studio until
    // another one is prepared.
    EXPECT_EQ(app->commands().studio(), nullptr) << "even though the first window is still open";
    EXPECT_EQ(app->commands().remoteState().studio, StudioPhase::closed);
    close(first);
}

TEST_F(StudioWindowTest, theRouterRecordsStopsSelectsAndReportsTheStudio) {
    QSettings().setValue(QStringLiteral("studio.guideMode"), QStringLiteral("off"));
    EXPECT_EQ(app->commands().remoteState().studio, StudioPhase::closed);
    EXPECT_TRUE(app->commands().remoteState().steps.isEmpty());

    StudioWindow* window = openPrepared(scriptID());
    StudioModel& model = *window->model();
    RecordingProject project = model.project();
    // Placed on the last step only, so the state below must tell the steps apart: the first has 0
    // takes and no star, the third has 1 take and a star.
    Take starred = Take::make(QStringLiteral("takes/s.mov"), 2.0, fakes.clock->wallNow());
    starred.isStarred = true;
    project.steps[2].takes << starred;
    model.setProject(project);

    // A snapshot: the checks after a command ask the router for a new one.
    RemoteState state = app->commands().remoteState();
    EXPECT_EQ(state.studio, StudioPhase::idle);
    ASSERT_EQ(state.steps.size(), 3);
    EXPECT_EQ(state.steps[0], (RemoteState::Step{0, QStringLiteral("Intro"), 0, false}));
    EXPECT_EQ(state.steps[2], (RemoteState::Step{2, QStringLiteral("Q&A"), 1, true}));
    EXPECT_EQ(state.currentStep, 0);

    const auto send = [this](const RemoteCommand& command) { app->commands().handle(command); };
    send(RemoteCommand::StudioSelectStep{2});
    EXPECT_EQ(model.selectedStepIndex(), 2);
    EXPECT_EQ(prompter().paragraphs(), ScriptMarkup::parse(model.project().steps[2].text).paragraphs);
    // With three steps the valid indexes are 0 to 2, so 3 is one past the end and -1 one before
    // the start. The low 32 bits of 1 << 40 are all zero, so narrowing it before the range check
    // would wrongly select step 0.
    for (const std::int64_t bad : {std::int64_t(3), std::int64_t(-1), std::int64_t(1) << 40}) {
        send(RemoteCommand::StudioSelectStep{bad});
        EXPECT_EQ(model.selectedStepIndex(), 2) << bad;
    }

    send(RemoteCommand::StudioRecord{});
    // The clock is not advanced, so the countdown stays where it is for the next checks.
    EXPECT_EQ(model.phase().kind, Phase::Kind::countdown);
    EXPECT_EQ(app->commands().remoteState().studio, StudioPhase::countdown);
    // Step 0 is a valid choice, so it can only be turned down because of the phase.
    send(RemoteCommand::StudioSelectStep{0});
    EXPECT_EQ(model.selectedStepIndex(), 2) << "only while idle";
    // Stopping during the countdown leads straight back to idle.
    send(RemoteCommand::StudioStop{});
    EXPECT_EQ(model.phase(), Phase::idle());
    close(window);
}

TEST_F(StudioWindowTest, aCameraComingOnWhileTheStudioIsOpenLeavesThePrompter) {
    QSettings().setValue(QStringLiteral("meeting.autoShow"), true);
    StudioWindow* window = openPrepared(std::nullopt);
    // Opening the studio may have shown the prompter, so it is hidden first; if it were visible
    // after the camera signal, the signal would be the cause.
    app->prompter().hide();
    app->meetingCameraChanged(true);
    EXPECT_FALSE(prompter().isVisible());
    close(window);
    // The same signal as before now shows the prompter, so it was the open studio that held it
    // back and not the setting.
    app->meetingCameraChanged(true);
    EXPECT_TRUE(prompter().isVisible());
}

// The library window's control bar opens the studio and the segment sheet.
struct StudioFromLibraryTest : StudioWindowTest {
    // Given to the library window. Alerts and confirmations of the segment changes arrive in
    // fakes.dialogs instead, which is where the tests look.
    FakeDialogs dialogs;
    std::unique_ptr<MainView> view;

    void SetUp() override {
        StudioWindowTest::SetUp();
        view = showLibraryWindow(dialogs, power);
    }
    void TearDown() override {
        view.reset();
        StudioWindowTest::TearDown();
    }
    // Null when the detail view's control bar is of another type.
    PrompterControlBar* bar() const { return qobject_cast<PrompterControlBar*>(view->detailView()->controlBar()); }
};

TEST_F(StudioFromLibraryTest, theStudioButtonOpensTheSelectedScriptsStudio) {
    ASSERT_NE(bar()->studioButton(), nullptr);
    bar()->studioButton()->click();
    // The window was opened by the button, so it is looked up by its script and the wait for its
    // preparation is made here.
    StudioWindow* window = app->studios().window(scriptID());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(TestSupport::waitUntil([window] { return window->isPrepared(); }));
    close(window);
}

TEST_F(StudioFromLibraryTest, theSegmentSheetSavesFirstAndDeletesDroppedTakesOnlyAfterASave) {
    // A stored project with a take on the first step, whose text a single segment drops.
    RecordingProject project = *ScriptSegments::projectFor(*app, scriptID(), store());
    Take take = Take::make(QStringLiteral("takes/t.mov"), 2.0, fakes.clock->wallNow());
    project.steps[0].takes << take;
    store().save(project);
    // The take's path is relative to the project folder, so this is the file a dropped take would
    // lose.
    const QString movie = store().projectFolder(project.id) + QStringLiteral("/takes/t.mov");
    QFile file(movie);
    // An empty file will do, because the test only asks whether it still exists.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The save fails (a folder stands where project.json goes): nothing is deleted, the error shows.
    const QString projectFile = store().projectFile(project.id);
    ASSERT_TRUE(QFile::remove(projectFile));
    // A file cannot be written where a folder of the same name stands, which makes the save fail
    // on any system without changing permissions.
    ASSERT_TRUE(QDir().mkpath(projectFile));
    // The empty argument asks for no cuts, so the whole script becomes one segment and the first
    // step's take is dropped.
    EXPECT_FALSE(ScriptSegments::save(*app, scriptID(), project, {}, store(), view.get()));
    EXPECT_TRUE(QFile::exists(movie));
    ASSERT_EQ(fakes.dialogs->alerts.size(), 1);
    EXPECT_EQ(fakes.dialogs->alerts[0].title, Localization::text(QStringLiteral("segments.error.title")));
    // The folder has to go before the project can be stored again in its place for the second
    // half.
    ASSERT_TRUE(QDir(projectFile).removeRecursively());
    store().save(project);

    // Through the bar's segments button: one take for the whole script, confirmed.
    bar()->segmentsButton()->click();
    auto* sheet = view->findChild<SegmentEditorView*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->presenter().project().id, project.id);
    sheet->presetButtons()[0]->click();
    // Set before save(), which asks for confirmation because a take would be lost.
    fakes.dialogs->confirmAnswer = true;
    sheet->save();
    EXPECT_FALSE(QFile::exists(movie));
    const QList<RecordingProject> stored = store().loadAll();
    // Still one project: the sheet changed the stored one and did not add another.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].steps.size(), 1);
    EXPECT_EQ(stored[0].splitBefore, QStringList());
}

// The library's segment sheet while the script's studio is open: the cut is the studio's own,
// so the studio's next save keeps it, and no step names a take whose file went. While a take
// runs it is refused.
TEST_F(StudioFromLibraryTest, theSegmentSheetCutsThroughTheOpenStudio) {
    RecordingProject project = *ScriptSegments::projectFor(*app, scriptID(), store());
    project.steps[0].takes << Take::make(QStringLiteral("takes/t.mov"), 2.0, fakes.clock->wallNow());
    // Stored before the window opens, so the studio loads this very project with its take.
    store().save(project);
    const QString movie = store().projectFolder(project.id) + QStringLiteral("/takes/t.mov");
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    StudioWindow* window = openPrepared(scriptID());
    StudioModel& studio = *window->model();

    studio.record();
    ASSERT_NE(studio.phase(), Phase::idle());
    // Refused because of the running take alone: the same call succeeds further down, once the
    // studio is idle.
    EXPECT_FALSE(ScriptSegments::save(*app, scriptID(), project, {}, store(), view.get()));
    ASSERT_EQ(fakes.dialogs->alerts.size(), 1);
    EXPECT_EQ(fakes.dialogs->alerts[0].informativeText, Localization::text(QStringLiteral("segments.studioBusy")));
    EXPECT_TRUE(QFile::exists(movie));
    studio.stop();
    // The guide is not switched off in this test, so the fake synthesizer has to report that its
    // speech has stopped before the phase is checked for idle.
    synthesizer->reportStopped();
    ASSERT_EQ(studio.phase(), Phase::idle());

    EXPECT_TRUE(ScriptSegments::save(*app, scriptID(), project, {}, store(), view.get()));
    EXPECT_FALSE(QFile::exists(movie));
    // The open model itself has the single step now, not just the file on disk.
    EXPECT_EQ(studio.project().steps.size(), 1);
    // If the studio still held its old steps, the save that follows would write them back,
    // together with a take whose file is gone.
    fakes.clock->advance(60);
    studio.save();  // the studio's next save
    const QList<RecordingProject> stored = store().loadAll();
    ASSERT_EQ(stored.size(), 1);
    ASSERT_EQ(stored[0].steps.size(), 1);
    EXPECT_TRUE(stored[0].steps[0].takes.isEmpty());
    close(window);
}

}  // namespace
