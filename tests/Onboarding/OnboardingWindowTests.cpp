#include "Onboarding/OnboardingView.h"
#include "Onboarding/OnboardingWindow.h"
#include "Onboarding/TryItStep.h"

#include "OnboardingFixture.h"
#include "TestSupport.h"

#include "InterfaceKit/GlassPillButtonStyle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

OnboardingView* viewOf(QWidget* window) { return window ? window->findChild<OnboardingView*>() : nullptr; }

// Records whether "onboarding.done" was already set when a window first showed.
class ShowWatcher final : public QObject {
public:
    std::optional<bool> doneWhenShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("onboardingWindow") && !doneWhenShown)
            doneWhenShown = QSettings().value(QStringLiteral("onboarding.done")).toBool();
        return false;
    }
};

struct OnboardingWindowTest : ::testing::Test {
    OnboardingFixture fixture;
    void SetUp() override { TestSupport::clearSettings(); }
    void TearDown() override {
        OnboardingWindow::finish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(OnboardingWindowTest, theFlagIsWrittenBeforeTheWindowShowsAndTheWindowIsFixedAndCentred) {
    ShowWatcher watcher;
    qApp->installEventFilter(&watcher);
    OnboardingWindow::show(fixture.environment());
    qApp->removeEventFilter(&watcher);
    EXPECT_EQ(watcher.doneWhenShown, true);

    QWidget* window = OnboardingWindow::current();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(640, 480));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPointF offCentre = QRectF(window->geometry()).center() - QRectF(screen).center();
    EXPECT_LE(offCentre.manhattanLength(), 1.0);
}

TEST_F(OnboardingWindowTest, aSecondRequestBringsTheSameWindowForward) {
    OnboardingWindow::show(fixture.environment());
    QWidget* first = OnboardingWindow::current();
    OnboardingWindow::show(fixture.environment());
    EXPECT_EQ(OnboardingWindow::current(), first);
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("onboardingWindow")) ++windows;
    EXPECT_EQ(windows, 1);
}

// The close button only hides the window: it comes back where it was left. Skip and finish close
// it for good: the next request builds a new one at the welcome page.
TEST_F(OnboardingWindowTest, closingKeepsTheWindowAndFinishingDropsIt) {
    OnboardingWindow::show(fixture.environment());
    QWidget* window = OnboardingWindow::current();
    viewOf(window)->moveBy(+1);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(OnboardingWindow::current(), window);
    OnboardingWindow::show(fixture.environment());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(viewOf(window)->step(), OnboardingView::Step::tryIt);

    viewOf(window)->secondaryButton()->click();  // skip
    EXPECT_EQ(OnboardingWindow::current(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    OnboardingWindow::show(fixture.environment());
    ASSERT_NE(OnboardingWindow::current(), nullptr);
    EXPECT_EQ(viewOf(OnboardingWindow::current())->step(), OnboardingView::Step::welcome);
}

// Return pressed in the window, as the window system delivers it, answers the primary button
// on every page: also after the try-it page, which held the keyboard, has gone.
TEST_F(OnboardingWindowTest, returnInTheWindowPressesThePrimaryButtonOnEveryPage) {
    OnboardingWindow::show(fixture.environment());
    QWidget* window = OnboardingWindow::current();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    OnboardingView* view = viewOf(window);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    ASSERT_EQ(view->step(), OnboardingView::Step::tryIt);
    // The user pressed the page's own button, which took the keyboard.
    auto* open = view->page()->findChild<TryItStep*>()->openButton();
    open->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(open->hasFocus());
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    ASSERT_EQ(view->step(), OnboardingView::Step::tips);
    fixture.clock->advance(2);  // the try-it page slides out and goes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::keyClick(window->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(OnboardingWindow::current(), nullptr) << "finish closes the window";
}

}  // namespace
