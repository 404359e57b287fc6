#include "LoginItem.h"

#include "Platform/RunningUnderTests.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace LoginItem {
namespace {

const QString kKey = QStringLiteral("general.openAtLogin");

}  // namespace

bool isEnabled() {
    const QVariant stored = QSettings().value(kKey);
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    // The INI store gives Booleans back as text.
    if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("false")) return false;
    return true;
}

bool isInstalledBuild(const QString& programPath) {
    QDir folder = QFileInfo(programPath).absoluteDir();
    while (true) {
        if (QFileInfo::exists(folder.filePath(QStringLiteral("CMakeCache.txt")))) return false;
        if (!folder.cdUp()) return true;
    }
}

bool isInstalledBuild() { return isInstalledBuild(QCoreApplication::applicationFilePath()); }

void setEnabled(bool on, LoginItemService& service, const LogLine& log) {
    {
        QSettings settings;
        settings.setValue(kKey, on);
    }
    const int status = service.status();
    QString error;
    if (on && status != LoginItemService::kEnabled) {
        if (!service.registerApp(&error)) {
            if (log) log(QStringLiteral("login item register failed: ") + error);
            return;
        }
    } else if (!on && status == LoginItemService::kEnabled) {
        if (!service.unregisterApp(&error)) {
            if (log) log(QStringLiteral("login item unregister failed: ") + error);
            return;
        }
    }
    if (log)
        log(QStringLiteral("login item %1: status %2 (1 = enabled)")
                .arg(on ? QStringLiteral("on") : QStringLiteral("off"))
                .arg(service.status()));
}

void setEnabled(bool on, const LogLine& log) {
    setEnabled(on, *makeSystemLoginItemService(QCoreApplication::applicationFilePath()), log);
}

void syncAtLaunch(LoginItemService& service, const LogLine& log, const QString& programPath) {
    if (isRunningUnderTests() || !isInstalledBuild(programPath)) return;
    setEnabled(isEnabled(), service, log);
}

void syncAtLaunch(LoginItemService& service, const LogLine& log) {
    syncAtLaunch(service, log, QCoreApplication::applicationFilePath());
}

void syncAtLaunch(const LogLine& log) {
    syncAtLaunch(*makeSystemLoginItemService(QCoreApplication::applicationFilePath()), log);
}

}  // namespace LoginItem
