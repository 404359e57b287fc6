#pragma once

#include "CadenzoKit/RemoteConnection.h"
#include "CadenzoKit/RemoteSecurity.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <memory>

// Accepts TCP connections and hands each one, not yet started, as a server end of a
// TLS-PSK connection under the listener's parameters. Its parameters never change: a new key
// set means a new listener.
class TlsPskListener final : public QObject {
public:
    explicit TlsPskListener(RemoteParameters parameters, QObject* parent = nullptr);

    std::function<void(std::unique_ptr<RemoteConnection> connection)> onConnection;

    // Port 0 picks a free port; see port().
    bool listen(const QHostAddress& address = QHostAddress::Any, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    void close() { m_server.close(); }

private:
    void acceptPending();

    QTcpServer m_server;
    std::shared_ptr<const RemoteParameters> m_parameters;
};
