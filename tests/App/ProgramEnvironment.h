#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

// The environment a test starts the program in: this process's, with a home of the program's
// own (`home`; the XDG folders inside it are made here), the offscreen platform, no X server and
// no desktop buses, so the keyring, logind and Avahi are simply absent and no session bus is
// launched. Without DISPLAY the program grabs no global hotkeys and touches no X server: the one
// the tests were started on is shared by every test running at the same time, and the
// program's grabs would take keys that another test presses or grabs for itself.
inline QProcessEnvironment programEnvironment(const QString& home) {
    for (const char* folder : {"data", "state", "config", "run"}) QDir().mkpath(home + u'/' + QLatin1String(folder));
    QFile(home + QStringLiteral("/run")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-session-bus"));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-system-bus"));
    environment.remove(QStringLiteral("CADENZO_SCREENSHOT_DIR"));
    return environment;
}
