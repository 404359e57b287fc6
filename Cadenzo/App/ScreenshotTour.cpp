#include "ScreenshotTour.h"

#include "AppModel.h"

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

}  // namespace

QString folder() { return qEnvironmentVariable("CADENZO_SCREENSHOT_DIR"); }

void start(AppModel& app, QWidget& window, const QString& folder) {
    QDir().mkpath(folder);
    QPointer<QWidget> shown(&window);
    QTimer::singleShot(1000, &app, [&app, shown, folder] {
        grabScreen(folder + QStringLiteral("/library.png"));
        if (shown) shown->grab().save(folder + QStringLiteral("/library-window.png"));
        app.toggleStartStop();
        QTimer::singleShot(2500, &app, [&app, folder] {
            grabScreen(folder + QStringLiteral("/prompter.png"));
            QTimer::singleShot(4000, &app, [folder] {
                grabScreen(folder + QStringLiteral("/prompter-later.png"));
                QCoreApplication::quit();
            });
        });
    });
}

}  // namespace ScreenshotTour
