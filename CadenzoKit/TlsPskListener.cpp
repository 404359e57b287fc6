#include "CadenzoKit/TlsPskListener.h"

#include "CadenzoKit/TlsPskConnection.h"

#include <QPointer>
#include <QTcpSocket>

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
    while (*m_inFlight < m_maxHandshakes) {
        QTcpSocket* socket = m_server.nextPendingConnection();
        if (!socket) return;
        m_backoff.succeeded();
        socket->setParent(nullptr);
        auto connection = TlsPskConnection::accept(socket, m_parameters);
        ++*m_inFlight;
        // Queued, so that a connection ending inside a caller's code never re-enters it.
        connection->setHandshakeEnded([inFlight = m_inFlight, listener = QPointer<TlsPskListener>(this)] {
            --*inFlight;
            if (listener) QMetaObject::invokeMethod(listener, [listener] { if (listener) listener->acceptPending(); }, Qt::QueuedConnection);
        });
        if (onConnection) onConnection(std::move(connection));
    }
}

void TlsPskListener::acceptFailed(QAbstractSocket::SocketError error) {
    // Qt has paused accepting; it resumes after the pause.
    m_server.pauseAccepting();
    if (error != QAbstractSocket::SocketResourceError && onAcceptError) onAcceptError(m_server.errorString());
    m_resume.start(m_backoff.failed());
}
