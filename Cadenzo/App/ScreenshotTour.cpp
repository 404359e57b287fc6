#include "ScreenshotTour.h"

#include "AppModel.h"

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

}  // namespace

QString folder() { return qEnvironmentVariable("CADENZO_SCREENSHOT_DIR"); }

void start(AppModel& app, QWidget& window, const QString& folder) {
    QDir().mkpath(folder);
    QPointer<QWidget> shown(&window);
    // After the opening of the first window; the first launch's onboarding is closed so that
    // the pictures show the library.
    QTimer::singleShot(3000, &app, [&app, shown, folder] {
        OnboardingWindow::finish();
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
    });
}

}  // namespace ScreenshotTour
