#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

namespace TestSupport {

// Tests make local sockets a few folders down in their process folder (the runtime folder's
// Cadenzo/*.sock, a private bus, a sound server, a program's home), and a socket's path holds at
// most 107 bytes. So the folder goes under TMPDIR only where that is no longer than /tmp; a
// deeper TMPDIR would leave those paths without room.
QString processFolderBase() {
    const QString temporary = QDir::tempPath();
    const QString system = QStringLiteral("/tmp");
    if (temporary.size() <= system.size() || !QFileInfo(system).isDir() || !QFileInfo(system).isWritable()) return temporary;
    return system;
}

QTemporaryDir& processDir() {
    static QTemporaryDir dir(processFolderBase() + QStringLiteral("/cadenzo-test-XXXXXX"));
    return dir;
}

QString processFolder() { return processDir().path(); }

QString freshFolder(const QString& name) {
    QDir dir(processFolder() + QLatin1Char('/') + name);
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

QString sourceFolder() {
    const QString fromEnvironment = qEnvironmentVariable("CADENZO_SOURCE_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(CADENZO_SOURCE_DIR_DEFAULT) : fromEnvironment;
}

void clearSettings() {
    QSettings settings;
    settings.clear();
    settings.sync();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace TestSupport
