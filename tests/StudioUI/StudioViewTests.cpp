/*
 * Opens a StudioView on the model and capture of a StageHarness, with fake dialogs and fake
 * prompter controls, and checks what the window does around them. The fixture's parts() replaces
 * several sheets with blank dialogs that record being opened, and addTake() puts real files on
 * disk so that deletions can be seen. Time comes from the harness clock: tests move it to end an
 * undo period or a countdown. Questions and errors are put from the event loop, so a test calls
 * processEvents() between the cause and its check. The view refers to the model, so it has to be
 * destroyed before the model is replaced.
 */
#include "StageHarness.h"

#include "FakeDialogs.h"
#include "FakePrompterControls.h"

#include "InterfaceKit/GlassPillButtonStyle.h"
#include "Platform/Localization.h"
#include "StudioUI/SegmentEditorView.h"
#include "StudioUI/StepList.h"
#include "StudioUI/StudioView.h"
#include "StudioUI/TakeRemoval.h"
#include "StudioUI/TimelineStrip.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using Phase = StudioModel::Phase;
using Rules = StudioView::ToolbarRules;

// A file of the project's folder, made on disk.
QString touch(const QString& path) {
    // Opening a file for writing does not create its folder, so the takes folder has to exist
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("take");
    return path;
}

// The fakes live in the fixture rather than in the view, so a test can still read them after the
// view is gone. GoogleTest makes a new fixture for each test, so recorded calls do not carry over
// from one test to the next.
struct StudioViewTest : ::testing::Test {
    FakeDialogs dialogs;
    FakePrompterControls prompter;
    QList<QString> opened;  // the sheets the parts made, by name
    // The paths handed to the take player, in the order in which the view asked for one.
    QStringList playedFiles;

    // The language is global to the process, so each test sets it rather than relying on what the
    // previous one left.
    void SetUp() override { Localization::setLanguage(QStringLiteral("en")); }

    StudioViewParts parts() {
        StudioViewParts parts;
        // Returns a factory that notes the given name and answers with an empty dialog. The
        // factories hold a pointer to the fixture, so a view made with them must not outlive it;
        // the views here are local to the test bodies and do not.
        auto sheet = [this](const QString& name) {
            return [this, name](StudioModel&, QWidget* parent) {
                opened << name;
                return new QDialog(parent);
            };
        };
        parts.exportSheet = sheet(QStringLiteral("export"));
        parts.captionEditor = sheet(QStringLiteral("captions"));
        parts.timelinePlayer = sheet(QStringLiteral("timeline"));
        parts.takePlayer = [this](const QString& file, QWidget* parent) {
            playedFiles << file;
            return new QDialog(parent);
        };
        return parts;
    }

    // The view keeps using the harness's model and capture, so the harness must be declared before
    // the view in a test. The window is really shown, because isVisible() on the toast or the tip
    // is false while the window around it is hidden.
    std::unique_ptr<StudioView> makeView(StageHarness& h) {
        StudioView::Services services;
        services.dialogs = &dialogs;
        services.motion = h.motion;
        services.parts = parts();
        auto view = std::make_unique<StudioView>(*h.model, *h.capture, prompter, services);
        view->resize(1100, 720);
        view->show();
        return view;
    }

    // Gives step `step` a take whose movie and one sentence clip exist on disk.
    static Take addTake(StageHarness& h, int step) {
        Take take = Take::make(QStringLiteral("takes/%1.mov").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)), 2.0,
                               h.clock->wallNow());
        // replace() changes the string it is called on, so it works on a copy and take.file keeps
        // its value: "takes/abc.mov" gives the clip "takes/abc-1.mov".
        take.subclips << QString(take.file).replace(QStringLiteral(".mov"), QStringLiteral("-1.mov"));
        RecordingProject project = h.model->project();
        project.steps[step].takes << take;
        // The take enters through setProject(), as a change from outside would, so an open view
        // has to notice it by itself.
        h.model->setProject(project);
        // File names in a take are relative to the project's folder, which the store derives from
        // the project's id.
        const QString folder = h.model->store().projectFolder(project.id);
        touch(folder + QLatin1Char('/') + take.file);
        touch(folder + QLatin1Char('/') + take.subclips.first());
        return take;
    }
    static bool filesExist(StageHarness& h, const Take& take) {
        const QString folder = h.model->store().projectFolder(h.model->project().id);
        return QFile::exists(folder + QLatin1Char('/') + take.file) &&
               QFile::exists(folder + QLatin1Char('/') + take.subclips.first());
    }
    // Not the opposite of filesExist(): when only the movie or only the clip is left, both return
    // false. A deletion that forgets the sentence clip therefore fails the test.
    static bool noFiles(StageHarness& h, const Take& take) {
        const QString folder = h.model->store().projectFolder(h.model->project().id);
        return !QFile::exists(folder + QLatin1Char('/') + take.file) &&
               !QFile::exists(folder + QLatin1Char('/') + take.subclips.first());
    }
};

TEST(StudioViewRules, theToolbarFollowsThePhaseTheCamerasAndTheTakes) {
    struct Case {
        const char* what;
        Phase phase;
        int cameras;
        bool takes;
        // The flags are read by position. In this table the first needs the idle phase and more
        // than one camera, the second holds in every row, the next two need the idle phase, and
        // the last three need the idle phase and at least one take.
        Rules expected;
    };
    const Case cases[] = {
        {"idle without takes", Phase::idle(), 2, false, {true, true, true, true, false, false, false}},
        {"idle with takes", Phase::idle(), 2, true, {true, true, true, true, true, true, true}},
        {"one camera", Phase::idle(), 1, true, {false, true, true, true, true, true, true}},
        {"guiding", Phase::guiding(std::nullopt), 2, true, {false, true, false, false, false, false, false}},
        {"countdown", Phase::countdown(2), 2, true, {false, true, false, false, false, false, false}},
        {"recording", Phase::recording(0), 2, true, {false, true, false, false, false, false, false}},
        {"saving", Phase::saving(), 2, true, {false, true, false, false, false, false, false}},
    };
    // The rules are a static function of phase, camera count and takes, so the whole table runs
    // without a window or a model.
    for (const Case& c : cases) EXPECT_EQ(StudioView::toolbarRules(c.phase, c.cameras, c.takes), c.expected) << c.what;
}

TEST_F(StudioViewTest, controlsNeedingTakesAreEnabledByTheFirstTakeAndAllButReadingWaitForIdle) {
    StageHarness h({QStringLiteral("First step."), QStringLiteral("Second step.")});
    auto view = makeView(h);
    EXPECT_EQ(view->titleLabel()->toolTip(), QStringLiteral("Demo"));
    EXPECT_FALSE(view->exportButton()->isEnabled());
    EXPECT_FALSE(view->playAllButton()->isEnabled());
    EXPECT_FALSE(view->captionsButton()->isEnabled());
    EXPECT_TRUE(view->segmentsButton()->isEnabled());
    EXPECT_FALSE(view->cameraButton()->isEnabled()) << "no camera at all";

    // Nothing tells the view to refresh; the buttons must follow the model's change on their own.
    addTake(h, 0);
    EXPECT_TRUE(view->exportButton()->isEnabled());
    EXPECT_TRUE(view->captionsButton()->isEnabled());

    h.model->record();  // the guide speaks: not idle
    ASSERT_EQ(h.model->phase().kind, Phase::Kind::guiding);
    EXPECT_FALSE(view->exportButton()->isEnabled());
    EXPECT_FALSE(view->segmentsButton()->isEnabled());
    EXPECT_FALSE(view->settingsButton()->isEnabled());
    EXPECT_TRUE(view->readingButton()->isEnabled());
    // The buttons come back with stop() alone, without waiting for the synthesizer to report that
    // it fell silent.
    h.model->stop();
    EXPECT_TRUE(view->exportButton()->isEnabled());
}

TEST_F(StudioViewTest, aDeletedTakeLosesItsFilesOnlyAfterTheUndoPeriod) {
    StageHarness h({QStringLiteral("First step.")});
    auto view = makeView(h);
    // A second take that is not deleted shows at the end that the removal touches only the files
    // of the take it was asked for.
    const Take kept = addTake(h, 0);
    const Take doomed = addTake(h, 0);
    const QUuid step = h.model->project().steps[0].id;

    // The deletion has two stages. The take leaves the project at once, while its files stay until
    // the undo period is over, so that an undo has something to bring back.
    view->deleteTake(step, doomed.id);
    EXPECT_TRUE(view->undoToast()->isVisible());
    EXPECT_EQ(h.model->project().steps[0].takes.size(), 1);
    // The two steps add up to exactly the undo period. The files must still be there 0.1 s before
    // its end and be gone when it is reached, without any further tick.
    h.clock->advance(TakeRemoval::kUndoSeconds - 0.1);
    EXPECT_TRUE(filesExist(h, doomed)) << "still undoable";
    h.clock->advance(0.1);
    EXPECT_TRUE(noFiles(h, doomed));
    EXPECT_FALSE(view->undoToast()->isVisible());
    EXPECT_TRUE(filesExist(h, kept));
}

TEST_F(StudioViewTest, undoBringsTheTakeBackAtItsPlaceWithItsSelectionAndKeepsItsFiles) {
    StageHarness h({QStringLiteral("First step.")});
    auto view = makeView(h);
    // The take to be deleted is the first of two, so an undo that merely appended it again would
    // put it at index 1 and fail.
    const Take first = addTake(h, 0);
    addTake(h, 0);
    const QUuid step = h.model->project().steps[0].id;
    h.model->selectTake(first.id, step);

    view->deleteTake(step, first.id);
    // The deletion clears the selection instead of leaving the id of a take that is gone, so the
    // undo has to remember that it was selected.
    EXPECT_EQ(h.model->project().steps[0].selectedTakeID, std::nullopt);
    view->undoButton()->click();
    EXPECT_FALSE(view->undoToast()->isVisible());
    ASSERT_EQ(h.model->project().steps[0].takes.size(), 2);
    EXPECT_EQ(h.model->project().steps[0].takes[0].id, first.id);
    EXPECT_EQ(h.model->project().steps[0].selectedTakeID, first.id);
    // The undo must also call off the pending removal of the files; otherwise the take would be
    // back in the project while its movie disappears later.
    h.clock->advance(60);
    EXPECT_TRUE(filesExist(h, first));
}

TEST_F(StudioViewTest, aSecondDeletionEndsTheFirstOnesUndoAtOnceAndClosingEndsTheLast) {
    StageHarness h({QStringLiteral("First step.")});
    auto view = makeView(h);
    const Take a = addTake(h, 0);
    const Take b = addTake(h, 0);
    const QUuid step = h.model->project().steps[0].id;

    view->deleteTake(step, a.id);
    h.clock->advance(3);
    // Only one deletion can be undone at a time. The second one takes over the toast, so the first
    // becomes final and its files go now, only 3 s after it was asked for.
    view->deleteTake(step, b.id);
    EXPECT_TRUE(noFiles(h, a)) << "the first deletion is final now";
    EXPECT_TRUE(filesExist(h, b));
    // This is 6 s after the second deletion but 9 s after the first. Files still present here show
    // that the period was counted afresh and not carried on from the first.
    h.clock->advance(6);
    EXPECT_TRUE(filesExist(h, b)) << "a fresh period for the second";

    // Only the view is destroyed. The harness and its model stay, because noFiles() asks the model
    // for the project's folder.
    view.reset();  // the window closes
    EXPECT_TRUE(noFiles(h, b));
}

TEST_F(StudioViewTest, anUnknownTakeShowsNoToast) {
    StageHarness h({QStringLiteral("First step.")});
    auto view = makeView(h);
    // The step exists but the take id is new, so there is nothing to remove and nothing to undo.
    view->deleteTake(h.model->project().steps[0].id, QUuid::createUuid());
    EXPECT_FALSE(view->undoToast()->isVisible());
    // Passing a whole undo period makes sure that no removal was quietly started that would end
    // later.
    h.clock->advance(TakeRemoval::kUndoSeconds);
    EXPECT_FALSE(view->removal().removed().has_value());
}

TEST_F(StudioViewTest, theSpeakersQuestionStartsTheRecordingOrLeavesTheStudioIdle) {
    StageHarness h({QStringLiteral("First step.")});
    // With public output the model wants a confirmation before the guide's voice is heard, which
    // is the question under test.
    auto privacy = std::make_shared<OutputPrivacy::Value>(OutputPrivacy::publicOutput);
    StudioModel::Services services;
    services.clock = h.clock;
    services.tts = std::make_shared<AppleTTSEngine>(h.synthesizer);
    services.outputPrivacy = [privacy] { return *privacy; };
    services.mediaDuration = [](const QString&) -> std::optional<double> { return 2.0; };
    // The harness's own model is replaced before the view is made, because the view keeps a
    // reference to the model it is given. The new one shares the harness's clock, synthesizer,
    // prompter and recorder, so h still controls it.
    h.model = std::make_unique<StudioModel>(StageHarness::project({QStringLiteral("First step.")}), ProjectStore(h.root),
                                            h.prompter.get(), h.recorder, services);
    auto view = makeView(h);

    dialogs.confirmAnswer = false;
    h.model->record();
    // The warning is still pending right after record(): the question is not asked inside that
    // call but when the event loop runs, which processEvents() does next.
    EXPECT_TRUE(h.model->speakerWarning());
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.confirmations.size(), 1);
    EXPECT_EQ(dialogs.confirmations[0].title, Localization::text(QStringLiteral("studio.speakers.title")));
    EXPECT_EQ(dialogs.confirmations[0].confirmLabel, Localization::text(QStringLiteral("studio.speakers.continue")));
    // A refusal clears the warning too, otherwise the next record() would have no change to
    // announce and no question would follow.
    EXPECT_FALSE(h.model->speakerWarning());
    EXPECT_EQ(h.model->phase(), Phase::idle());

    dialogs.confirmAnswer = true;
    h.model->record();  // asks again
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.confirmations.size(), 2);
    EXPECT_FALSE(h.model->speakerWarning());
    EXPECT_EQ(h.model->phase().kind, Phase::Kind::guiding);
    // The consent was given for the take just stopped. The next record() must go straight to
    // guiding, so the number of confirmations stays at 2.
    h.model->stop();
    h.model->record();  // confirmed for as long as the window is open
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.confirmations.size(), 2);
    EXPECT_EQ(h.model->phase().kind, Phase::Kind::guiding);
    h.model->stop();
}

// A merge or split from the step list that would drop takes asks first: cancel keeps the
// steps and their files, confirm changes the steps and deletes the dropped takes' files.
TEST_F(StudioViewTest, aMergeOrSplitThatDropsTakesAsksThenAppliesOrKeepsTheSteps) {
    struct Case {
        const char* what;
        bool merge;
        const char* title;
        const char* confirm;
    };
    const Case cases[] = {
        {"merge", true, "studio.step.merge.title", "studio.step.merge.confirm"},
        {"split", false, "studio.step.split.title", "studio.step.split.confirm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first step has two sentences, so its split menu has exactly one entry. The take goes
        // on this step, which both a merge and a split change.
        StageHarness h({QStringLiteral("First one. First two."), QStringLiteral("Second.")});
        auto view = makeView(h);
        const Take take = addTake(h, 0);
        // The dialogs belong to the fixture and are shared by both cases; without this the second
        // case would start counting at 2.
        dialogs.confirmations.clear();
        // Builds the menu anew on each call, since its actions reflect the steps as they are then.
        // The change is only requested by trigger(); the question and its answer are handled by
        // processEvents(). The ASSERT inside leaves only this lambda, not the test.
        const auto choose = [&] {
            std::unique_ptr<QMenu> menu(view->stepList()->makeMenu(0, view.get()));
            QAction* merge = menu->actions()[0];
            ASSERT_TRUE(merge->isEnabled());
            if (c.merge) merge->trigger();
            else menu->actions()[1]->menu()->actions()[0]->trigger();
            QCoreApplication::processEvents();
        };

        dialogs.confirmAnswer = false;
        choose();
        ASSERT_EQ(dialogs.confirmations.size(), 1);
        EXPECT_EQ(dialogs.confirmations[0].title, Localization::text(QString::fromLatin1(c.title)));
        EXPECT_EQ(dialogs.confirmations[0].confirmLabel, Localization::text(QString::fromLatin1(c.confirm)));
        // The requested change waits in the model until the question is answered. Cancelling has
        // to drop it, or it would remain pending beside steps that were meant to stay.
        EXPECT_FALSE(h.model->pendingStepChange().has_value());
        EXPECT_EQ(h.model->project().steps.size(), 2);
        EXPECT_EQ(h.model->project().steps[0].takes.size(), 1);
        EXPECT_TRUE(filesExist(h, take));

        dialogs.confirmAnswer = true;
        choose();
        EXPECT_EQ(dialogs.confirmations.size(), 2);
        EXPECT_FALSE(h.model->pendingStepChange().has_value());
        // From 2 steps a merge leaves 1 and a split makes 3. In both cases step 0 loses its take.
        EXPECT_EQ(h.model->project().steps.size(), c.merge ? 1 : 3);
        EXPECT_TRUE(h.model->project().steps[0].takes.isEmpty());
        // The clock has not moved: the confirmation takes the place of the undo period, so these
        // files are deleted at once.
        EXPECT_TRUE(noFiles(h, take));
    }
}

// What went wrong in the model is shown once and cleared: a recorder that refuses to start, a
// project that cannot be saved.
TEST_F(StudioViewTest, theModelsErrorsAreShownAndClearedAsTheyAreRead) {
    StageHarness h({QStringLiteral("First step.")});
    auto view = makeView(h);
    // With the guide off no voice has to finish first, so record() leads into the countdown and
    // moving the clock is enough to reach the recorder.
    h.model->setGuideMode(StudioModel::GuideMode::off);
    // The recorder fake refuses to start with this text, which must reach the alert unchanged as
    // its informative text.
    h.recorder->refusal = QStringLiteral("The disk is full.");
    h.model->record();
    h.clock->advance(3.0);  // the countdown
    QCoreApplication::processEvents();
    EXPECT_EQ(h.model->phase(), Phase::idle());
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].title, Localization::text(QStringLiteral("studio.error.title")));
    EXPECT_EQ(dialogs.alerts[0].informativeText, QStringLiteral("The disk is full."));
    // The message is cleared when it is shown; left in place, it could be shown again with the
    // next change of the model.
    EXPECT_EQ(h.model->errorMessage(), std::nullopt);

    // The store's root is a file, so no save can succeed; each failure is told.
    QFile blocker(h.root + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The view has to go before the model it refers to is replaced. In the next statement the old
    // model is still alive while its project is read, because the assignment comes after the new
    // model is built.
    view.reset();
    h.model = std::make_unique<StudioModel>(h.model->project(), ProjectStore(blocker.fileName()), h.prompter.get(),
                                            h.recorder, StudioModel::Services{h.clock, std::make_shared<AppleTTSEngine>(h.synthesizer), {}, {}, {}, {}, {}});
    view = makeView(h);
    // The two failing saves must each raise an alert. The recorder's alert is counted as well, so
    // the list grows to 2 and then 3; an alert swallowed because its text equals the last one
    // would show here.
    for (int save = 1; save <= 2; ++save) {
        h.clock->advance(60);
        h.model->save();
        QCoreApplication::processEvents();
        ASSERT_EQ(dialogs.alerts.size(), 1 + save);
        EXPECT_FALSE(dialogs.alerts.last().informativeText.isEmpty());
        EXPECT_EQ(h.model->errorMessage(), std::nullopt);
    }
}

TEST_F(StudioViewTest, theKeyboardTipClosesForGood) {
    StageHarness h({QStringLiteral("First step.")});
    {
        // The inner block destroys this view, so the next check is made by a view that knows of
        // the closing only through the stored setting.
        auto view = makeView(h);
        ASSERT_NE(view->keyboardTip(), nullptr);
        EXPECT_TRUE(view->keyboardTip()->isVisible());
        view->closeTip();
        EXPECT_EQ(view->keyboardTip(), nullptr);
    }
    EXPECT_EQ(makeView(h)->keyboardTip(), nullptr);
    // Removing the key makes the tip appear again, which shows that this setting alone decides it.
    // It also leaves the settings without the mark for later tests.
    QSettings().remove(QStringLiteral("studio.tipShown"));
    EXPECT_NE(makeView(h)->keyboardTip(), nullptr);
}

TEST_F(StudioViewTest, theReadingPositionSwitchesThePanelOnlyWhenItDiffers) {
    StageHarness h({QStringLiteral("First step.")});
    auto view = makeView(h);
    // The controls can only toggle between the two modes. A choice that equals the current mode
    // must therefore not call them, or it would switch the panel away from what was chosen.
    view->setReadingPosition(StudioView::ReadingPosition::top);
    EXPECT_EQ(prompter.toggleModeCalls, 0);
    view->setReadingPosition(StudioView::ReadingPosition::floating);
    EXPECT_EQ(prompter.toggleModeCalls, 1);

    // The fake counts the calls without changing its mode, so the menu, which reads the mode from
    // the controls, still marks the first entry.
    std::unique_ptr<QMenu> menu(view->makeReadingMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isChecked()) << "the fake stays in the notch";
    EXPECT_FALSE(menu->actions()[1]->isChecked());
}

TEST_F(StudioViewTest, aChosenCameraIsStoredStartedAndAPhoneMovesThePrompter) {
    // Two virtual cameras, the fewest that enable the camera button. The second one's name marks
    // it as a phone, which is what makes the view move the prompter.
    auto devices = makeFixedMediaDevices(
        {makeVirtualCamera(QStringLiteral("desk"), QStringLiteral("Desk Camera"), {{320, 180, 30.0}}),
         makeVirtualCamera(QStringLiteral("droid"), QStringLiteral("DroidCam phone"), {{320, 180, 30.0}})},
        makeVirtualMicrophone(QStringLiteral("mic")));
    StageHarness h({QStringLiteral("First step.")}, devices);
    h.start();
    auto view = makeView(h);
    EXPECT_TRUE(view->cameraButton()->isEnabled());
    std::unique_ptr<QMenu> menu(view->makeCameraMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isChecked());

    view->chooseCamera(h.capture->cameras()[1]);
    // The choice is stored before the switch has finished, so it is checked without waiting. The
    // capture itself changes later, which is why the next line waits for the view to be done
    // switching.
    EXPECT_EQ(QSettings().value(QStringLiteral("studio.cameraID")).toString(), QStringLiteral("droid"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->isSwitchingCamera(); }));
    EXPECT_EQ(h.capture->camera()->id, QStringLiteral("droid"));
    EXPECT_EQ(h.prompter->studioModeEntered, 1);

    // Going back to the desk camera must not count as another entry into studio mode, so the
    // counter stays at 1.
    view->chooseCamera(h.capture->cameras()[0]);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !view->isSwitchingCamera(); }));
    EXPECT_EQ(h.prompter->studioModeEntered, 1) << "switching away from the phone leaves the prompter";
    h.capture->stop();
}

TEST_F(StudioViewTest, sheetsOpenOneAtATimeAndTheSegmentSheetResplitsTheModel) {
    StageHarness h({QStringLiteral("One. Two."), QStringLiteral("Three.")});
    auto view = makeView(h);
    // The take goes on the second step, "Three.", the one that disappears in the resplit at the
    // end of this test.
    const Take take = addTake(h, 1);

    view->playAllButton()->click();
    view->exportButton()->click();  // one sheet at a time
    EXPECT_EQ(opened, QList<QString>{QStringLiteral("timeline")});
    EXPECT_EQ(view->openedSheet(), StudioView::Sheet::timeline);
    // Closing may leave the dialog to be deleted later. Sending the deferred deletions by hand
    // makes sure it is gone before the view is asked which sheet is open; processEvents() outside
    // an event loop would not do so.
    view->sheet()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->openedSheet(), StudioView::Sheet::none);

    view->openSheet(StudioView::Sheet::takePlayer, take);
    ASSERT_EQ(playedFiles.size(), 1);
    // The sheet is given the path the model resolves for the take, not the relative name stored in
    // the project.
    EXPECT_EQ(playedFiles[0], *h.model->url(take));
    view->sheet()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    view->segmentsButton()->click();
    // parts() sets no factory for this sheet, so the real editor opens and can be driven through
    // its own buttons.
    auto* segments = qobject_cast<SegmentEditorView*>(view->sheet());
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(segments->presenter().script(), h.model->scriptText());
    segments->presetButtons()[0]->click();  // one take: the recorded "Three." goes
    // Saving drops a step that has a take, so the answer has to be in place before save() can ask.
    dialogs.confirmAnswer = true;
    segments->save();
    // Two steps became one, so there is no boundary left to store and the list of split points is
    // empty.
    ASSERT_EQ(h.model->project().steps.size(), 1);
    EXPECT_EQ(h.model->project().splitBefore, QStringList());
}

TEST_F(StudioViewTest, theStandardStripAsksForDeletionsThroughTheUndo) {
    StageHarness h({QStringLiteral("First step.")});
    // No parts are set here, unlike in makeView(), so the view builds its own timeline strip and
    // the cast below can succeed.
    StudioView::Services services;
    services.dialogs = &dialogs;
    services.motion = h.motion;
    StudioView view(*h.model, *h.capture, prompter, services);
    view.resize(1100, 720);
    view.show();
    auto* strip = qobject_cast<TimelineStrip*>(view.timelineStrip());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->height(), StudioView::kStripHeight);
    const Take take = addTake(h, 0);
    // The signal is sent by hand, as the delete button of a card would cause it. The strip only
    // asks; the view has to take the request through the same removal with undo as deleteTake().
    emit strip->deleteRequested(h.model->project().steps[0].id, take.id);
    EXPECT_TRUE(view.undoToast()->isVisible());
    EXPECT_TRUE(h.model->project().steps[0].takes.isEmpty());
}

}  // namespace
