// Where the keyboard focus is, in the windows the program opens: Tab goes from control to
// control, and every control it reaches shows the focus ring around it, which a press of the
// pointer takes away again while the control keeps the focus.

#include "FakeDialogs.h"
#include "StudioFixture.h"

#include "App/MainView.h"
#include "App/OnboardingLaunch.h"
#include "App/ScriptDetailView.h"
#include "App/ScriptSegments.h"
#include "App/SettingsWindow.h"
#include "InterfaceKit/FocusRing.h"
#include "Onboarding/OnboardingView.h"
#include "Onboarding/OnboardingWindow.h"
#include "Settings/SettingsView.h"
#include "StudioUI/SegmentEditorView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>
#include <functional>

namespace {

// A window to go round, and how to let it go afterwards.
struct OpenWindow {
    QWidget* window = nullptr;
    std::function<void()> close;
};

struct KeyboardFocus : StudioWindowTest {
    FakeDialogs dialogs;
    std::unique_ptr<MainView> library;
    std::unique_ptr<SettingsWindow> settings;
    const int flashTime = QApplication::cursorFlashTime();

    void SetUp() override {
        StudioWindowTest::SetUp();
        FocusRing::install();
        // A caret that does not blink looks the same in every picture.
        QApplication::setCursorFlashTime(0);
    }
    void TearDown() override {
        QApplication::setCursorFlashTime(flashTime);
        OnboardingWindow::finish();
        settings.reset();
        library.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StudioWindowTest::TearDown();
    }

    OpenWindow libraryWindow(bool spokenForms) {
        library = showLibraryWindow(dialogs, power);
        if (spokenForms) library->detailView()->setShowAliases(true);
        return {library.get(), [this] { library.reset(); }};
    }
    OpenWindow segmentSheet() {
        library = showLibraryWindow(dialogs, power);
        SegmentEditorView* sheet = ScriptSegments::open(*app, scriptID(), library.get(), store());
        return {sheet, [this, sheet] {
                    sheet->close();
                    library.reset();
                }};
    }
    OpenWindow settingsPane(int tag) {
        settings = std::make_unique<SettingsWindow>(*app, &shortcuts, dialogs);
        settings->show();
        settings->view()->setTab(tag);
        return {settings->view()->window(), [this] { settings.reset(); }};
    }
    OpenWindow studio() {
        StudioWindow* window = openPrepared(scriptID());
        return {window, [this, window] { close(window); }};
    }
    OpenWindow onboardingStep(int step) {
        OnboardingWindow::show(OnboardingLaunch::environment(*app));
        QWidget* window = OnboardingWindow::current();
        auto* view = window->findChild<OnboardingView*>();
        view->moveBy(step);
        fakes.clock->advance(1);
        EXPECT_TRUE(TestSupport::waitUntil([view] { return view->transitionProgress() >= 1; }));
        return {window, [] { OnboardingWindow::finish(); }};
    }
};

std::string describe(QWidget* control) {
    QString text = QString::fromLatin1(control->metaObject()->className());
    if (!control->accessibleName().isEmpty()) text += QStringLiteral(" \"%1\"").arg(control->accessibleName());
    else if (auto* button = qobject_cast<QAbstractButton*>(control)) text += QStringLiteral(" \"%1\"").arg(button->text());
    return text.toStdString();
}

// The pixels inside `area` whose colour differs between the pictures by more than a glance
// would miss.
int visiblyDifferent(const QImage& a, const QImage& b, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 48) ++count;
        }
    return count;
}

// A press and release of the pointer on the window's own background.
void pressPointer(QWidget* window) {
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(1, 1), window->mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }
}

// Goes round the window's Tab chain until it comes back to its first control. Each control it
// reaches must show a ring: around it the window, pictured with the control holding the
// keyboard focus, differs from the picture after a pointer press, by at least as many clearly
// different pixels as the control's outline is long. Gives the controls without one.
std::vector<std::string> controlsWithoutRing(QWidget* window, int& stops) {
    std::vector<std::string> missing;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return {"the window never became active"};
    QWidget* first = nullptr;
    for (stops = 0; stops < 80; ++stops) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before ? before : window, Qt::Key_Tab);
        QWidget* control = QApplication::focusWidget();
        if (!control || control->window() != window) return {"Tab left the window"};
        if (control == first) return missing;
        if (!first) first = control;
        const QImage ringed = window->grab().toImage();
        pressPointer(window);
        if (QApplication::focusWidget() != control) return {"a press on the background took the focus from " + describe(control)};
        const QImage plain = window->grab().toImage();
        const double scale = ringed.devicePixelRatio();
        const QRect around = QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-16, -16, 16, 16);
        const QRect area = QRect((QRectF(around).topLeft() * scale).toPoint(), (QSizeF(around.size()) * scale).toSize()) & ringed.rect();
        if (visiblyDifferent(ringed, plain, area) < 2 * (control->width() + control->height()) * scale)
            missing.push_back(describe(control));
    }
    return {"Tab never came back to the first control"};
}

}  // namespace

TEST_F(KeyboardFocus, everyControlTabReachesShowsTheRing) {
    struct Case {
        std::string name;
        std::function<OpenWindow(KeyboardFocus&)> open;
        bool rightToLeft = false;
    };
    const Case cases[] = {
        {"library", [](KeyboardFocus& f) { return f.libraryWindow(false); }},
        {"library, Hebrew", [](KeyboardFocus& f) { return f.libraryWindow(false); }, true},
        {"library with spoken forms", [](KeyboardFocus& f) { return f.libraryWindow(true); }},
        {"segment sheet", [](KeyboardFocus& f) { return f.segmentSheet(); }},
        {"studio", [](KeyboardFocus& f) { return f.studio(); }},
        {"onboarding, welcome", [](KeyboardFocus& f) { return f.onboardingStep(0); }},
        {"onboarding, try it", [](KeyboardFocus& f) { return f.onboardingStep(1); }},
        {"onboarding, tips", [](KeyboardFocus& f) { return f.onboardingStep(2); }},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const SettingsTab& tab : SettingsWindow::tabs(SettingsEnvironment()))
        all.push_back({"settings, " + tab.labelKey.toStdString(), [tag = tab.tag](KeyboardFocus& f) { return f.settingsPane(tag); }});

    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        QGuiApplication::setLayoutDirection(c.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        Localization::setLanguage(c.rightToLeft ? QStringLiteral("he") : QStringLiteral("en"));
        const OpenWindow open = c.open(*this);
        ASSERT_NE(open.window, nullptr);
        int stops = 0;
        const std::vector<std::string> missing = controlsWithoutRing(open.window, stops);
        EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
        EXPECT_GE(stops, 2) << "Tab reaches more than one control";
        open.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
