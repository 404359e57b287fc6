#pragma once

// The first flight of CadenzoKit's own TLS-PSK client (one TLS record holding its
// ClientHello), caught by a plain server: what a raw connection sends to pass for a phone that
// has begun its handshake.

#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/TlsPskConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

inline QByteArray tlsClientHello(const QString& identity = QStringLiteral("phone"),
                                 const SymmetricKey& key = SymmetricKey(QByteArray(32, '\x11'))) {
    QTcpServer catcher;
    if (!catcher.listen(QHostAddress::LocalHost, 0)) return {};
    auto client = TlsPskConnection::connectTo(QStringLiteral("127.0.0.1"), catcher.serverPort(),
                                              std::make_shared<const RemoteParameters>(RemoteSecurity::parameters({{identity, key}})));
    client->start();
    QTcpSocket* socket = nullptr;
    QByteArray bytes;
    const auto whole = [&] { return bytes.size() >= 5 && bytes.size() >= 5 + ((uchar(bytes[3]) << 8) | uchar(bytes[4])); };
    const QDeadlineTimer deadline(5000);
    while (!whole() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!socket) socket = catcher.nextPendingConnection();
        if (socket) bytes += socket->readAll();
    }
    client->cancel();
    return whole() ? bytes : QByteArray();
}
