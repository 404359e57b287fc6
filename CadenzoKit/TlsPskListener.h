#pragma once

#include "CadenzoKit/AcceptBackoff.h"
#include "CadenzoKit/RemoteConnection.h"
#include "CadenzoKit/RemoteSecurity.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>

// Accepts TCP connections and hands each one, not yet started, as a server end of a
// TLS-PSK connection under the listener's parameters. Its parameters never change: a new key
// set means a new listener.
//
// At most `maxHandshakes` connections handed out are still in their handshake; further ones
// wait in the system's backlog until one of those becomes ready, fails, is cancelled or is
// dropped. A failed accept (out of descriptors, a connection reset before it was taken)
// pauses accepting for a while that doubles with each failure in a row, so a process at its
// descriptor limit neither spins nor stops accepting for good.
class TlsPskListener final : public QObject {
public:
    static constexpr int kMaxHandshakes = 8;

    explicit TlsPskListener(RemoteParameters parameters, QObject* parent = nullptr, int maxHandshakes = kMaxHandshakes);
    ~TlsPskListener() override;

    std::function<void(std::unique_ptr<RemoteConnection> connection)> onConnection;
    // An accept failed for a reason other than a passing shortage; accepting goes on after a pause.
    std::function<void(const QString& error)> onAcceptError;

    // Port 0 picks a free port; see port().
    bool listen(const QHostAddress& address = QHostAddress::Any, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    void close();

    // Connections handed out whose handshake has not ended yet.
    int handshakesInFlight() const { return *m_inFlight; }

private:
    void acceptPending();
    void acceptFailed(QAbstractSocket::SocketError error);

    QTcpServer m_server;
    std::shared_ptr<const RemoteParameters> m_parameters;
    int m_maxHandshakes;
    // Shared with the connections handed out, which may outlive the listener.
    std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);
    AcceptBackoff m_backoff;
    QTimer m_resume;
};
