// The Cadenzo program: one copy per user; closing the last window leaves it running, and on
// quitting — from the menu, at the end of the session or on SIGTERM/SIGINT — it writes every
// script.
#include "App/AppDelegate.h"
#include "App/LibraryCommands.h"
#include "App/Legal.h"
#include "App/MainView.h"
#include "App/QuitOnSignal.h"
#include "App/ScreenshotTour.h"
#include "App/SettingsWindow.h"
#include "App/StandardCommands.h"

#include "InterfaceKit/FocusRing.h"
#include "Platform/AppPaths.h"
#include "Platform/Clock.h"
#include "Platform/Dialogs.h"
#include "Platform/PowerState.h"
#include "Platform/RunningUnderTests.h"
#include "Settings/Relaunch.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QSettings>

#include <csignal>

int main(int argc, char** argv) {
    // A write past the user's file-size limit fails with EFBIG, which the save reports, instead
    // of ending the program with the edits still in memory.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Cadenzo"));
    QApplication::setApplicationName(QStringLiteral("Cadenzo"));
    // The window manager and the dock match the windows to the installed desktop entry by this
    // name (and by the window class "Cadenzo", from the application name), and show this icon.
    QGuiApplication::setDesktopFileName(QLatin1String(AppPaths::kDesktopID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Desktop/%1.svg").arg(QLatin1String(AppPaths::kDesktopID))));
    QApplication::setQuitOnLastWindowClosed(false);
    FocusRing::install();
    if (!isRunningUnderTests()) Legal::applyLanguage();
    Legal::loadInterfaceLanguage();

    const std::shared_ptr<Clock> clock = systemClock();
    AppDelegate::Services services;
    const std::shared_ptr<Dialogs> dialogs = makeSystemDialogs();
    services.model.clock = clock;
    services.model.dialogs = dialogs;
    services.previousCopy = Relaunch::previousCopy(QCoreApplication::arguments());
    AppDelegate delegate(std::move(services));
    // In place before the library is loaded: a signal during the launch is taken up by the
    // event loop, which then quits through the save.
    QuitOnSignal quitOnSignal;
    if (delegate.launch() == AppDelegate::Launch::otherCopyRaised) return 0;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::terminate);
    AppModel& app = *delegate.app();

    // The library window. Closing it leaves the program running; a second copy started later
    // brings it back (made anew when it was closed).
    const std::unique_ptr<PowerState> power = makeSystemPowerState();
    SettingsWindow settings(app, delegate.shortcuts(), *dialogs);
    QPointer<MainView> window;
    const auto showMainWindow = [&] {
        if (!window) {
            window = new MainView(app.library(), *dialogs, *power, clock);
            window->attachApp(app, delegate.shortcuts());
            settings.addMenuItem(*window->libraryCommands()->fileMenu(), window->standardCommands()->quitAction());
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->setWindowTitle(QStringLiteral("Cadenzo"));
            window->resize(1100, 700);
        }
        // A minimised window is restored first: showing it alone leaves it minimised.
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
        window->raise();
        window->activateWindow();
        app.applyWindowSharing(QSettings().value(QStringLiteral("privacy.hideMainWindowFromSharing")).toBool());
    };
    QObject::connect(&delegate, &AppDelegate::activationRequested, &delegate, showMainWindow);
    showMainWindow();
    if (const QString pictures = ScreenshotTour::folder(); !pictures.isEmpty()) ScreenshotTour::start(app, *window, pictures);
    const int status = application.exec();
    delete window;
    return status;
}
