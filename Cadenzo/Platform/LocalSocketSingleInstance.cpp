// One running copy per user, through a local socket in the private runtime folder.
#include "SingleInstance.h"

#include "AppPaths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/un.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;
const QByteArray kActivate = "activate\n";

class LocalSocketSingleInstance final : public SingleInstance {
public:
    explicit LocalSocketSingleInstance(const QString& name) : m_path(AppPaths::runtimeFolder() + QLatin1Char('/') + name) {}

    Claim claim() override {
        m_unguardedReason.clear();
        if (m_server) return Claim::claimed;
        // Someone answers: another copy runs. Nobody answers: no copy runs, or a crashed copy
        // left its socket behind, which we take over. (Qt binds owner-only sockets under a
        // temporary name and renames them into place, so listen() alone would not notice.)
        if (reachOther()) return Claim::otherCopyRuns;
        const QString folder = AppPaths::runtimeFolder();
        if (!AppPaths::ensurePrivateFolder(folder)) return unguarded(QStringLiteral("the folder %1 cannot be made").arg(folder));
        // A path longer than a local socket may hold can be neither bound nor reached (the
        // runtime folder lies deep: no XDG_RUNTIME_DIR and a long home); say so plainly.
        if (QFile::encodeName(m_path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
            return unguarded(QStringLiteral("the path %1 is longer than a local socket's %2 bytes")
                                 .arg(m_path)
                                 .arg(sizeof(sockaddr_un::sun_path) - 1));
        QLocalServer::removeServer(m_path);
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(m_path)) {
            // A copy that came up between the probe and now holds the socket.
            if (reachOther()) return Claim::otherCopyRuns;
            return unguarded(QStringLiteral("%1 cannot be listened on: %2").arg(m_path, server->errorString()));
        }
        QObject::connect(server.get(), &QLocalServer::newConnection, this, [this] { acceptRequests(); });
        m_server = std::move(server);
        return Claim::claimed;
    }

    QString unguardedReason() const override { return m_unguardedReason; }

    bool activateOther() override {
        QLocalSocket socket;
        socket.connectToServer(m_path);
        if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
        socket.write(kActivate);
        const bool sent = socket.waitForBytesWritten(kConnectTimeoutMs);
        socket.disconnectFromServer();
        return sent;
    }

private:
    Claim unguarded(const QString& why) {
        m_unguardedReason = why;
        return Claim::unguarded;
    }

    bool reachOther() {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        const bool reached = probe.waitForConnected(kConnectTimeoutMs);
        probe.abort();
        return reached;
    }

    void acceptRequests() {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one request exists; anything else is ignored.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                if (socket->canReadLine() && socket->readLine() == kActivate) emit activationRequested();
            });
        }
    }

    QString m_path;
    QString m_unguardedReason;
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace

std::unique_ptr<SingleInstance> makeSystemSingleInstance(const QString& name) {
    return std::make_unique<LocalSocketSingleInstance>(name);
}
