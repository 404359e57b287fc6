/*
 * Runs the real stage, controller, view and panels against a fake clock, fake screens and other
 * fake platform services. Calls go in through the controller or the view's callbacks, and results
 * are read from the windows and the view that the stage exposes. Motion, fades and debounces run
 * on the fake clock, so a test has to advance it before it looks at an end state, and a change to
 * the screen list counts only after changed() is called. Frames are compared in coordinates whose
 * y grows upwards, so a rectangle's y is its bottom edge.
 */
#include "Prompter/ScreenPrompterStage.h"

#include "Audio/VoiceInput.h"
#include "Platform/Localization.h"
#include "Platform/ScriptedAudioBackend.h"
#include "Prompter/FloatingPrompterPanel.h"
#include "Prompter/PrompterController.h"
#include "Prompter/PrompterFrameLoop.h"
#include "Prompter/PrompterPanel.h"
#include "Prompter/PrompterView.h"
#include "Prompter/ToastPanel.h"

#include "FakeCaptureExclusion.h"
#include "FakeClock.h"
#include "FakeFramePresenter.h"
#include "FakeMotionPreferences.h"
#include "FakePrompterTracker.h"
#include "FakeScreenInfo.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using Device = AudioBackend::Device;
const Device kMic{1, QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), 1, false};

// A screen with a camera housing, placed right of the main screen.
ScreenDescription housingScreenAt(double x) {
    // The housing is 200 wide and 32 high on a 1512 by 982 screen, so its centre lies 756 to the
    // right of x. The tests' expected positions build on these numbers.
    ScreenDescription d = FakeScreenInfo::notched(7, 1512, 982, 200, 32);
    d.name = QStringLiteral("Built-in");
    // All four rectangles are in global coordinates and must move together; otherwise the housing
    // would no longer lie between its two side areas. Both side areas have to be present, as they
    // are dereferenced unchecked.
    const auto shift = [x](QRectF r) { return r.translated(x, 0); };
    d.frame = shift(d.frame);
    d.visibleFrame = shift(d.visibleFrame);
    d.auxiliaryTopLeftArea = shift(*d.auxiliaryTopLeftArea);
    d.auxiliaryTopRightArea = shift(*d.auxiliaryTopRightArea);
    return d;
}

// The real stage on fake screens, driven by the real controller.
class StageOnScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored settings are cleared first and the fakes filled before the stage and controller
        // are built, so both start from the same known state in each test.
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        QSettings settings;
        settings.setValue(QStringLiteral("voice.scrollMode"), false);
        settings.setValue(QStringLiteral("voice.trackWords"), false);
        backend->setDevices({kMic}, kMic.id);
        backend->setAuthorization(AudioBackend::Authorization::authorized);
        screens->list = {FakeScreenInfo::plain(1, 0, 1920, 1080, 30), housingScreenAt(1920)};
        auto owned = std::make_unique<ScreenPrompterStage>(clock, screens, motion, capture, presenter);
        // The controller takes ownership in the next statement. This plain pointer stays for
        // inspection and is valid only while the controller lives.
        stage = owned.get();
        controller = std::make_unique<PrompterController>(voice, std::move(owned),
                                                          std::make_unique<FakePrompterTracker>(), clock);
    }
    void TearDown() override {
        // Ends the stage along with the controller. Clearing the settings afterwards also removes
        // anything written while they shut down.
        controller.reset();
        TestSupport::clearSettings();
    }

    void showText() {
        controller->show({QStringLiteral("The quick brown fox jumps over the lazy dog."),
                          QStringLiteral("Then it runs home and sleeps until the morning comes.")},
                         {}, TextDirection::ltr);
    }
    // Converts Qt's geometry, whose y grows downwards, to the coordinates of the screen
    // descriptions, using the primary screen's height. The notch panel must exist, so call this
    // only after a show.
    QRectF notchFrame() const { return yUpFrame(QRectF(stage->notchPanel()->geometry()), screens->primaryHeight()); }
    PrompterView& view() const { return *stage->view(); }

    // The fakes are shared with the objects under test, so a test can still change or read them
    // after construction. Order matters: voice is built from backend and clock, and the controller
    // works with this very voice object, so it comes last and is destroyed first.
    std::shared_ptr<ScriptedAudioBackend> backend = std::make_shared<ScriptedAudioBackend>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScreenInfo> screens = std::make_shared<FakeScreenInfo>();
    std::shared_ptr<FakeMotionPreferences> motion = std::make_shared<FakeMotionPreferences>();
    std::shared_ptr<FakeCaptureExclusion> capture = std::make_shared<FakeCaptureExclusion>();
    std::shared_ptr<FakeFramePresenter> presenter = std::make_shared<FakeFramePresenter>();
    VoiceInput voice{backend, clock};
    ScreenPrompterStage* stage = nullptr;
    std::unique_ptr<PrompterController> controller;
};

// Neither a hide nor a change of screens may create a window while nothing has been shown. The
// view is the exception, since it exists as soon as the controller does.
TEST_F(StageOnScreens, panelsAndToastAreMadeWhenFirstNeededAndKeptOutOfCapture) {
    ASSERT_NE(stage->view(), nullptr) << "the view comes with the controller";
    EXPECT_EQ(stage->notchPanel(), nullptr);
    EXPECT_EQ(stage->floatingPanel(), nullptr);
    EXPECT_EQ(stage->toast(), nullptr);
    controller->hide();
    screens->changed();
    EXPECT_EQ(stage->notchPanel(), nullptr);
    EXPECT_EQ(stage->toast(), nullptr);

    // Every prompter window is kept out of screen capture from the start.
    showText();
    // A toast is dropped while the prompter is hidden, so it has to follow showText. The toggle
    // then creates the floating panel, and all three windows exist for the loop.
    controller->showToast(QStringLiteral("tip"));
    controller->toggleMode();
    for (QWidget* window : {static_cast<QWidget*>(stage->notchPanel()), static_cast<QWidget*>(stage->floatingPanel()),
                            &stage->toast()->panel()})
        EXPECT_TRUE(capture->excluded.contains(window->windowHandle())) << window->objectName().toStdString();
}

TEST_F(StageOnScreens, showHangsTheNotchPanelUnderTheHousingWithTheViewInside) {
    showText();
    ASSERT_NE(stage->notchPanel(), nullptr);
    EXPECT_TRUE(stage->notchPanel()->isVisible());
    EXPECT_EQ(view().window(), stage->notchPanel());
    EXPECT_EQ(view().size(), stage->notchPanel()->size());
    EXPECT_EQ(view().mode(), PrompterView::Mode::notch);
    EXPECT_EQ(view().topInset(), 32);
    EXPECT_EQ(view().cutoutWidth(), 200);
    // Housing centre 1920 + 756; body 200 × 2.2 + 68; height 32 + 2 lines of 25 + 24; from the top.
    EXPECT_EQ(notchFrame(), QRectF(2676 - 254, 982 - 106, 508, 106));
    EXPECT_EQ(view().lineLayers().size(), controller->engine().lines().size());
    EXPECT_TRUE(view().reveal().isOpen);
    EXPECT_GT(controller->maxChars(), 12);

    // After the reveal the microphone is listening and the view reads its level.
    clock->advance(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(view().levelSource.get(), &voice);
    EXPECT_TRUE(view().reveal().isSettled());
    controller->hide();
    // The level source goes at once, with no clock time passing, although the panel is still
    // closing.
    EXPECT_EQ(view().levelSource, nullptr);
}

TEST_F(StageOnScreens, theChosenScreenWinsAndAChangeOfScreensReplacesThePanel) {
    // The value matches the id of the plain screen. Without this setting the housing screen is
    // chosen, as the other tests expect.
    QSettings().setValue(QStringLiteral("prompter.screen"), 1);
    showText();
    // The height is 2 lines of 25 plus 24, without the 32 for a housing. The width stays 508
    // although this screen has no cutout.
    EXPECT_EQ(notchFrame(), QRectF(960 - 254, 1080 - 74, 508, 74)) << "no housing: top centre, no top band";
    EXPECT_EQ(view().topInset(), 0);

    // The chosen screen goes away: the panel moves under the housing of the other one.
    screens->list.removeFirst();
    // The setting still names screen 1, which is no longer in the list, so the choice has to fall
    // back to the remaining screen.
    screens->changed();
    EXPECT_EQ(notchFrame().center().x(), 1920 + 756);
    EXPECT_EQ(view().topInset(), 32);

    // The housing screen is rearranged to the left of the origin.
    screens->list = {housingScreenAt(-1512)};
    screens->changed();
    // -1512 + 756 = -756: negative global coordinates must work like any others.
    EXPECT_EQ(notchFrame().center().x(), -756);

    // In floating mode a change of screens moves no panel.
    controller->toggleMode();
    // Both frames are recorded after the toggle, since the toggle itself places the card. The only
    // screen is then swapped for another, and neither panel may follow.
    const QRect floating = stage->floatingPanel()->geometry();
    const QRect notch = stage->notchPanel()->geometry();
    screens->list = {FakeScreenInfo::plain(1, 0, 1920, 1080, 30)};
    screens->changed();
    EXPECT_EQ(stage->floatingPanel()->geometry(), floating);
    EXPECT_EQ(stage->notchPanel()->geometry(), notch);

}

TEST_F(StageOnScreens, toggleModeMovesTheViewBetweenThePanels) {
    showText();
    // The opening motion settles within this second, so the toggle starts from a view at rest.
    clock->advance(1);
    controller->toggleMode();
    FloatingPrompterPanel* floating = stage->floatingPanel();
    ASSERT_NE(floating, nullptr);
    EXPECT_TRUE(floating->isVisible());
    EXPECT_FALSE(stage->notchPanel()->isVisible());
    EXPECT_EQ(view().window(), floating);
    EXPECT_EQ(view().parentWidget(), &floating->glass());
    EXPECT_EQ(view().mode(), PrompterView::Mode::floating);
    // Centred 12 pt below the top of the housing screen's visible frame.
    EXPECT_EQ(floating->frame(), QRectF(1920 + 756 - 280, 950 - 190 - 12, 560, 190));
    // The view gets its size inside the card through Qt's event queue, so the events must run
    // before its geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(view().geometry(), floating->glass().rect().adjusted(8, 8, -8, -8));
    clock->advance(1);
    EXPECT_EQ(floating->windowOpacity(), 1.0) << "the card faded in";

    // Going back must undo everything: the same view returns to the notch panel, again fills it
    // completely and takes up its notch mode.
    controller->toggleMode();
    EXPECT_FALSE(floating->isVisible());
    EXPECT_TRUE(stage->notchPanel()->isVisible());
    EXPECT_EQ(view().window(), stage->notchPanel());
    EXPECT_EQ(view().size(), stage->notchPanel()->size());
    EXPECT_EQ(view().mode(), PrompterView::Mode::notch);
}

// The view fills the notch panel alone, so its frames go to the window through the presenter; in
// the floating card it shares the glass with the control bar and is repainted.
TEST_F(StageOnScreens, theNotchPanelsFramesGoThroughThePresenterAndTheCardsAreRepainted) {
    showText();
    clock->advance(0.5);
    EXPECT_GT(presenter->frames, 20) << "the opening motion, frame by frame";
    EXPECT_EQ(presenter->lastWindow, stage->notchPanel()->windowHandle());
    // The presented image is in device pixels, so the panel's size is multiplied by its pixel
    // ratio; on a display with ratio 2 it is twice as wide and high.
    EXPECT_EQ(presenter->lastFrame.size(), stage->notchPanel()->size() * stage->notchPanel()->devicePixelRatio());

    controller->toggleMode();
    // Counted after the toggle, so frames presented up to the switch don't matter. From here the
    // count must stand still until the view is back in the notch panel.
    const int notchFrames = presenter->frames;
    clock->advance(0.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter->frames, notchFrames);

    controller->toggleMode();
    clock->advance(0.5);
    EXPECT_GT(presenter->frames, notchFrames);
}

TEST_F(StageOnScreens, hideOrdersThePanelsOutWhenTheCloseMotionEnds) {
    showText();
    clock->advance(1);
    // The view only reports the click through this callback. The controller counts as hidden
    // immediately, while the window stays until the close motion has played.
    view().onStop();  // the stop icon
    EXPECT_FALSE(controller->isVisible());
    EXPECT_TRUE(stage->notchPanel()->isVisible()) << "still closing";
    clock->advance(2.5);
    EXPECT_FALSE(stage->notchPanel()->isVisible());

    // A show during the close keeps the panel on screen.
    showText();
    clock->advance(1);
    controller->hide();
    // Far less than the close needs, so the show arrives in the middle of it. The earlier hide
    // must not take the panel away later, which is why the clock then runs well past the end of a
    // close.
    clock->advance(0.05);
    showText();
    clock->advance(2.5);
    EXPECT_TRUE(stage->notchPanel()->isVisible());
    EXPECT_TRUE(view().reveal().isOpen);

    // Hidden in floating mode: the card fades out and is ordered out too.
    controller->toggleMode();
    clock->advance(1);
    controller->hide();
    // The notch panel was already hidden by the toggle, and ending the card's fade must not bring
    // it back.
    clock->advance(1);
    EXPECT_FALSE(stage->floatingPanel()->isVisible());
    EXPECT_FALSE(stage->notchPanel()->isVisible());
}

TEST_F(StageOnScreens, toastHangsBelowThePanelOfTheModeAndGoesWithHide) {
    controller->showToast(QStringLiteral("hidden: dropped"));
    EXPECT_EQ(stage->toast(), nullptr);

    showText();
    controller->showToast(QStringLiteral("Speech engine ready"));
    // The pointer is used again after the mode change, so the stage has to keep one toast and move
    // it, not make a new one for each message.
    ToastPanel* toast = stage->toast();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isShown());
    EXPECT_EQ(toast->message(), QStringLiteral("Speech engine ready"));
    const QRectF panel = notchFrame();
    EXPECT_NEAR(toast->frame().center().x(), panel.center().x(), 1);
    // With y growing upwards, y plus height is the toast's top edge and panel.y() the panel's
    // bottom edge, which leaves a gap of 6 between them.
    EXPECT_EQ(toast->frame().y() + toast->frame().height(), panel.y() - 6);

    controller->toggleMode();
    controller->showToast(QStringLiteral("Below the card"));
    const QRectF card = stage->floatingPanel()->frame();
    EXPECT_NEAR(toast->frame().center().x(), card.center().x(), 1);
    EXPECT_EQ(toast->frame().y() + toast->frame().height(), card.y() - 6);

    controller->hide();
    EXPECT_FALSE(toast->isShown()) << "hidden at once, without a fade";
}

// A drag reports the body width, the number of lines, whether the drag has ended, and the edge.
// The panel follows each report, but the line count is rounded and the dragged dimension stored
// when the drag ends.
TEST_F(StageOnScreens, edgeDragResizesThePanelAndRewrapsAfterTheDebounce) {
    showText();
    clock->advance(1);
    const int before = controller->maxChars();
    ASSERT_TRUE(view().onResize);
    view().onResize(700, 2.6, false, PrompterView::Edge::right);
    // 700 of body plus the fixed 68 gives 768.
    EXPECT_EQ(notchFrame().width(), 768);
    EXPECT_EQ(view().visibleLines(), 2.6);
    EXPECT_EQ(controller->maxChars(), before) << "the rewrap waits for the debounce";
    clock->advance(0.2);
    EXPECT_GT(controller->maxChars(), before);

    view().onResize(120, 2.6, true, PrompterView::Edge::right);  // narrower than the minimum: the minimum is stored
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("prompter.notchBodyWidth")).toDouble(), 290);
    EXPECT_FALSE(settings.contains(QStringLiteral("prompter.visibleLines"))) << "a side changes only the width";
    // The end of the drag rounds 2.6 lines to 3 for the view, although a side drag doesn't store
    // them.
    EXPECT_EQ(view().visibleLines(), 3);
    // The minimum body of 290 plus 68 is 358, half of it 179, so the panel stays centred under the
    // housing. The height is 32 + 3 × 25 + 24 = 131.
    EXPECT_EQ(notchFrame(), QRectF(2676 - 179, 982 - 131, 358, 131));

    // The bottom dragged down a line: only the lines are stored, the width stays as it was.
    settings.remove(QStringLiteral("prompter.notchBodyWidth"));
    // 4.2 lines round to 4. The width passed in is the current one, and storing it would freeze a
    // width that otherwise follows the screen.
    view().onResize(view().innerWidth(), 4.2, true, PrompterView::Edge::bottom);
    EXPECT_EQ(settings.value(QStringLiteral("prompter.visibleLines")).toDouble(), 4);
    EXPECT_FALSE(settings.contains(QStringLiteral("prompter.notchBodyWidth"))) << "the automatic width stays automatic";
}

TEST_F(StageOnScreens, slideJumpCrossFadesTheText) {
    controller->showDeckNotes(QStringLiteral("deck"), {QStringLiteral("First slide notes."), QStringLiteral("Second slide notes.")});
    clock->advance(1);
    EXPECT_EQ(view().deckBadge(), QStringLiteral("1/2"));
    // Slides are counted from 1, as in the badge, so 2 is the last slide of this deck.
    ASSERT_TRUE(controller->jumpToSlide(2));
    // Right after the jump the fade layer covers the text with an image at full opacity. After 0.3
    // s it has to be hidden again, or it would stay over the new notes.
    EXPECT_FALSE(view().textFadeLayer()->hidden);
    EXPECT_EQ(view().textFadeLayer()->opacity, 1);
    EXPECT_FALSE(view().textFadeLayer()->contents.isNull());
    clock->advance(0.3);
    EXPECT_TRUE(view().textFadeLayer()->hidden);
}

}  // namespace
