#pragma once

#include "CadenzoKit/RemoteConnection.h"
#include "CadenzoKit/RemoteSecurity.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

class QTcpSocket;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

// A TCP connection with TLS 1.2 and pre-shared keys (TLS_PSK_WITH_AES_128_GCM_SHA256), set up
// by RemoteParameters: no-delay, keep-alive after 5 idle seconds, and failure when it is not
// ready within 6 seconds. OpenSSL runs over memory buffers fed from a QTcpSocket, so everything
// happens on the thread that owns the connection.
//
// A server end accepts the identities of its parameters' key map, each with its own key; a
// client end offers its map's first identity.
class TlsPskConnection final : public QObject, public RemoteConnection {
public:
    // A client end that connects to `host`:`port` when started.
    static std::unique_ptr<TlsPskConnection> connectTo(const QString& host, quint16 port,
                                                       std::shared_ptr<const RemoteParameters> parameters);
    // A server end over a socket a listener accepted; takes the socket.
    static std::unique_ptr<TlsPskConnection> accept(QTcpSocket* socket, std::shared_ptr<const RemoteParameters> parameters);

    ~TlsPskConnection() override;

    void setStateHandler(StateHandler handler) override;
    void start() override;
    void receive(qsizetype minimum, qsizetype maximum, ReceiveCompletion completion) override;
    void send(QByteArray bytes, SendCompletion completion) override;
    void cancel() override;
    QString endpointText() const override;

    // After ready: the negotiated protocol and cipher suite, e.g. "TLSv1.2", "PSK-AES128-GCM-SHA256".
    QString protocolVersion() const;
    QString cipherName() const;
    // The identity whose key the completed handshake used (server end); empty before ready.
    QString peerIdentity() const override { return m_ready ? m_peerIdentity : QString(); }
    bool peerTriedKey() const override { return m_triedKey; }

    // The accepting end, before ready: whether the peer has sent any byte at all, counting
    // bytes that wait unread (a phone whose ClientHello came with its connection has spoken,
    // even before this end has looked).
    bool hasSpoken() const;
    // When the peer's bytes last arrived during the handshake (at first, when the connection
    // was made).
    std::chrono::steady_clock::time_point lastHeard() const { return m_lastHeard; }
    // Fails the accepting end's handshake, whatever its stage, to make room for another
    // connection; the peer learns nothing but the end. Nothing happens once it is ready.
    void dropHandshake();

    // Called once when the handshake ends: the connection became ready, failed, was cancelled
    // or is destroyed. A listener counts its handshakes in flight with it.
    void setHandshakeEnded(std::function<void()> ended) { m_handshakeEnded = std::move(ended); }

private:
    enum class Role { client, server };
    struct Read {
        qsizetype minimum = 0;
        qsizetype maximum = 0;
        ReceiveCompletion completion;
    };

    TlsPskConnection(Role role, QTcpSocket* socket, std::shared_ptr<const RemoteParameters> parameters);

    static std::shared_ptr<SSL_CTX> contextFor(Role role, const RemoteParameters& parameters);
    static unsigned int clientPsk(SSL* ssl, const char* hint, char* identity, unsigned int maxIdentity,
                                  unsigned char* psk, unsigned int maxPsk);
    static unsigned int serverPsk(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxPsk);

    void post(std::function<void()> job);
    void report(State state, std::optional<Error> error = std::nullopt);
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void continueHandshake();
    void readPlaintext();
    void flushOutput();
    void fail(Error error);
    void pump();
    bool isFinished() const { return m_failed || m_cancelled; }
    Error tlsError(const char* fallback) const;
    void endHandshake();

    Role m_role;
    QString m_host;
    quint16 m_port = 0;
    std::unique_ptr<QTcpSocket> m_socket;
    std::shared_ptr<const RemoteParameters> m_parameters;
    std::shared_ptr<SSL_CTX> m_context;  // shared with the thread's other connections like it
    SSL* m_ssl = nullptr;
    BIO* m_input = nullptr;   // owned by m_ssl
    BIO* m_output = nullptr;  // owned by m_ssl
    QTimer m_timeout;
    StateHandler m_stateHandler;
    std::function<void()> m_handshakeEnded;
    Read m_read;
    QByteArray m_plaintext;
    QList<QByteArray> m_queuedSends;
    QString m_peerIdentity;
    QString m_endpoint;
    std::chrono::steady_clock::time_point m_lastHeard = std::chrono::steady_clock::now();
    unsigned long m_lastTlsError = 0;
    bool m_started = false;
    bool m_ready = false;
    bool m_heard = false;
    bool m_triedKey = false;
    bool m_inputEnded = false;
    bool m_failed = false;
    bool m_cancelled = false;
};
