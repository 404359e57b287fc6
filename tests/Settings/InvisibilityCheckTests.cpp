// The screen-capture check on fakes: the pixel rules, the checkerboard, every path of a run
// with a picture made from the panels really on screen, and one real run on an X server.

#include "Settings/InvisibilityCheck.h"
#include "Settings/InvisibilityResultView.h"
#include "Settings/PrivacySettings.h"
#include "Settings/IconLabel.h"

#include "FakeCaptureExclusion.h"
#include "FakeScreenGrab.h"
#include "OwnXServer.h"
#include "SettingsFakes.h"

#include "Prompter/PrompterPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>

namespace {

using Result = InvisibilityCheck::Result;
using Kind = InvisibilityCheck::Result::Kind;

const QColor kMagenta(255, 0, 255);
const QColor kGreen(0, 255, 0);

// The check's panels on screen now, by role.
PrompterPanel* panel(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible()) return qobject_cast<PrompterPanel*>(widget);
    return nullptr;
}
PrompterPanel* testPanel() { return panel("InvisibilityTestPanel"); }
PrompterPanel* controlPanel() { return panel("InvisibilityControlPanel"); }

// A 1920 × 1080 desktop whose picture is composed from the windows really on screen, as a
// compositor would: a window asked to stay out of capture is left out only when the
// compositor honours that.
struct CaptureFixture {
    FakeScreenInfo screens;
    FakeCaptureExclusion exclusion;
    FakeScreenGrab grab;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Read each time a picture is composed, so a test can flip it between two runs of the same
    // check.
    bool honoursExclusion = true;
    // Declared last so that it is destroyed first: the check was handed plain pointers to the
    // fakes above, and they have to outlive it.
    std::unique_ptr<InvisibilityCheck> check;

    CaptureFixture() {
        TestSupport::clearSettings();
        screens.list = {FakeScreenInfo::plain(7, 0, 1920, 1080)};
        // The display carries the same number, 7, as the screen above, so a run finds the display
        // that belongs to its screen. Tests that need a mismatch replace this list.
        grab.displayList = {{7, QRect(0, 0, 1920, 1080)}};
        // The function keeps a pointer to this fixture, so the fixture has to stay at the address
        // where it was built.
        grab.picture = [this](const FakeScreenGrab::Request& request) { return compose(request); };
        check = std::make_unique<InvisibilityCheck>(InvisibilityCheck::Services{&screens, &exclusion, &grab, clock});
    }

    // Stands in for the picture of the screen. It starts black, which counts as no marker, and
    // paints on it what each visible panel draws of itself. A panel left out therefore leaves its
    // half black, and the share of marker pixels there is 0.
    QImage compose(const FakeScreenGrab::Request& request) const {
        // The requested area is relative to its display, the windows' geometry to the whole
        // desktop. Adding the display's corner brings both to the same origin: on a display at x =
        // 800, a source at x = 720 means desktop x = 1520.
        const QRect area = request.source.toRect().translated(request.display.geometry.topLeft());
        QImage picture(area.size(), QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        for (PrompterPanel* window : {testPanel(), controlPanel()}) {
            if (!window) continue;
            // The window is asked about at the moment of the picture, so what counts is what the
            // check requested before it grabbed. With honoursExclusion false the request is
            // ignored and the panel is painted like any other.
            if (honoursExclusion && exclusion.excluded.contains(window->windowHandle())) continue;
            // Shifts from desktop to picture coordinates: for an area at (720, 40), the test panel
            // lands at (0, 0) and the control panel, at (960, 40), lands at (240, 0).
            painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
        }
        painter.end();
        // Scaling takes Qt's default fast mode, which picks existing pixels instead of blending
        // them. Blended edges between magenta and green squares would be neither colour and would
        // lower the marker share.
        return picture.scaled(request.output);
    }

    // Comes back as soon as the coroutine waits for the clock. The task object ends here but the
    // run does not: it goes on when a test advances the fake clock.
    void run(std::optional<ScreenDescription> screen) { QCoro::Task<> running = check->run(std::move(screen)); }
    // An empty list would give a default-made description here, not "no screen", so the tests
    // without a screen pass std::nullopt to run() instead.
    void runOnFirstScreen() { run(screens.list.value(0)); }
};

QImage filled(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

}  // namespace

// Pins both sides of each limit. A strong channel has to be above 200 and a weak one below 60, so
// (201, 59, 201) is a marker while 200 or 60 in one channel is enough to lose it. The verdict
// needs a control share above 0.5 and allows the test share up to 0.02.
TEST(InvisibilityCheck, markerPixelsAreStrongMagentaOrGreenAndTheVerdictKeepsItsThresholds) {
    struct Pixel { QColor color; bool marker; };
    const Pixel pixels[] = {
        {QColor(255, 0, 255), true},  {QColor(201, 59, 201), true},  {QColor(200, 0, 255), false}, {QColor(255, 60, 255), false},
        {QColor(255, 0, 200), false}, {QColor(0, 255, 0), true},     {QColor(59, 201, 59), true},  {QColor(60, 255, 0), false},
        {QColor(0, 200, 0), false},   {QColor(0, 255, 60), false},   {QColor(0, 0, 0), false},     {QColor(255, 255, 255), false},
    };
    // Each picture has one colour throughout, so the share is exactly 1 or 0 and can be compared
    // without a tolerance.
    for (const Pixel& p : pixels)
        EXPECT_EQ(InvisibilityCheck::markerShare(filled(4, 4, p.color)), p.marker ? 1.0 : 0.0) << p.color.name().toStdString();

    // Four magenta and three green pixels among 100 give 0.07: both colours add to one share, and
    // the black rest still counts in the total.
    QImage mixed = filled(10, 10, Qt::black);
    for (int x = 0; x < 7; ++x) mixed.setPixelColor(x, 0, x % 2 ? kGreen : kMagenta);
    EXPECT_DOUBLE_EQ(InvisibilityCheck::markerShare(mixed), 0.07);
    // An empty picture has no pixels to divide by; it has to give 0, not an undefined number.
    EXPECT_EQ(InvisibilityCheck::markerShare(QImage()), 0.0);

    struct Case { double test, control; Result expected; };
    const QString captureError = Localization::text(QStringLiteral("invisibility.error.capture"));
    // The control panel is judged first. With 1.0 against 0.5 the test panel is plainly visible,
    // yet the answer is an error, because a picture that misses the control proves nothing about
    // either panel. A share that is not a number has to count as a missing control too.
    const Case cases[] = {
        {0.0, 1.0, Result::passed()},
        {0.02, 0.51, Result::passed()},
        {0.0201, 0.9, Result::failed(0.0201)},
        {1.0, 1.0, Result::failed(1.0)},
        {0.0, 0.5, Result::error(captureError)},
        {1.0, 0.5, Result::error(captureError)},
        {0.0, 0.0, Result::error(captureError)},
        {0.0, std::nan(""), Result::error(captureError)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvisibilityCheck::verdict(c.test, c.control), c.expected) << c.test << " / " << c.control;
}

TEST(InvisibilityCheck, theCheckerboardIsTwicePanelSizeInSixteenPixelSquaresMagentaAtTheOrigin) {
    const QImage board = InvisibilityCheck::checkerboard(240, 120);
    ASSERT_EQ(board.size(), QSize(480, 240));  // 30 × 15 squares
    struct Square { int column, row; QColor color; };
    // The colour follows from column plus row: even is magenta, odd is green. The last square, 29
    // + 14 = 43, is green and its left neighbour, 42, magenta.
    const Square squares[] = {{0, 0, kMagenta}, {1, 0, kGreen}, {0, 1, kGreen}, {1, 1, kMagenta}, {29, 14, kGreen}, {28, 14, kMagenta}};
    for (const Square& s : squares) {
        // First and last pixel of a square together pin its size and position. For column 29, row
        // 14 they are (464, 224) and (479, 239), the latter being the board's last pixel.
        EXPECT_EQ(board.pixelColor(s.column * 16, s.row * 16), s.color) << s.column << "," << s.row;
        EXPECT_EQ(board.pixelColor(s.column * 16 + 15, s.row * 16 + 15), s.color) << s.column << "," << s.row;
    }
    EXPECT_EQ(InvisibilityCheck::markerShare(board), 1.0);
    EXPECT_TRUE(InvisibilityCheck::checkerboard(0, 120).isNull());
}

TEST(InvisibilityCheck, aRunPutsBothPanelsUpWaitsThenGrabsTheirStripAndDecides) {
    CaptureFixture f;
    // Counts the announcements of the first run, which should be two: running, then the final
    // result.
    QSignalSpy changes(f.check.get(), &InvisibilityCheck::resultChanged);
    f.runOnFirstScreen();
    EXPECT_EQ(f.check->result(), Result::running());
    PrompterPanel* test = testPanel();
    PrompterPanel* control = controlPanel();
    // Stops the test here if a panel is missing, since the lines below dereference both.
    ASSERT_TRUE(test && control);
    // Side by side 40 points below the top of the screen, the test panel on the left.
    EXPECT_EQ(test->geometry(), QRect(720, 40, 240, 120));
    // The pair is 480 wide and centred on 1920: (1920 - 480) / 2 = 720 for the test panel, and 720
    // + 240 = 960 for this one.
    EXPECT_EQ(control->geometry(), QRect(960, 40, 240, 120));
    // Only the test panel asks to stay out of capture. The control is expressly allowed in, so its
    // presence shows that the picture really contains windows.
    EXPECT_EQ(f.exclusion.excluded, QList<const QWindow*>{test->windowHandle()});
    EXPECT_EQ(f.exclusion.allowed, QList<const QWindow*>{control->windowHandle()});

    f.clock->advance(0.39);
    EXPECT_TRUE(f.grab.requests.isEmpty()) << "the panels get 0.4 s to appear";
    f.clock->advance(0.01);
    ASSERT_EQ(f.grab.requests.size(), 1);
    EXPECT_EQ(f.grab.requests[0].display.id, 7);
    EXPECT_EQ(f.grab.requests[0].source, QRectF(720, 40, 480, 120));
    // Twice the 480 × 120 strip in each direction, the same factor as the checkerboard has over
    // its panel.
    EXPECT_EQ(f.grab.requests[0].output, QSize(960, 240));
    // The left half is black, share 0, and the right half holds the control's checkerboard, so the
    // verdict is passed.
    EXPECT_EQ(f.check->result(), Result::passed());
    EXPECT_EQ(testPanel(), nullptr);
    EXPECT_EQ(controlPanel(), nullptr);
    EXPECT_EQ(changes.count(), 2);

    // A compositor that shows the excluded panel all the same.
    f.honoursExclusion = false;
    // Runs the same check object again, which shows that a finished run does not block the next
    // one.
    f.runOnFirstScreen();
    f.clock->advance(0.4);
    EXPECT_EQ(f.check->result(), Result::failed(1.0));
}

TEST(InvisibilityCheck, everyWayARunEndsLeavesNoPanelBehind) {
    const QString noDisplay = Localization::text(QStringLiteral("invisibility.error.noDisplay"));
    const QString captureError = Localization::text(QStringLiteral("invisibility.error.capture"));
    struct Case {
        const char* name;
        std::function<void(CaptureFixture&)> arrange;
        Result expected;
    };
    // Each case changes one thing in an otherwise working fixture. Messages from the grabber reach
    // the result unchanged, while the check's own errors are localized texts. The picture one
    // pixel wide is pure magenta and still ends as an error, because it has no two halves to
    // compare.
    const Case cases[] = {
        {"the display list is refused", [](CaptureFixture& f) { f.grab.displaysError = QStringLiteral("refused"); },
         Result::error(QStringLiteral("refused"))},
        {"no display at all", [](CaptureFixture& f) { f.grab.displayList.clear(); }, Result::error(noDisplay)},
        {"the picture fails", [](CaptureFixture& f) { f.grab.grabError = QStringLiteral("no picture"); },
         Result::error(QStringLiteral("no picture"))},
        {"a picture without the panels", [](CaptureFixture& f) { f.grab.picture = {}; }, Result::error(captureError)},
        {"a picture too narrow to split", [](CaptureFixture& f) { f.grab.picture = [](const auto&) { return filled(1, 240, kMagenta); }; },
         Result::error(captureError)},
        {"the display is not the screen's: the first is taken",
         [](CaptureFixture& f) { f.grab.displayList = {{3, QRect(0, 0, 1920, 1080)}, {9, QRect(1920, 0, 1280, 1024)}}; }, Result::passed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so that no arrangement or result carries over to the
        // next.
        CaptureFixture f;
        c.arrange(f);
        f.runOnFirstScreen();
        f.clock->advance(0.4);
        EXPECT_EQ(f.check->result(), c.expected);
        EXPECT_EQ(testPanel(), nullptr);
        EXPECT_EQ(controlPanel(), nullptr);
    }

    // The matching display is picked among others.
    CaptureFixture f;
    f.grab.displayList = {{3, QRect(0, 0, 800, 600)}, {7, QRect(800, 0, 1920, 1080)}};
    f.runOnFirstScreen();
    f.clock->advance(0.4);
    // What matters here is which display was asked for; the result of this run is left unchecked.
    ASSERT_EQ(f.grab.requests.size(), 1);
    EXPECT_EQ(f.grab.requests[0].display.id, 7);
}

// Fixes the order of the first questions: access comes before the screen, and both come before any
// panel or display query.
TEST(InvisibilityCheck, withoutAccessOrWithoutAScreenNoPanelShows) {
    CaptureFixture f;
    f.grab.access = false;
    QSignalSpy changes(f.check.get(), &InvisibilityCheck::resultChanged);
    f.run(std::nullopt);
    EXPECT_EQ(f.check->result(), Result::needsPermission()) << "even without a screen";
    f.runOnFirstScreen();
    EXPECT_EQ(f.check->result(), Result::needsPermission());
    // Neither run passed through the running state, so the one announcement is the first change to
    // needsPermission.
    EXPECT_EQ(changes.count(), 1) << "the same result again tells nobody";
    EXPECT_EQ(testPanel(), nullptr);
    EXPECT_EQ(f.grab.displayQueries, 0);

    f.grab.access = true;
    f.run(std::nullopt);
    EXPECT_EQ(f.check->result(), Result::needsPermission()) << "no screen: the result stays";
    EXPECT_EQ(testPanel(), nullptr);

    // The permission request asks and leaves the result to the next run.
    f.grab.access = false;
    f.grab.grantOnRequest = true;
    // Access is granted on this request, yet the result stays at needsPermission until someone
    // runs the check again.
    InvisibilityCheck::requestPermission(f.grab);
    EXPECT_EQ(f.grab.accessRequests, 1);
    EXPECT_EQ(f.check->result(), Result::needsPermission());
}

TEST(InvisibilityCheck, aCheckThatGoesAwayDuringTheWaitTakesItsPanelsWithIt) {
    CaptureFixture f;
    f.runOnFirstScreen();
    ASSERT_NE(testPanel(), nullptr);
    // Destroys the check while its run is waiting for the panels to appear. Advancing the clock
    // afterwards reaches the moment when that run would have grabbed, and no request may follow.
    f.check.reset();
    f.clock->advance(0.4);
    EXPECT_TRUE(f.grab.requests.isEmpty());
    EXPECT_EQ(testPanel(), nullptr);
    EXPECT_EQ(controlPanel(), nullptr);
}

TEST(InvisibilityResultView, showsEachResultWithTheRunButtonToMatch) {
    CaptureFixture f;
    InvisibilityResultView view(*f.check);
    // The view itself is never shown, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the child would show if the view did.
    const auto shown = [&](QWidget* widget) { return widget->isVisibleTo(&view); };
    const auto text = [](const char* key) { return Localization::text(QString::fromLatin1(key)); };
    EXPECT_TRUE(shown(view.explanation()));
    EXPECT_EQ(view.runButton()->text(), text("invisibility.run"));

    view.runButton()->click();
    EXPECT_TRUE(shown(view.progress()));
    EXPECT_FALSE(view.runButton()->isEnabled()) << "one run at a time from the button";
    EXPECT_FALSE(shown(view.explanation()));
    f.clock->advance(0.4);
    EXPECT_TRUE(shown(view.passedLabel()));
    EXPECT_EQ(view.passedLabel()->text(), text("invisibility.passed"));
    EXPECT_TRUE(view.runButton()->isEnabled());
    EXPECT_EQ(view.runButton()->text(), text("invisibility.runAgain"));

    f.honoursExclusion = false;
    view.runButton()->click();
    f.clock->advance(0.4);
    EXPECT_TRUE(shown(view.failedLabel()));
    EXPECT_TRUE(shown(view.advice()));
    EXPECT_FALSE(shown(view.passedLabel()));
    // Goes through every label, not just the known ones, so that a number slipping into another
    // text is noticed. This run's share is 1.0, hence the search for "100" as well as the percent
    // sign.
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (!shown(label)) continue;
        EXPECT_FALSE(label->text().contains(QLatin1Char('%')) || label->text().contains(QStringLiteral("100")))
            << "no share shown: " << label->text().toStdString();
    }

    f.grab.grabError = QStringLiteral("Picture refused: 5");
    view.runButton()->click();
    f.clock->advance(0.4);
    EXPECT_TRUE(shown(view.errorLabel()));
    EXPECT_EQ(view.errorLabel()->text(), QStringLiteral("Picture refused: 5")) << "the message as the check made it";

    // No screen: the view stays as it was.
    f.screens.list.clear();
    view.runButton()->click();
    EXPECT_TRUE(shown(view.errorLabel()));

    // The screen list is still empty at this point, so this also shows that missing access is
    // reported ahead of a missing screen.
    f.grab.access = false;
    view.runButton()->click();
    EXPECT_TRUE(shown(view.permissionText()));
    ASSERT_TRUE(shown(view.allowButton()));
    view.allowButton()->click();
    EXPECT_EQ(f.grab.accessRequests, 1);
    EXPECT_EQ(f.check->result(), Result::needsPermission()) << "asking does not run the check";
}

// The real thing on an X server of its own: two prompter panels, a real picture of the
// screen from the X server, and the honest answer that X11 shows every window to capture.
// The pane then says so, beside its switch that cannot take effect here.
TEST(InvisibilityOnX11, aRealCheckFindsThePrompterVisibleToCapture) {
    const OwnXServer run = OwnXServer::start(QStringLiteral("1920x1080x24"));
    // Outside the child, this process just passes on how the child fared, as a skip or as its
    // output. The checks below run in the child, on the new server.
    if (!run.inChild) {
        if (run.skipped()) GTEST_SKIP() << run.output.toStdString();
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    SettingsFakes fakes;
    // The system's own implementations take the place of the fakes in the environment. They are
    // declared before the pane, which is therefore destroyed first and never holds pointers to
    // services that are gone.
    const std::unique_ptr<ScreenInfo> screens = makeSystemScreenInfo();
    const std::unique_ptr<CaptureExclusion> exclusion = makeSystemCaptureExclusion();
    const std::unique_ptr<ScreenGrab> grab = makeSystemScreenGrab();
    SettingsEnvironment environment = fakes.environment();
    environment.screens = screens.get();
    environment.captureExclusion = exclusion.get();
    environment.screenGrab = grab.get();
    environment.clock = systemClock();
    PrivacySettings pane(environment);
    pane.show();
    EXPECT_FALSE(pane.hideSwitch()->isEnabled());
    EXPECT_FALSE(pane.hideNote()->isHidden());

    pane.checkView()->runCheck();
    ASSERT_EQ(pane.check().result(), Result::running());
    // The real clock is in use, so the result has to be waited for, with a limit in case the run
    // never ends.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pane.check().result().kind != Kind::running; }, 10000));
    const Result result = pane.check().result();
    ASSERT_EQ(result.kind, Kind::failed) << "never hidden on X11; error: " << result.message.toStdString();
    // Asks for more than 0.9 rather than exactly 1, unlike the composed pictures, since this one
    // comes from a real screen.
    EXPECT_GT(result.share, 0.9) << "the test panel is all there in the picture";
    EXPECT_TRUE(pane.checkView()->failedLabel()->isVisibleTo(&pane));
    EXPECT_EQ(testPanel(), nullptr);
    EXPECT_EQ(controlPanel(), nullptr);
}
