// The Cadenzo program: one copy per user; closing the last window leaves it running, and on
// quitting it writes every script.
#include "App/AppDelegate.h"
#include "App/Legal.h"

#include "Platform/RunningUnderTests.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Cadenzo"));
    QApplication::setApplicationName(QStringLiteral("Cadenzo"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!isRunningUnderTests()) Legal::applyLanguage();
    Legal::loadInterfaceLanguage();

    AppDelegate delegate;
    if (delegate.launch() == AppDelegate::Launch::otherCopyRaised) return 0;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::terminate);
    return application.exec();
}
