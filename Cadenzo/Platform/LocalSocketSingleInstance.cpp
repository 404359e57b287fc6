// One running copy per user, through a local socket in the private runtime folder.
#include "SingleInstance.h"

#include "AppPaths.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr int kConnectTimeoutMs = 1000;
const QByteArray kActivate = "activate\n";

class LocalSocketSingleInstance final : public SingleInstance {
public:
    explicit LocalSocketSingleInstance(const QString& name) : m_path(AppPaths::runtimeFolder() + QLatin1Char('/') + name) {}

    bool claim() override {
        if (m_server) return true;
        if (!AppPaths::ensurePrivateFolder(AppPaths::runtimeFolder())) return false;
        // Someone answers: another copy runs. Nobody answers: no copy runs, or a crashed copy
        // left its socket behind, which we take over. (Qt binds owner-only sockets under a
        // temporary name and renames them into place, so listen() alone would not notice.)
        if (reachOther()) return false;
        QLocalServer::removeServer(m_path);
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(m_path)) return false;
        QObject::connect(server.get(), &QLocalServer::newConnection, this, [this] { acceptRequests(); });
        m_server = std::move(server);
        return true;
    }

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
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace

std::unique_ptr<SingleInstance> makeSystemSingleInstance(const QString& name) {
    return std::make_unique<LocalSocketSingleInstance>(name);
}
