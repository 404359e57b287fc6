#pragma once

// A PulseAudio server of the bench's own, started in a runtime folder of its own so it never
// meets the user's server: a null sink, which the reading is played into, and its monitor
// remapped as the default source, so the application's system microphone hears the reading
// through the sound server as it hears a microphone. Clients reach it through environment()
// (which also turns autospawn off, so no client starts a server of its own); the server ends
// with this object, or with the bench when that is killed.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QThread>

#include <csignal>

#include <sys/prctl.h>

class PrivateSoundServer {
public:
    PrivateSoundServer() = default;
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    ~PrivateSoundServer() {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Starts the server with its sink at `rate` Hz in two channels (what a PulseAudio input
    // usually offers). False with the reason in `error`.
    bool start(int rate, QString* error) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()) {
            *error = QStringLiteral("pulseaudio, pactl or paplay is not installed (tools/deps/test-tools.txt)");
            return false;
        }
        if (!m_folder.isValid()) return *error = QStringLiteral("no temporary folder"), false;
        const QString run = path(QStringLiteral("run"));
        QDir().mkpath(run + QStringLiteral("/pulse"));
        QDir().mkpath(path(QStringLiteral("home")));
        QFile(run).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!write(QStringLiteral("client.conf"), "autospawn = no\n") ||
            !write(QStringLiteral("server.pa"),
                   QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1\n"
                                  "load-module module-null-sink sink_name=reading rate=%1 channels=2 "
                                  "sink_properties=device.description=Reading\n"
                                  "load-module module-remap-source source_name=microphone master=reading.monitor "
                                  "source_properties=device.description=Microphone\n"
                                  "set-default-sink reading\n"
                                  "set-default-source microphone\n")
                       .arg(rate)
                       .toUtf8()))
            return *error = QStringLiteral("cannot write the sound server's files"), false;

        QProcessEnvironment serverEnvironment = environment(QProcessEnvironment::systemEnvironment());
        serverEnvironment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        serverEnvironment.remove(QStringLiteral("PULSE_SERVER"));
        m_server.setProcessEnvironment(serverEnvironment);
        m_server.setStandardOutputFile(path(QStringLiteral("server.log")));
        m_server.setStandardErrorFile(path(QStringLiteral("server.log")), QIODevice::Append);
        // The server goes with the bench, however the bench ends.
        m_server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.start(program, {QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
                                 QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"), QStringLiteral("-F"),
                                 path(QStringLiteral("server.pa"))});
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (m_server.state() == QProcess::NotRunning) break;
            QProcess info;
            info.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            if (info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0) return true;
            QThread::msleep(100);
        }
        *error = QStringLiteral("the sound server did not start (see %1)").arg(path(QStringLiteral("server.log")));
        return false;
    }

    // `base` with what makes PulseAudio clients use this server and no other.
    QProcessEnvironment environment(QProcessEnvironment base) const {
        const QString run = path(QStringLiteral("run"));
        base.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        base.insert(QStringLiteral("PULSE_RUNTIME_PATH"), run + QStringLiteral("/pulse"));
        base.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + run + QStringLiteral("/pulse/native"));
        base.insert(QStringLiteral("PULSE_CLIENTCONFIG"), path(QStringLiteral("client.conf")));
        return base;
    }

private:
    QString path(const QString& name) const { return m_folder.path() + QLatin1Char('/') + name; }
    bool write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir m_folder;
    QProcess m_server;
};
