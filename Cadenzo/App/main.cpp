// The Cadenzo program: one copy per user; closing the last window leaves it running, and on
// quitting it writes every script.
#include "App/AppDelegate.h"
#include "App/Dialogs.h"
#include "App/Legal.h"
#include "App/MainView.h"

#include "Platform/Clock.h"
#include "Platform/PowerState.h"
#include "Platform/RunningUnderTests.h"
#if __has_include("Prompter/ScreenPrompterStage.h")
#include "Prompter/ScreenPrompterStage.h"
#endif

#include <QApplication>
#include <QPointer>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Cadenzo"));
    QApplication::setApplicationName(QStringLiteral("Cadenzo"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!isRunningUnderTests()) Legal::applyLanguage();
    Legal::loadInterfaceLanguage();

    AppDelegate::Services services;
#if __has_include("Prompter/ScreenPrompterStage.h")
    services.model.makeStage = [clock = systemClock()] { return makeScreenPrompterStage(clock); };
#endif
    AppDelegate delegate(std::move(services));
    if (delegate.launch() == AppDelegate::Launch::otherCopyRaised) return 0;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::terminate);

    // The library window. Closing it leaves the program running; a second copy started later
    // brings it back (made anew when it was closed).
    const std::unique_ptr<Dialogs> dialogs = makeQtDialogs();
    const std::unique_ptr<PowerState> power = makeSystemPowerState();
    QPointer<MainView> window;
    const auto showMainWindow = [&] {
        if (!window) {
            window = new MainView(delegate.app()->library(), *dialogs, *power, systemClock());
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->setWindowTitle(QStringLiteral("Cadenzo"));
            window->resize(1100, 700);
        }
        window->show();
        window->raise();
        window->activateWindow();
    };
    QObject::connect(&delegate, &AppDelegate::activationRequested, &delegate, showMainWindow);
    showMainWindow();
    const int status = application.exec();
    delete window;
    return status;
}
