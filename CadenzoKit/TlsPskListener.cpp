#include "CadenzoKit/TlsPskListener.h"

#include "CadenzoKit/TlsPskConnection.h"

#include <QTcpSocket>

TlsPskListener::TlsPskListener(RemoteParameters parameters, QObject* parent)
    : QObject(parent), m_parameters(std::make_shared<const RemoteParameters>(std::move(parameters))) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] { acceptPending(); });
}

bool TlsPskListener::listen(const QHostAddress& address, quint16 port) { return m_server.listen(address, port); }

void TlsPskListener::acceptPending() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(nullptr);
        auto connection = TlsPskConnection::accept(socket, m_parameters);
        if (onConnection) onConnection(std::move(connection));
    }
}
