#pragma once

#include "CadenzoKit/AcceptBackoff.h"
#include "CadenzoKit/RemoteConnection.h"
#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/TlsPskConnection.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// Accepts TCP connections and hands each one, not yet started, as a server end of a
// TLS-PSK connection under the listener's parameters. Its parameters never change: a new key
// set means a new listener.
//
// At most `maxHandshakes` connections handed out are still in their handshake. When they are
// all taken and another connection waits, the oldest of them whose peer has not sent its
// ClientHello (TlsPskConnection::isSilent) is failed to make room, so connections that never
// speak keep no phone out; when every one of them has spoken, the newcomer waits in the
// system's backlog until one becomes ready, fails, is cancelled or is dropped. A failed accept
// (out of descriptors, a connection reset before it was taken) pauses accepting for a while
// that doubles with each failure in a row, so a process at its descriptor limit neither spins
// nor stops accepting for good.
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
    int handshakesInFlight() const { return int(m_handshakes.size()); }

private:
    void acceptPending();
    void acceptFailed(QAbstractSocket::SocketError error);
    void handshakeEnded(const TlsPskConnection* connection);
    // Fails the oldest silent connection in its handshake; false when there is none.
    bool dropOldestSilent();

    QTcpServer m_server;
    std::shared_ptr<const RemoteParameters> m_parameters;
    int m_maxHandshakes;
    // The connections handed out that are still in their handshake, oldest first.
    std::vector<QPointer<TlsPskConnection>> m_handshakes;
    AcceptBackoff m_backoff;
    QTimer m_resume;
};
