/*
 * Accepts TCP connections and hands them out as server-side TLS connections, with a limit on the
 * handshakes open at once and on the sockets taken in one pass of the event loop. When the places
 * are full, acceptPending() parks the newcomer, drops one handshake and leaves the rest to the
 * next pass. A handshake that ends reports to handshakeEnded(), which frees its place and queues a
 * pass. Places are counted by peer, and a peer dropped after it had sent something is refused for
 * a while.
 */
#include "CadenzoKit/TlsPskListener.h"

#include <QNetworkInterface>
#include <QTcpSocket>

#include <algorithm>

namespace {

// How long the list of this computer's own networks is trusted before it is read again.
constexpr std::chrono::seconds kLocalSubnetsLifetime {30};

}  // namespace

// Gives the address under which a peer's places are counted. IPv4 and local IPv6 addresses count
// whole. Other IPv6 addresses keep only their first 64 bits, since one site commonly holds all
// addresses under such a prefix.
QHostAddress TlsPskListener::peerKey(const QHostAddress& address, const QList<Subnet>& localSubnets) {
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) return QHostAddress(ipv4);
    Q_IPV6ADDR bytes = address.toIPv6Address();
    const QHostAddress whole(bytes);  // without a scope: one device on any interface
    const bool local = address.isLoopback() || std::any_of(localSubnets.cbegin(), localSubnets.cend(), [&](const Subnet& subnet) {
                           return whole.isInSubnet(subnet.first, subnet.second);
                       });
    if (local) return whole;
    std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
    return QHostAddress(bytes);
}

QList<TlsPskListener::Subnet> TlsPskListener::localSubnets() {
    QList<Subnet> subnets;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // IPv4 addresses are always counted whole, so their subnets are not needed. A prefix
            // length of 0 would make every address local.
            if (ip.protocol() != QAbstractSocket::IPv6Protocol || entry.prefixLength() <= 0) continue;
            // Rebuilding the address from its bytes drops the scope, to match the form peerKey()
            // compares.
            subnets.append({QHostAddress(ip.toIPv6Address()), entry.prefixLength()});
        }
    }
    return subnets;
}

// A handshake limit below 1 is raised to 1. With 0, each newcomer would be parked with nothing to
// drop, and the passes would repeat without end.
TlsPskListener::TlsPskListener(RemoteParameters parameters, QObject* parent, int maxHandshakes)
    : QObject(parent),
      m_parameters(std::make_shared<const RemoteParameters>(std::move(parameters))),
      m_maxHandshakes(std::max(1, maxHandshakes)) {
    // Taken one at a time: Qt stops accepting while a taken socket is still pending, so what
    // waits for the next pass stays in the system's backlog.
    m_server.setMaxPendingConnections(1);
    m_server.setListenBacklogSize(kListenBacklog);
    m_resume.setSingleShot(true);
    connect(&m_server, &QTcpServer::newConnection, this, [this] { acceptPending(); });
    connect(&m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) { acceptFailed(error); });
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (m_server.isListening()) m_server.resumeAccepting();
    });
}

TlsPskListener::~TlsPskListener() = default;

bool TlsPskListener::listen(const QHostAddress& address, quint16 port) {
    m_localSubnets = localSubnets();
    m_localSubnetsRead = Clock::now();
    return m_server.listen(address, port);
}

void TlsPskListener::close() {
    m_resume.stop();
    // A parked newcomer is closed here; connections already handed out are not touched.
    m_waiting.reset();
    m_server.close();
}

QHostAddress TlsPskListener::peerOf(const QHostAddress& address) {
    const Clock::time_point now = Clock::now();
    if (now - m_localSubnetsRead >= kLocalSubnetsLifetime) {
        m_localSubnets = localSubnets();
        m_localSubnetsRead = now;
    }
    return peerKey(address, m_localSubnets);
}

void TlsPskListener::acceptPending() {
    while (!m_droppedInThisPass) {
        // The parked newcomer goes first. It was counted and checked for refusal when it was
        // taken, so neither happens again.
        std::unique_ptr<QTcpSocket> socket = std::move(m_waiting);
        QHostAddress peer;
        if (socket) {
            peer = peerOf(socket->peerAddress());
        } else {
            // The count lasts until the next queued pass, so calls from newConnection in between
            // share one allowance.
            if (m_acceptedInThisPass >= kAcceptsPerPass || !m_server.hasPendingConnections()) return;
            socket.reset(m_server.nextPendingConnection());
            if (!socket) return;
            m_backoff.succeeded();
            // Qt makes the socket a child of the server; without this, both the server and the
            // unique_ptr would own it.
            socket->setParent(nullptr);
            ++m_acceptedInThisPass;
            acceptInNextPass();  // where this pass's count starts afresh
            peer = peerOf(socket->peerAddress());
            if (isRefused(peer)) continue;  // the socket closes as it goes
        }
        // With a limit of 3 and 3 open, the newcomer is parked, the drop leaves 2, and the next
        // pass makes the newcomer the third.
        if (handshakesInFlight() >= m_maxHandshakes) {
            m_waiting = std::move(socket);
            dropForNewcomer();
            m_droppedInThisPass = true;
            acceptInNextPass();
            return;
        }
        handOut(std::move(socket), peer);
    }
}

void TlsPskListener::acceptInNextPass() {
    // Several requests before the pass runs become one.
    if (m_acceptQueued) return;
    m_acceptQueued = true;
    // Queued, so that a connection ending inside a caller's code never re-enters it, and
    // events posted meanwhile run first.
    QMetaObject::invokeMethod(
        this,
        [listener = QPointer<TlsPskListener>(this)] {
            if (!listener) return;
            listener->m_acceptQueued = false;
            listener->m_droppedInThisPass = false;
            listener->m_acceptedInThisPass = 0;
            listener->acceptPending();
        },
        Qt::QueuedConnection);
}

void TlsPskListener::handOut(std::unique_ptr<QTcpSocket> socket, const QHostAddress& peer) {
    auto connection = TlsPskConnection::accept(socket.release(), m_parameters);
    // The place and the callback are set up before onConnection, whose receiver may end the
    // connection at once. With no receiver, the connection is destroyed here and its callback
    // gives the place back.
    m_handshakes.push_back(Handshake{connection.get(), peer});
    ++m_placesOf[peer];
    // The connection may outlive the listener, so the listener is held weakly. The raw pointer is
    // only compared.
    connection->setHandshakeEnded([listener = QPointer<TlsPskListener>(this), ended = connection.get()] {
        if (listener) listener->handshakeEnded(ended);
    });
    if (onConnection) onConnection(std::move(connection));
}

void TlsPskListener::handshakeEnded(const TlsPskConnection* connection) {
    std::erase_if(m_handshakes, [&](const Handshake& open) {
        // Entries whose connection is already gone are swept out along with the one that ended.
        if (open.connection && open.connection != connection) return false;
        const auto places = m_placesOf.find(open.peer);
        if (places != m_placesOf.end() && --places.value() <= 0) m_placesOf.erase(places);
        return true;
    });
    acceptInNextPass();
}

bool TlsPskListener::isRefused(const QHostAddress& peer) {
    const auto refused = m_refusedUntil.constFind(peer);
    if (refused == m_refusedUntil.constEnd()) return false;
    if (Clock::now() < refused.value()) return true;
    m_refusedUntil.erase(refused);
    return false;
}

void TlsPskListener::refuse(const QHostAddress& peer) {
    const Clock::time_point now = Clock::now();
    // A peer already in the table is renewed without making it grow. For a new one, expired
    // refusals go first, and if the table is still full, the one that would end soonest.
    if (m_refusedUntil.size() >= kMaxRefusedPeers && !m_refusedUntil.contains(peer)) {
        m_refusedUntil.removeIf([now](const auto& refused) { return refused.value() <= now; });
        if (m_refusedUntil.size() >= kMaxRefusedPeers)
            m_refusedUntil.erase(std::min_element(m_refusedUntil.cbegin(), m_refusedUntil.cend()));
    }
    m_refusedUntil.insert(peer, now + kRefusalAfterDrop);
}

// Looks only at the peers that hold the most places. If one holds 3 and another 1, the first one
// loses a handshake. Among the candidates, the oldest that has sent nothing is chosen; if all have
// spoken, the one heard from least recently.
void TlsPskListener::dropForNewcomer() {
    int most = 0;
    for (const int places : std::as_const(m_placesOf)) most = std::max(most, places);
    TlsPskConnection* chosen = nullptr;
    QHostAddress chosenPeer;
    bool chosenSpoke = true;
    for (const Handshake& open : m_handshakes) {  // oldest first
        if (!open.connection || m_placesOf.value(open.peer) < most) continue;
        const bool spoke = open.connection->hasSpoken();
        if (!chosen || (!spoke && chosenSpoke) || (spoke && chosenSpoke && open.connection->lastHeard() < chosen->lastHeard())) {
            chosen = open.connection;
            chosenPeer = open.peer;
            chosenSpoke = spoke;
        }
    }
    if (!chosen) return;
    // A peer whose silent handshake is dropped may come back at once.
    if (chosenSpoke) refuse(chosenPeer);
    chosen->dropHandshake();  // ends its handshake, which takes it off the list
}

void TlsPskListener::acceptFailed(QAbstractSocket::SocketError error) {
    // Qt has paused accepting; it resumes after the pause.
    m_server.pauseAccepting();
    // Running out of resources such as file descriptors is not reported; accepting just pauses and
    // is tried again when the timer fires.
    if (error != QAbstractSocket::SocketResourceError && onAcceptError) onAcceptError(m_server.errorString());
    m_resume.start(m_backoff.failed());
}
