#include "CadenzoKit/TlsPskListener.h"

#include <QTcpSocket>

#include <algorithm>

TlsPskListener::TlsPskListener(RemoteParameters parameters, QObject* parent, int maxHandshakes)
    : QObject(parent),
      m_parameters(std::make_shared<const RemoteParameters>(std::move(parameters))),
      m_maxHandshakes(std::max(1, maxHandshakes)) {
    // Taken one at a time: Qt stops accepting while a taken socket is still pending, so what
    // the handshake bound holds back stays in the system's backlog.
    m_server.setMaxPendingConnections(1);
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
    m_server.close();
}

void TlsPskListener::acceptPending() {
    while (m_server.hasPendingConnections()) {
        if (handshakesInFlight() >= m_maxHandshakes && !dropOldestSilent()) return;
        QTcpSocket* socket = m_server.nextPendingConnection();
        if (!socket) return;
        m_backoff.succeeded();
        socket->setParent(nullptr);
        auto connection = TlsPskConnection::accept(socket, m_parameters);
        m_handshakes.emplace_back(connection.get());
        connection->setHandshakeEnded([listener = QPointer<TlsPskListener>(this), ended = connection.get()] {
            if (listener) listener->handshakeEnded(ended);
        });
        if (onConnection) onConnection(std::move(connection));
    }
}

void TlsPskListener::handshakeEnded(const TlsPskConnection* connection) {
    std::erase_if(m_handshakes, [connection](const QPointer<TlsPskConnection>& open) { return !open || open == connection; });
    // Queued, so that a connection ending inside a caller's code never re-enters it.
    QMetaObject::invokeMethod(this, [listener = QPointer<TlsPskListener>(this)] { if (listener) listener->acceptPending(); }, Qt::QueuedConnection);
}

bool TlsPskListener::dropOldestSilent() {
    const auto silent = std::find_if(m_handshakes.begin(), m_handshakes.end(),
                                     [](const QPointer<TlsPskConnection>& open) { return open && open->isSilent(); });
    if (silent == m_handshakes.end()) return false;
    (*silent)->dropSilent();  // ends its handshake, which takes it off the list
    return true;
}

void TlsPskListener::acceptFailed(QAbstractSocket::SocketError error) {
    // Qt has paused accepting; it resumes after the pause.
    m_server.pauseAccepting();
    if (error != QAbstractSocket::SocketResourceError && onAcceptError) onAcceptError(m_server.errorString());
    m_resume.start(m_backoff.failed());
}
