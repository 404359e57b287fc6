#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

namespace TestSupport {

QTemporaryDir& processDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/cadenzo-test-XXXXXX"));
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
