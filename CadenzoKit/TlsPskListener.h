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
// At most `maxHandshakes` connections handed out are still in their handshake, and at most
// `maxPerPeer` of them come from one peer (one IPv4 address, one IPv6 /64 network). A newcomer
// for whom there is no place takes the place of the handshake that has waited longest on its
// peer, whatever its stage: one whose peer has not sent its ClientHello
// (TlsPskConnection::isSilent), the oldest first, else the one whose peer was heard from least
// recently; among the newcomer's own peer's when that peer holds its share. So a handshake
// that stalls at any stage keeps no phone out, and one peer cannot push out another's. One
// handshake is dropped per pass of the event loop, the newcomer following in the next: a flood
// of connections neither keeps the loop from running nor piles up connections that only the
// loop can free. A failed accept (out of descriptors, a connection reset before it was taken)
// pauses accepting for a while that doubles with each failure in a row, so a process at its
// descriptor limit neither spins nor stops accepting for good.
class TlsPskListener final : public QObject {
public:
    static constexpr int kMaxHandshakes = 8;
    static constexpr int kMaxHandshakesPerPeer = 4;
    // Connections the system holds for the listener until it takes them: enough that a flood
    // holding every place does not fill it, so a phone's connection is queued, not refused.
    static constexpr int kListenBacklog = 256;

    explicit TlsPskListener(RemoteParameters parameters, QObject* parent = nullptr, int maxHandshakes = kMaxHandshakes,
                            int maxPerPeer = kMaxHandshakesPerPeer);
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

    // Whether two addresses are one peer: the same IPv4 address, or one IPv6 /64 network, in
    // which a device picks its addresses freely.
    static bool isSamePeer(const QHostAddress& a, const QHostAddress& b);

private:
    struct Handshake {
        QPointer<TlsPskConnection> connection;
        QHostAddress peer;
    };

    void acceptPending();
    // Runs acceptPending() in the next pass of the event loop (once, however often asked).
    void acceptInNextPass();
    void acceptFailed(QAbstractSocket::SocketError error);
    void handOut(std::unique_ptr<QTcpSocket> socket, const QHostAddress& peer);
    void handshakeEnded(const TlsPskConnection* connection);
    int handshakesOf(const QHostAddress& peer) const;
    bool hasPlaceFor(const QHostAddress& peer) const { return handshakesInFlight() < m_maxHandshakes && handshakesOf(peer) < m_maxPerPeer; }
    // Drops the handshake whose place a newcomer from `peer` takes.
    void dropForNewcomer(const QHostAddress& peer);

    QTcpServer m_server;
    std::shared_ptr<const RemoteParameters> m_parameters;
    int m_maxHandshakes;
    int m_maxPerPeer;
    // The connections handed out that are still in their handshake, oldest first.
    std::vector<Handshake> m_handshakes;
    // A newcomer taken whose place was made by a drop; handed out in the next pass.
    std::unique_ptr<QTcpSocket> m_waiting;
    bool m_droppedInThisPass = false;
    bool m_acceptQueued = false;
    AcceptBackoff m_backoff;
    QTimer m_resume;
};
