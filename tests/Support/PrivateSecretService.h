/*
 * Brings the service up entirely in the constructor: it finds the tools, writes a bus
 * configuration, starts dbus-daemon, puts the address that daemon prints into the environment,
 * then starts the keyring on that bus and polls until the secrets name has an owner. A missing
 * tool or a daemon that does not come up ends the constructor early with the reason in a string,
 * so callers check that string before they use the service. The destructor ends whichever of the
 * two processes still runs.
 */
#pragma once

// A private session bus with gnome-keyring's secret service and an unlocked login keyring, for
// this test process only: the process's own libsecret clients reach it (DBUS_SESSION_BUS_ADDRESS),
// and so do the programs it starts with its environment.

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

class PrivateSecretService {
public:
    QString failure;  // why it could not be started; empty when it runs

    PrivateSecretService() {
        const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        const QString busSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
        if (busDaemon.isEmpty() || keyring.isEmpty() || busSend.isEmpty()) {
            failure = QStringLiteral("dbus-daemon, dbus-send or gnome-keyring-daemon is not installed");
            return;
        }
        const QString folder = TestSupport::freshFolder(QStringLiteral("secret-service"));
        QFile config(folder + QStringLiteral("/bus.conf"));
        config.open(QIODevice::WriteOnly);
        // With unix:dir the daemon picks the socket's name inside the folder itself, so the
        // address is known only once it prints it. The policy lets a client own any name, which
        // the keyring needs to claim its own.
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>)").arg(folder).toUtf8());
        config.close();

        // Without --nofork the daemon would detach, and the destructor could no longer end it
        // through m_bus.
        m_bus.start(busDaemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000)) {
            failure = QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString();
            return;
        }
        const QByteArray address = m_bus.readLine().trimmed();
        // Clients read this variable when they connect, so create this object before the process
        // first uses the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.start(keyring, {QStringLiteral("--unlock"), QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000)) {
            failure = QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString();
            return;
        }
        m_keyring.write("cadenzo-test-password");
        m_keyring.waitForBytesWritten(2000);
        // With --unlock the keyring reads the password from standard input up to its end, so it
        // waits until this channel closes.
        m_keyring.closeWriteChannel();
        // The pauses alone allow about 5 s (100 times 50 ms).
        for (int attempt = 0; attempt < 100; ++attempt) {
            QProcess ask;
            ask.setProcessEnvironment(environment);
            ask.start(busSend, {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                                QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                QStringLiteral("string:org.freedesktop.secrets")});
            ask.waitForFinished(2000);
            if (ask.readAllStandardOutput().contains("boolean true")) return;
            if (m_keyring.state() != QProcess::Running) break;
            QThread::msleep(50);
        }
        failure = QStringLiteral("gnome-keyring-daemon did not offer the secret service: ") +
                  QString::fromUtf8(m_keyring.readAllStandardError());
    }

    ~PrivateSecretService() {
        // The keyring goes first, while the bus it is connected to still runs.
        for (QProcess* process : {&m_keyring, &m_bus}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(3000)) process->kill(), process->waitForFinished(3000);
        }
    }

private:
    QProcess m_bus;
    QProcess m_keyring;
};
