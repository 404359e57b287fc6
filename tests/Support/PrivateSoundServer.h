#pragma once

// A PulseAudio server of the test's own: its socket, state and home lie in a folder of the test
// process, so it never meets the user's server or another test's. Its output is a null sink
// ("speaker"); the default input ("mic") is that sink's monitor remapped as a source of its own,
// so what the test plays into the speaker is what a program hears from the microphone. The
// test can kill the server (as a crash would) and start it again on the same socket. While it
// lives, this process's own PulseAudio clients reach it (PULSE_SERVER), and so do the programs
// the test starts with the process's environment. The server ends with this object, or with the
// process that started it when that is killed. bench/FollowingCpu runs the microphone path on it
// too.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <memory>

#include <sys/prctl.h>

class PrivateSoundServer {
public:
    // None, with `why` set, when no PulseAudio server can be run here. The speaker plays at
    // `rate` Hz in two channels; 0 leaves the server's own default.
    static std::unique_ptr<PrivateSoundServer> start(const QString& folder, QString* why, int rate = 0) {
        for (const char* tool : {"pulseaudio", "pactl", "paplay"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                *why = QStringLiteral("%1 is not installed (tools/deps/test-tools.txt)").arg(QLatin1String(tool));
                return nullptr;
            }
        }
        std::unique_ptr<PrivateSoundServer> server(new PrivateSoundServer(folder, rate));
        qputenv("PULSE_SERVER", server->address().toLocal8Bit());
        if (!server->start()) {
            *why = QStringLiteral("pulseaudio did not start: ") + server->m_log;
            return nullptr;
        }
        return server;
    }

    ~PrivateSoundServer() {
        for (const auto& player : m_players) {
            player->kill();
            player->waitForFinished(2000);
        }
        kill();
        if (m_previousAddress.isNull()) qunsetenv("PULSE_SERVER");
        else qputenv("PULSE_SERVER", m_previousAddress);
    }

    // What a client puts in PULSE_SERVER to reach this server.
    QString address() const { return QStringLiteral("unix:") + m_runtime + QStringLiteral("/native"); }
    // The folder whose "pulse/native" is the socket: a program whose XDG_RUNTIME_DIR is this
    // folder finds the server without being told.
    QString runtimeFolder() const { return m_folder; }

    // Starts the server (again, after kill()); false when it does not answer within 10 s.
    bool start() {
        QFile script(m_folder + QStringLiteral("/server.pa"));
        if (!script.open(QIODevice::WriteOnly)) return false;
        const QByteArray format = m_rate > 0 ? QByteArray(" rate=") + QByteArray::number(m_rate) + " channels=2" : QByteArray();
        script.write("load-module module-native-protocol-unix auth-anonymous=1\n"
                     "load-module module-null-sink sink_name=speaker" + format + " sink_properties=device.description=Speaker\n"
                     "load-module module-remap-source master=speaker.monitor source_name=mic "
                     "source_properties=device.description=Microphone\n"
                     "set-default-sink speaker\n"
                     "set-default-source mic\n");
        script.close();
        QProcessEnvironment environment = serverEnvironment();
        // No session bus, no X display: the server stays to itself.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("-F"), script.fileName()});
        if (!m_server.waitForStarted(5000)) return false;
        const QDeadlineTimer deadline(10000);
        bool up = false;
        while (!deadline.hasExpired() && m_server.state() == QProcess::Running) {
            if ((up = pactl({QStringLiteral("info")}).contains(QLatin1String("mic")))) break;
            QThread::msleep(20);
        }
        m_log = QString::fromLocal8Bit(m_server.readAll());
        return up;
    }

    // Kills the server at once, without a goodbye to its clients.
    void kill() {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.kill();
        m_server.waitForFinished(5000);
        QFile::remove(m_runtime + QStringLiteral("/native"));
    }

    bool running() { return m_server.state() == QProcess::Running; }

    // Plays a WAV file into the speaker, so the microphone hears it; returns at once.
    void play(const QString& wavFile) {
        auto& player = m_players.emplace_back(std::make_unique<QProcess>());
        player->setProcessEnvironment(clientEnvironment());
        player->start(QStringLiteral("paplay"), {QStringLiteral("--device=speaker"), wavFile});
    }

    // A WAV file of `text` spoken by flite, made in the server's folder; empty when flite is missing.
    QString speech(const QString& text, const QString& name = QStringLiteral("speech")) {
        const QString file = m_folder + u'/' + name + QStringLiteral(".wav");
        QProcess flite;
        flite.start(QStringLiteral("flite"), {QStringLiteral("-t"), text, QStringLiteral("-o"), file});
        flite.waitForFinished(20000);
        return QFile::exists(file) ? file : QString();
    }

    // The application names of the clients that record from the server now.
    QStringList recordingApplications() {
        static const QRegularExpression name(QStringLiteral("application\\.name = \"([^\"]*)\""));
        QStringList names;
        auto matches = name.globalMatch(pactl({QStringLiteral("list"), QStringLiteral("source-outputs")}));
        while (matches.hasNext()) names.append(matches.next().captured(1));
        return names;
    }

    QString pactl(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(clientEnvironment());
        tool.start(QStringLiteral("pactl"), arguments);
        tool.waitForFinished(5000);
        return QString::fromLocal8Bit(tool.readAllStandardOutput());
    }

private:
    PrivateSoundServer(const QString& folder, int rate)
        : m_folder(folder), m_runtime(folder + QStringLiteral("/pulse")), m_rate(rate),
          m_previousAddress(qEnvironmentVariableIsSet("PULSE_SERVER") ? qgetenv("PULSE_SERVER") : QByteArray()) {
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment serverEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_folder);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder + QStringLiteral("/config"));
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_runtime);
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_folder + QStringLiteral("/state"));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        return environment;
    }
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment environment = serverEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address());
        return environment;
    }

    QString m_folder;
    QString m_runtime;
    int m_rate;   // the speaker's; 0: the server's default
    QByteArray m_previousAddress;   // null when PULSE_SERVER was not set
    QString m_log;
    QProcess m_server;
    std::vector<std::unique_ptr<QProcess>> m_players;   // stopped when the server goes
};
