#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

int main(int argc, char** argv) {
    // Side effects that only a real launch may have are skipped under this marker.
    qputenv("XCTestConfigurationFilePath", "cadenzo-tests");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    const QString home = TestSupport::processFolder();
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = home + QLatin1Char('/') + QLatin1String(name).toString().toLower();
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    // The temporary folder is open to every user like the system's own, so tests that drop to an
    // ordinary user still reach the files they made there.
    ::chmod(QFile::encodeName(home).constData(), 0711);
    ::chmod(QFile::encodeName(home + QStringLiteral("/tmpdir")).constData(), 01777);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Cadenzo"));
    QCoreApplication::setApplicationName(QStringLiteral("Cadenzo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + QStringLiteral("/settings"));

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left posted (a coroutine resumed by its event loop once its stream ended, a
    // deferred delete) runs before the end, as the running program's event loop would run it,
    // so the leak checker of a sanitizer build sees only what is really lost.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
