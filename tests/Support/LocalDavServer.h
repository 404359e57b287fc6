#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

// A WebDAV server of our own for tests and benchmarks: Apache 2 with mod_dav (Debian's
// apache2-bin) started on a free loopback port with a configuration written into a temporary
// folder and Basic authentication for one user. It serves the folder "/cadenzo/" (not made
// until a client makes it). When Apache is not installed or does not start, problem() says
// why. Stopped (SIGTERM to the process it started) when destroyed.
class LocalDavServer {
public:
    static constexpr const char* kApache = "/usr/sbin/apache2";
    static constexpr const char* kModules = "/usr/lib/apache2/modules";

    explicit LocalDavServer(QString user = QStringLiteral("alice"), QString password = QStringLiteral("app-password-1"))
        : m_user(std::move(user)), m_password(std::move(password)) {
        if (!QFileInfo::exists(QString::fromLatin1(kApache)) ||
            !QFileInfo::exists(QString::fromLatin1(kModules) + QStringLiteral("/mod_dav_fs.so"))) {
            m_problem = QStringLiteral("Apache with mod_dav is not installed (Debian package apache2-bin; tools/install-deps.sh)");
            return;
        }
        QByteArray pattern = QByteArrayLiteral("/tmp/cadenzo-dav-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            m_problem = QStringLiteral("no temporary folder for Apache");
            return;
        }
        m_root = QString::fromLocal8Bit(pattern);
        // Apache's workers run as nobody when the tests run as root: they must reach the files.
        QFile::setPermissions(m_root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QDir().mkpath(dataFolder());
        QDir().mkpath(m_root + QStringLiteral("/lock"));
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) {
                m_problem = QStringLiteral("running as root, but there is no user nobody for Apache's workers");
                return;
            }
            const group* primary = ::getgrgid(nobody->pw_gid);
            m_runAs = {QString::fromLocal8Bit(nobody->pw_name), primary ? QString::fromLocal8Bit(primary->gr_name) : QString()};
            for (const QString& folder : {dataFolder(), m_root + QStringLiteral("/lock")})
                if (::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
                    m_problem = QStringLiteral("could not hand the server's folders to nobody");
                    return;
                }
        }
        setPassword(m_password);
        for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
            m_port = freePort();
            start();
        }
        if (!running() && m_problem.isEmpty()) m_problem = QStringLiteral("Apache did not start: ") + errorLog();
    }

    ~LocalDavServer() {
        stop();
        if (!m_root.isEmpty()) QDir(m_root).removeRecursively();
    }

    LocalDavServer(const LocalDavServer&) = delete;
    LocalDavServer& operator=(const LocalDavServer&) = delete;

    // Empty while the server runs.
    const QString& problem() const { return m_problem; }
    bool running() const { return m_process && m_process->state() == QProcess::Running && m_listening; }
    int port() const { return m_port; }
    const QString& user() const { return m_user; }
    const QString& password() const { return m_password; }
    // The folder the library syncs into.
    QString folderUrl() const { return QStringLiteral("http://127.0.0.1:%1/cadenzo/").arg(m_port); }
    // Where the server keeps the files of "/".
    QString dataFolder() const { return m_root + QStringLiteral("/data"); }
    QString errorLog() const {
        QFile file(m_root + QStringLiteral("/error.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(2000)) : QString();
    }

    // The user's password from now on (for the next request).
    void setPassword(const QString& password) {
        m_password = password;
        QFile file(m_root + QStringLiteral("/passwd"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(m_user.toUtf8() + ":{SHA}" + QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toBase64() + '\n');
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    // Starts Apache on the port chosen first (again after stop()); true once it accepts
    // connections.
    bool start() {
        if (running()) return true;
        writeConfiguration();
        m_process = std::make_unique<QProcess>();
        m_process->setStandardOutputFile(m_root + QStringLiteral("/console.log"), QIODevice::Append);
        m_process->setStandardErrorFile(m_root + QStringLiteral("/console.log"), QIODevice::Append);
        m_process->start(QString::fromLatin1(kApache),
                         {QStringLiteral("-f"), m_root + QStringLiteral("/httpd.conf"), QStringLiteral("-DFOREGROUND")});
        m_listening = false;
        // Generous: the wait ends as soon as Apache listens or exits, and a loaded machine may
        // take many seconds to start it (a test then skipped would hide what it checks).
        if (!m_process->waitForStarted(30000)) return false;
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (probe.waitForConnected(200)) {
                m_listening = true;
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    // Ends Apache at once (SIGTERM): connections under way are cut.
    void stop() {
        if (!m_process) return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
        m_listening = false;
    }

private:
    static int freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    void writeConfiguration() {
        const QString modules = QString::fromLatin1(kModules);
        QString conf;
        for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav", "dav_fs"})
            conf += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QLatin1String(module), modules);
        if (!m_runAs.first.isEmpty()) {
            conf += QStringLiteral("User %1\n").arg(m_runAs.first);
            if (!m_runAs.second.isEmpty()) conf += QStringLiteral("Group %1\n").arg(m_runAs.second);
        }
        conf += QStringLiteral(
                    "ServerRoot %1\n"
                    "Listen 127.0.0.1:%2\n"
                    "ServerName 127.0.0.1\n"
                    "PidFile %1/httpd.pid\n"
                    "ErrorLog %1/error.log\n"
                    "LogLevel warn\n"
                    "DefaultRuntimeDir %1\n"
                    "Mutex file:%1\n"
                    "StartServers 1\n"
                    "ServerLimit 2\n"
                    "ThreadsPerChild 16\n"
                    "MaxRequestWorkers 32\n"
                    "KeepAlive On\n"
                    "MaxKeepAliveRequests 0\n"
                    "DavLockDB %1/lock/DavLock\n"
                    "DocumentRoot %1/data\n"
                    "<Directory %1/data>\n"
                    "  Dav On\n"
                    "  AuthType Basic\n"
                    "  AuthName \"Cadenzo test\"\n"
                    "  AuthBasicProvider file\n"
                    "  AuthUserFile %1/passwd\n"
                    "  Require valid-user\n"
                    "</Directory>\n")
                    .arg(m_root)
                    .arg(m_port);
        QFile file(m_root + QStringLiteral("/httpd.conf"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(conf.toUtf8());
    }

    QString m_user;
    QString m_password;
    QString m_root;
    QString m_problem;
    std::pair<QString, QString> m_runAs;
    int m_port = 0;
    bool m_listening = false;
    std::unique_ptr<QProcess> m_process;
};
