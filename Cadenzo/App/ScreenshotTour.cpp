#include "ScreenshotTour.h"

#include "AppModel.h"

#include "Onboarding/OnboardingView.h"
#include "Onboarding/OnboardingWindow.h"
#include "Settings/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ScreenshotTour {

namespace {

void grabScreen(const QString& path) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) screen->grabWindow(0).save(path);
}

// Opens the settings window through its menu item and takes a picture of it on every tab,
// "settings-<tag>.png"; then quits.
void photographSettings(AppModel& app, const QPointer<QWidget>& window, const QString& folder) {
    QAction* open = window ? window->findChild<QAction*>(QStringLiteral("openSettings")) : nullptr;
    if (open) open->trigger();
    SettingsView* view = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* settings = qobject_cast<SettingsView*>(top); settings && settings->isVisible()) view = settings;
    if (!view) {
        QCoreApplication::quit();
        return;
    }
    const QList<int> tags = view->tags();
    for (int i = 0; i < tags.size(); ++i) {
        QTimer::singleShot(800 * i, &app, [view = QPointer<SettingsView>(view), tag = tags[i], folder] {
            if (view) view->setTab(tag);
        });
        QTimer::singleShot(800 * i + 600, &app, [view = QPointer<SettingsView>(view), tag = tags[i], folder, last = i + 1 == tags.size()] {
            if (view) view->grab().save(folder + QStringLiteral("/settings-%1.png").arg(tag));
            if (last) QCoreApplication::quit();
        });
    }
}

// The first launch's onboarding window, when it is open: a picture of the screen, then one of
// the window on each step, "onboarding-<step>.png"; then the window is finished and, a moment
// later, `next` runs.
void photographOnboarding(AppModel& app, const QString& folder, std::function<void()> next) {
    QWidget* window = OnboardingWindow::current();
    auto* view = window ? window->findChild<OnboardingView*>() : nullptr;
    if (!view) {
        next();
        return;
    }
    grabScreen(folder + QStringLiteral("/onboarding.png"));
    const QString steps[] = {QStringLiteral("welcome"), QStringLiteral("try-it"), QStringLiteral("tips")};
    for (int i = 0; i < OnboardingView::kStepCount; ++i) {
        QTimer::singleShot(700 * i, &app, [&app, view = QPointer<OnboardingView>(view), folder, name = steps[i], i, next] {
            if (view) {
                view->window()->grab().save(folder + QStringLiteral("/onboarding-%1.png").arg(name));
                if (i + 1 < OnboardingView::kStepCount) view->advance();
            }
            if (i + 1 == OnboardingView::kStepCount) {
                OnboardingWindow::finish();
                // The windows below repaint what it covered first.
                QTimer::singleShot(500, &app, next);
            }
        });
    }
}

// The library window, then the prompter started on the selected script, twice a few seconds
// apart; then the settings.
void photographLibraryAndPrompter(AppModel& app, const QPointer<QWidget>& shown, const QString& folder) {
    grabScreen(folder + QStringLiteral("/library.png"));
    if (shown) shown->grab().save(folder + QStringLiteral("/library-window.png"));
    app.toggleStartStop();
    QTimer::singleShot(2500, &app, [&app, shown, folder] {
        grabScreen(folder + QStringLiteral("/prompter.png"));
        QTimer::singleShot(4000, &app, [&app, shown, folder] {
            grabScreen(folder + QStringLiteral("/prompter-later.png"));
            photographSettings(app, shown, folder);
        });
    });
}

}  // namespace

QString folder() { return qEnvironmentVariable("CADENZO_SCREENSHOT_DIR"); }

void start(AppModel& app, QWidget& window, const QString& folder) {
    QDir().mkpath(folder);
    QPointer<QWidget> shown(&window);
    // The opening over the first window, a few frames of it.
    const int openingFrames[] = {250, 800, 1500, 2100};
    for (int i = 0; i < 4; ++i)
        QTimer::singleShot(openingFrames[i], &app, [folder, i] { grabScreen(folder + QStringLiteral("/opening-%1.png").arg(i + 1)); });
    QTimer::singleShot(3000, &app, [&app, shown, folder] {
        photographOnboarding(app, folder, [&app, shown, folder] { photographLibraryAndPrompter(app, shown, folder); });
    });
}

}  // namespace ScreenshotTour
