#pragma once

#include "CadenzoKit/AcceptBackoff.h"
#include "CadenzoKit/RemoteConnection.h"
#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/TlsPskConnection.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Accepts TCP connections and hands each one, not yet started, as a server end of a
// TLS-PSK connection under the listener's parameters. Its parameters never change: a new key
// set means a new listener.
//
// At most `maxHandshakes` connections handed out are still in their handshake: enough that a
// handshake keeps its place for as long as the places last against the rate at which
// newcomers arrive, which lets a phone's handshake finish while many devices open and stall
// handshakes of their own. A newcomer for whom there is no place takes the place of a
// handshake of the peer holding the most places (see peerKey()): among that peer's, one whose
// socket has never sent a byte goes first, the oldest first, and else the one heard from least
// recently. So a peer with one handshake in flight, a phone, loses it only when no peer holds
// more, and a socket that never spoke never outranks a handshake that has.
//
// A peer whose handshake was dropped after it had spoken is refused (closed as soon as it is
// accepted) for kRefusalAfterDrop, so that it cannot take a place back at once; a peer dropped
// before it spoke cost nothing and is not refused. Each pass of the event loop takes at most
// kAcceptsPerPass newcomers and drops at most one handshake, the newcomer following in the
// next pass: a flood of connections neither keeps the loop from running nor piles up
// connections that only the loop can free. A failed accept (out of descriptors, a connection
// reset before it was taken) pauses accepting for a while that doubles with each failure in a
// row, so a process at its descriptor limit neither spins nor stops accepting for good.
class TlsPskListener final : public QObject {
public:
    // A handshake in flight holds about 70 KB (socket, TLS state, the server's channel).
    static constexpr int kMaxHandshakes = 256;
    static constexpr int kAcceptsPerPass = 16;
    static constexpr std::chrono::milliseconds kRefusalAfterDrop {1000};
    // Peers refused at the same time; the one whose refusal ends first makes room for another.
    static constexpr int kMaxRefusedPeers = 1024;
    // Connections the system holds for the listener until it takes them (the system caps it
    // at its own limit): a flood arriving while the loop is busy does not fill it, so a
    // phone's connection is queued, not left to retry its SYN.
    static constexpr int kListenBacklog = 4096;

    // A subnet of this computer's own: an address and its prefix length.
    using Subnet = std::pair<QHostAddress, int>;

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

    // The peer an address belongs to: an IPv4 address is a peer of its own; so is an IPv6
    // address on this computer's own networks (`localSubnets`, and loopback), where every
    // device shares the /64; any other IPv6 address stands for its /64, in which a device picks
    // its addresses freely. Addresses of one peer give equal keys.
    static QHostAddress peerKey(const QHostAddress& address, const QList<Subnet>& localSubnets);
    // The IPv6 subnets of this computer's interfaces.
    static QList<Subnet> localSubnets();

private:
    using Clock = std::chrono::steady_clock;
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
    bool isRefused(const QHostAddress& peer);
    void refuse(const QHostAddress& peer);
    // Drops the handshake whose place a newcomer takes.
    void dropForNewcomer();
    QHostAddress peerOf(const QHostAddress& address);

    QTcpServer m_server;
    std::shared_ptr<const RemoteParameters> m_parameters;
    int m_maxHandshakes;
    // The connections handed out that are still in their handshake, oldest first, and how
    // many each peer holds.
    std::vector<Handshake> m_handshakes;
    QHash<QHostAddress, int> m_placesOf;
    // Peers refused until the time given.
    QHash<QHostAddress, Clock::time_point> m_refusedUntil;
    QList<Subnet> m_localSubnets;
    Clock::time_point m_localSubnetsRead;
    // A newcomer taken whose place was made by a drop; handed out in the next pass.
    std::unique_ptr<QTcpSocket> m_waiting;
    int m_acceptedInThisPass = 0;
    bool m_droppedInThisPass = false;
    bool m_acceptQueued = false;
    AcceptBackoff m_backoff;
    QTimer m_resume;
};
