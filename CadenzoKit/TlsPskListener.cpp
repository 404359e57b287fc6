#include "CadenzoKit/TlsPskListener.h"

#include <QTcpSocket>

#include <algorithm>

bool TlsPskListener::isSamePeer(const QHostAddress& a, const QHostAddress& b) {
    bool aIsIPv4 = false;
    bool bIsIPv4 = false;
    const quint32 a4 = a.toIPv4Address(&aIsIPv4);
    const quint32 b4 = b.toIPv4Address(&bIsIPv4);
    if (aIsIPv4 || bIsIPv4) return aIsIPv4 && bIsIPv4 && a4 == b4;
    return a.isInSubnet(b, 64);
}

TlsPskListener::TlsPskListener(RemoteParameters parameters, QObject* parent, int maxHandshakes, int maxPerPeer)
    : QObject(parent),
      m_parameters(std::make_shared<const RemoteParameters>(std::move(parameters))),
      m_maxHandshakes(std::max(1, maxHandshakes)),
      m_maxPerPeer(std::clamp(maxPerPeer, 1, m_maxHandshakes)) {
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

bool TlsPskListener::listen(const QHostAddress& address, quint16 port) { return m_server.listen(address, port); }

void TlsPskListener::close() {
    m_resume.stop();
    m_waiting.reset();
    m_server.close();
}

void TlsPskListener::acceptPending() {
    while (!m_droppedInThisPass) {
        std::unique_ptr<QTcpSocket> socket = std::move(m_waiting);
        if (!socket) {
            if (!m_server.hasPendingConnections()) return;
            socket.reset(m_server.nextPendingConnection());
            if (!socket) return;
            m_backoff.succeeded();
            socket->setParent(nullptr);
        }
        const QHostAddress peer = socket->peerAddress();
        if (!hasPlaceFor(peer)) {
            m_waiting = std::move(socket);
            dropForNewcomer(peer);
            m_droppedInThisPass = true;
            acceptInNextPass();
            return;
        }
        handOut(std::move(socket), peer);
    }
}

void TlsPskListener::acceptInNextPass() {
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
            listener->acceptPending();
        },
        Qt::QueuedConnection);
}

void TlsPskListener::handOut(std::unique_ptr<QTcpSocket> socket, const QHostAddress& peer) {
    auto connection = TlsPskConnection::accept(socket.release(), m_parameters);
    m_handshakes.push_back(Handshake{connection.get(), peer});
    connection->setHandshakeEnded([listener = QPointer<TlsPskListener>(this), ended = connection.get()] {
        if (listener) listener->handshakeEnded(ended);
    });
    if (onConnection) onConnection(std::move(connection));
}

void TlsPskListener::handshakeEnded(const TlsPskConnection* connection) {
    std::erase_if(m_handshakes, [connection](const Handshake& open) { return !open.connection || open.connection == connection; });
    acceptInNextPass();
}

int TlsPskListener::handshakesOf(const QHostAddress& peer) const {
    return int(std::count_if(m_handshakes.cbegin(), m_handshakes.cend(), [&](const Handshake& open) { return isSamePeer(open.peer, peer); }));
}

void TlsPskListener::dropForNewcomer(const QHostAddress& peer) {
    const bool peerHoldsItsShare = handshakesOf(peer) >= m_maxPerPeer;
    TlsPskConnection* chosen = nullptr;
    bool chosenIsSilent = false;
    for (const Handshake& open : m_handshakes) {
        if (!open.connection || (peerHoldsItsShare && !isSamePeer(open.peer, peer))) continue;
        const bool silent = open.connection->isSilent();
        if (!chosen || (silent && !chosenIsSilent) ||
            (silent == chosenIsSilent && !silent && open.connection->lastHeard() < chosen->lastHeard())) {
            chosen = open.connection;
            chosenIsSilent = silent;
        }
    }
    if (chosen) chosen->dropHandshake();  // ends its handshake, which takes it off the list
}

void TlsPskListener::acceptFailed(QAbstractSocket::SocketError error) {
    // Qt has paused accepting; it resumes after the pause.
    m_server.pauseAccepting();
    if (error != QAbstractSocket::SocketResourceError && onAcceptError) onAcceptError(m_server.errorString());
    m_resume.start(m_backoff.failed());
}
