/*
 * Launches dbus-daemon with a configuration written on the spot and hands back an object that owns
 * the running process. start() gives out a bus only once the daemon has printed its address, so a
 * caller can connect right away through address(). Destroying the object ends the daemon, so it
 * has to outlive the connections made to it.
 */
#pragma once

// A D-Bus daemon of the test's own, standing in for the system bus: its socket lies in a
// folder of the test process and its policy lets every client own and call anything.

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

class PrivateBus {
public:
    // None, with `why` set, when no dbus-daemon can be run here.
    static std::unique_ptr<PrivateBus> start(const QString& name, QString* why) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) {
            *why = QStringLiteral("dbus-daemon is not installed");
            return nullptr;
        }
        // The constructor is private, which rules out std::make_unique. From here on an early
        // return also runs the destructor, which ends a daemon that came up only halfway.
        std::unique_ptr<PrivateBus> bus(new PrivateBus);
        bus->m_folder = TestSupport::freshFolder(name);
        const QString config = bus->m_folder + QStringLiteral("/bus.conf");
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/><allow send_type="signal"/>
    <allow send_type="method_return"/><allow send_type="error"/>
    <allow receive_type="method_call"/><allow receive_type="signal"/>
    <allow receive_type="method_return"/><allow receive_type="error"/>
  </policy>
</busconfig>
)").arg(bus->m_folder).toUtf8());
        file.close();
        // With --nofork the daemon stays the very process that QProcess started, so terminate()
        // reaches it. The address printed on standard output doubles as the sign that it is
        // listening.
        bus->m_daemon.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // The two waits have separate limits of 5 s each. canReadLine() holds out for a whole
        // line, so the address is never read half written.
        if (!bus->m_daemon.waitForStarted(5000) ||
            !TestSupport::waitUntil([&] { return bus->m_daemon.canReadLine(); }, 5000)) {
            *why = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(bus->m_daemon.readAllStandardError());
            return nullptr;
        }
        bus->m_address = QString::fromLatin1(bus->m_daemon.readLine().trimmed());
        return bus;
    }

    ~PrivateBus() {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
        // After a kill this waits for the process to be gone before m_daemon is destroyed.
        m_daemon.waitForFinished(3000);
    }

    QString address() const { return m_address; }
    QString folder() const { return m_folder; }

private:
    PrivateBus() = default;

    QProcess m_daemon;
    QString m_folder;
    QString m_address;
};
