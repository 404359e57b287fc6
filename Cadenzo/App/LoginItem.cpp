/*
 * Stores the open-at-login preference and brings the desktop's registration into line with it. The
 * overloads fill in the program path and the service and end in the setEnabled() that takes a
 * service, which does the work. The check for a build tree sits in the overloads that take a path,
 * so a direct call with a service skips it.
 */
#include "LoginItem.h"

#include "Platform/AppPaths.h"
#include "Platform/RunningUnderTests.h"

#include <QCoreApplication>
#include <QSettings>

namespace LoginItem {
namespace {

const QString kKey = QStringLiteral("general.openAtLogin");

void storePreference(bool on) { QSettings().setValue(kKey, on); }

}  // namespace

bool isEnabled() {
    const QVariant stored = QSettings().value(kKey);
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    // The INI store gives Booleans back as text.
    if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("false")) return false;
    return true;
}

bool isInstalledBuild(const QString& programPath) { return !AppPaths::isInBuildTree(programPath); }

bool isInstalledBuild() { return isInstalledBuild(QCoreApplication::applicationFilePath()); }

void setEnabled(bool on, LoginItemService& service, const LogLine& log) {
    // Stored before the registration is tried, so the choice outlives a failure and the next
    // launch tries again.
    storePreference(on);
    const int status = service.status();
    QString error;
    // Any status but enabled leads to registering, and below any status but not registered leads
    // to removal, so a state in between is acted on either way.
    if (on && status != LoginItemService::kEnabled) {
        if (!service.registerApp(&error)) {
            if (log) log(QStringLiteral("login item register failed: ") + error);
            return;
        }
    } else if (!on && status != LoginItemService::kNotRegistered) {
        // Off removes a registration that starts another copy of the program as well.
        if (!service.unregisterApp(&error)) {
            if (log) log(QStringLiteral("login item unregister failed: ") + error);
            return;
        }
    }
    // The status is asked again, so the log shows the result and not the state before.
    if (log)
        log(QStringLiteral("login item %1: status %2 (1 = enabled)")
                .arg(on ? QStringLiteral("on") : QStringLiteral("off"))
                .arg(service.status()));
}

void setEnabled(bool on, const LogLine& log, const QString& programPath) {
    if (!isInstalledBuild(programPath)) {
        storePreference(on);
        return;
    }
    setEnabled(on, *makeSystemLoginItemService(programPath), log);
}

void setEnabled(bool on, const LogLine& log) { setEnabled(on, log, QCoreApplication::applicationFilePath()); }

void syncAtLaunch(LoginItemService& service, const LogLine& log, const QString& programPath) {
    if (isRunningUnderTests() || !isInstalledBuild(programPath)) return;
    // Writes the preference back as well: after a first launch an absent one is stored as on.
    setEnabled(isEnabled(), service, log);
}

void syncAtLaunch(LoginItemService& service, const LogLine& log) {
    syncAtLaunch(service, log, QCoreApplication::applicationFilePath());
}

void syncAtLaunch(const LogLine& log) {
    syncAtLaunch(*makeSystemLoginItemService(QCoreApplication::applicationFilePath()), log);
}

}  // namespace LoginItem
