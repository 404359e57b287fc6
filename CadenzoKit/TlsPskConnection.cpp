/*
 * Runs a TLS pre-shared-key session in which OpenSSL never touches the socket itself. Bytes from
 * the socket go into one memory BIO, OpenSSL turns them into handshake progress or plaintext, and
 * what it puts in the other BIO is flushed back to the socket. Plaintext collects in a buffer that
 * pump() matches against the waiting read. State reports and completions are posted to the event
 * loop, while the handshake-ended callback runs directly. Failure and cancellation both make
 * isFinished() true, and the socket's handlers check that before they act, so late signals change
 * nothing.
 */
#include "CadenzoKit/TlsPskConnection.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <cerrno>
#include <cstring>

namespace {

// An IPv4 address carried in IPv6 form is shown as plain IPv4. The brackets keep the colons of an
// IPv6 address apart from the one before the port.
QString addressText(const QHostAddress& address, quint16 port) {
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) return QHostAddress(ipv4).toString() + QLatin1Char(':') + QString::number(port);
    return QLatin1Char('[') + address.toString() + QStringLiteral("]:") + QString::number(port);
}

// Gives socket errors the same kind of code as the errno values used elsewhere in Error; what has
// no close match becomes EIO.
int errnoOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::HostNotFoundError: return EHOSTUNREACH;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    default: return EIO;
    }
}

}  // namespace

std::unique_ptr<TlsPskConnection> TlsPskConnection::connectTo(const QString& host, quint16 port,
                                                              std::shared_ptr<const RemoteParameters> parameters) {
    std::unique_ptr<TlsPskConnection> connection(new TlsPskConnection(Role::client, new QTcpSocket, std::move(parameters)));
    connection->m_host = host;
    connection->m_port = port;
    const QHostAddress address(host);
    // A null address means that the host is a name rather than a numeric address, so it is shown
    // as given.
    connection->m_endpoint = address.isNull() ? host + QLatin1Char(':') + QString::number(port) : addressText(address, port);
    return connection;
}

std::unique_ptr<TlsPskConnection> TlsPskConnection::accept(QTcpSocket* socket, std::shared_ptr<const RemoteParameters> parameters) {
    std::unique_ptr<TlsPskConnection> connection(new TlsPskConnection(Role::server, socket, std::move(parameters)));
    // Recorded now, while the socket still knows its peer; the text stays usable after the
    // connection has closed.
    connection->m_endpoint = addressText(socket->peerAddress(), socket->peerPort());
    return connection;
}

TlsPskConnection::TlsPskConnection(Role role, QTcpSocket* socket, std::shared_ptr<const RemoteParameters> parameters)
    : m_role(role), m_socket(socket), m_parameters(std::move(parameters)) {
    m_context = contextFor(role, *m_parameters);
    if (m_context) m_ssl = SSL_new(m_context.get());
    if (m_ssl) {
        m_input = BIO_new(BIO_s_mem());
        m_output = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(m_input, -1);  // an empty input means "wait", not "end"
        SSL_set_bio(m_ssl, m_input, m_output);
        // The PSK callbacks are static and receive only the SSL object, so this pointer is how
        // they find the connection and its keys.
        SSL_set_app_data(m_ssl, this);
        if (role == Role::client) SSL_set_connect_state(m_ssl);
        else SSL_set_accept_state(m_ssl);
    }

    m_timeout.setSingleShot(true);
    m_timeout.setInterval(m_parameters->connectionTimeoutSeconds * 1000);
    connect(&m_timeout, &QTimer::timeout, this, [this] { fail(Error{ETIMEDOUT, QStringLiteral("Operation timed out")}); });
    connect(m_socket.get(), &QTcpSocket::connected, this, [this] { onConnected(); });
    connect(m_socket.get(), &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(m_socket.get(), &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this] { onSocketError(); });
}

TlsPskConnection::~TlsPskConnection() {
    endHandshake();
    // abort() can emit disconnected at once. Without cutting the signals first, that would run
    // handlers on an object that is being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
    if (m_ssl) SSL_free(m_ssl);  // frees both memory BIOs
}

std::shared_ptr<SSL_CTX> TlsPskConnection::contextFor(Role role, const RemoteParameters& parameters) {
    // Made once per thread for each role, protocol version and cipher suite, and shared while
    // connections use it: making one costs far more than a connection's own state, which
    // tells when a listener takes a flood of newcomers. The keys are the connections' own.
    using Key = std::tuple<Role, int, std::string>;
    // Weak pointers let a context go with its last connection; the map only finds one that is
    // still in use.
    thread_local std::map<Key, std::weak_ptr<SSL_CTX>> made;
    const Key key{role, parameters.tlsVersion, parameters.cipherSuite};
    if (std::shared_ptr<SSL_CTX> context = made[key].lock()) return context;
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_method()), [](SSL_CTX* context) { SSL_CTX_free(context); });
    if (!context) return nullptr;
    SSL_CTX* raw = context.get();
    // The same minimum and maximum pin the handshake to exactly one protocol version.
    SSL_CTX_set_min_proto_version(raw, parameters.tlsVersion);
    SSL_CTX_set_max_proto_version(raw, parameters.tlsVersion);
    SSL_CTX_set_cipher_list(raw, parameters.cipherSuite);
    SSL_CTX_set_options(raw, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION);
    // No session outlives its connection: every handshake proves the key it uses, and a phone
    // forgotten since cannot come back on a session it had.
    SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_OFF);
    // Record buffers (about 34 KB) only while a record is on its way: a listener holds many
    // handshakes that wait on their peers.
    SSL_CTX_set_mode(raw, SSL_MODE_RELEASE_BUFFERS);
    if (role == Role::client) SSL_CTX_set_psk_client_callback(raw, &TlsPskConnection::clientPsk);
    else SSL_CTX_set_psk_server_callback(raw, &TlsPskConnection::serverPsk);
    // Clears out entries whose contexts are gone, including the empty one that the lookup above
    // may just have made, so the map does not gather dead keys.
    std::erase_if(made, [](const auto& entry) { return entry.second.expired(); });
    made[key] = context;
    return context;
}

// OpenSSL calls this during the client's handshake. The return value is the key length, and 0
// means that there is no key to offer, which makes the handshake fail.
unsigned int TlsPskConnection::clientPsk(SSL* ssl, const char*, char* identity, unsigned int maxIdentity,
                                         unsigned char* psk, unsigned int maxPsk) {
    auto* self = static_cast<TlsPskConnection*>(SSL_get_app_data(ssl));
    if (!self || self->m_parameters->keys.empty()) return 0;
    const auto& [name, key] = *self->m_parameters->keys.begin();
    const QByteArray identityBytes = name.toUtf8();
    // The extra byte is the terminating zero that OpenSSL expects after the identity. A 10-byte
    // name needs room for 11, and the copy below takes the zero along from the QByteArray.
    if (static_cast<unsigned int>(identityBytes.size()) + 1 > maxIdentity || static_cast<unsigned int>(key.size()) > maxPsk)
        return 0;
    std::memcpy(identity, identityBytes.constData(), static_cast<std::size_t>(identityBytes.size()) + 1);
    std::memcpy(psk, key.data(), static_cast<std::size_t>(key.size()));
    return static_cast<unsigned int>(key.size());
}

unsigned int TlsPskConnection::serverPsk(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxPsk) {
    auto* self = static_cast<TlsPskConnection*>(SSL_get_app_data(ssl));
    if (!self) return 0;
    // Set before the lookup, so an identity that is not in the key map counts as a tried key too.
    self->m_triedKey = true;
    if (!identity) return 0;
    const QString name = QString::fromUtf8(identity);
    const auto found = self->m_parameters->keys.find(name);
    if (found == self->m_parameters->keys.end() || static_cast<unsigned int>(found->second.size()) > maxPsk) return 0;
    // At this point the peer has only claimed the identity. The finished handshake proves that it
    // holds the key, which is why peerIdentity() stays empty until ready.
    self->m_peerIdentity = name;
    std::memcpy(psk, found->second.data(), static_cast<std::size_t>(found->second.size()));
    return static_cast<unsigned int>(found->second.size());
}

// Queued on this object, so a callback never runs inside the call that caused it, and Qt discards
// jobs still waiting when the connection is destroyed. After destruction no completion arrives.
void TlsPskConnection::post(std::function<void()> job) { QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection); }

// The handler is looked up when the job runs, not when the state is reported, so one set right
// after start() still hears of preparing.
void TlsPskConnection::report(State state, std::optional<Error> error) {
    post([this, state, error = std::move(error)] {
        if (m_stateHandler) m_stateHandler(state, error);
    });
}

void TlsPskConnection::setStateHandler(StateHandler handler) { m_stateHandler = std::move(handler); }

void TlsPskConnection::start() {
    if (m_started) return;
    m_started = true;
    report(State::preparing);
    if (!m_ssl) return fail(Error{ENOMEM, QStringLiteral("TLS could not be set up")});
    // The limit covers the TCP connect as well as the TLS handshake for a client. For a server end
    // it runs from start(), not from the moment the socket was accepted.
    m_timeout.start();
    if (m_role == Role::client) m_socket->connectToHost(m_host, m_port);
    else onConnected();
}

void TlsPskConnection::onConnected() {
    if (isFinished()) return;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, m_parameters->noDelay ? 1 : 0);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int idle = m_parameters->keepAliveIdleSeconds;
    // Qt has no socket option for the idle time, so it is set on the descriptor, which exists only
    // while the socket is open.
    if (m_socket->socketDescriptor() >= 0)
        ::setsockopt(static_cast<int>(m_socket->socketDescriptor()), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    continueHandshake();
    if (m_socket->bytesAvailable() > 0) onReadyRead();  // a client may have spoken before start()
}

void TlsPskConnection::onReadyRead() {
    // Before start() the bytes are left in the socket, where hasSpoken() can see them and
    // onConnected() picks them up.
    if (!m_started || isFinished()) return;
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty()) {
        BIO_write(m_input, bytes.constData(), static_cast<int>(bytes.size()));
        if (!m_ready) {
            // Kept only during the handshake: the listener uses both values to choose which
            // handshake to drop.
            m_heard = true;
            m_lastHeard = std::chrono::steady_clock::now();
        }
    }
    if (!m_ready) continueHandshake();
    else readPlaintext();
}

void TlsPskConnection::onDisconnected() {
    if (!m_started || isFinished()) return;
    if (!m_ready) return fail(Error{ECONNRESET, QStringLiteral("The peer closed the connection during the TLS handshake")});
    // Plaintext that is already buffered can still be read; pump() signals the end once a read
    // asks for more than is left.
    m_inputEnded = true;
    pump();
}

void TlsPskConnection::onSocketError() {
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) return;  // handled as the end of the stream
    if (!m_started || isFinished()) return;
    fail(Error{errnoOf(m_socket->error()), m_socket->errorString()});
}

TlsPskConnection::Error TlsPskConnection::tlsError(const char* fallback) const {
    // The newest entry in OpenSSL's queue gives the reason. The queue is then emptied, because it
    // belongs to the thread and other connections on it use the same one.
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return Error{EPROTO, QString::fromLatin1(reason ? reason : fallback)};
}

void TlsPskConnection::continueHandshake() {
    // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call
    // could make a plain wait for data look like a failure.
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    const int status = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, result);
    if (result == 1) {
        flushOutput();
        // Must be set before the queued sends go out, or send() would put them back in the queue.
        m_ready = true;
        m_timeout.stop();
        endHandshake();
        report(State::ready);
        // The callers' completions were already posted when these bytes were queued, hence the
        // empty ones here. The list is emptied before the loop starts.
        for (const QByteArray& bytes : std::exchange(m_queuedSends, {})) send(bytes, [](std::optional<Error>) {});
        readPlaintext();  // records that came with the last handshake flight
        return;
    }
    // Waiting for the peer may follow a flight of our own that is still in the output buffer.
    // Unless it is flushed, both ends would wait for each other.
    if (status == SSL_ERROR_WANT_READ || status == SSL_ERROR_WANT_WRITE) return flushOutput();
    const Error error = tlsError("TLS handshake failed");
    flushOutput();  // the alert, so that the peer learns why
    fail(error);
}

void TlsPskConnection::readPlaintext() {
    char buffer[16384];
    // Reads until OpenSSL wants more input. One batch of socket bytes can hold several records,
    // and readyRead does not fire again for bytes that have already been moved into the memory
    // BIO.
    for (;;) {
        ERR_clear_error();
        const int count = SSL_read(m_ssl, buffer, sizeof buffer);
        if (count > 0) {
            m_plaintext.append(buffer, count);
            continue;
        }
        const int status = SSL_get_error(m_ssl, count);
        if (status == SSL_ERROR_WANT_READ) break;
        if (status == SSL_ERROR_ZERO_RETURN) {  // the peer's close_notify
            m_inputEnded = true;
            break;
        }
        const Error error = tlsError("TLS read failed");
        flushOutput();
        return fail(error);
    }
    // Reading can itself produce output, such as an alert, so the output buffer is emptied here as
    // well.
    flushOutput();
    pump();
}

void TlsPskConnection::flushOutput() {
    char buffer[16384];
    bool wrote = false;
    // With 20000 bytes pending, the first round moves 16384 and the second 3616.
    while (BIO_ctrl_pending(m_output) > 0) {
        const int count = BIO_read(m_output, buffer, sizeof buffer);
        if (count <= 0) break;
        m_socket->write(buffer, count);
        wrote = true;
    }
    // Handed to the system now rather than in the next pass of the event loop: a handshake
    // flight reaches the peer without waiting behind other work.
    if (wrote) m_socket->flush();
}

void TlsPskConnection::receive(qsizetype minimum, qsizetype maximum, ReceiveCompletion completion) {
    // A maximum below the minimum is raised to it, so the range handed to pump() is never
    // inverted.
    m_read = Read{minimum, std::max(minimum, maximum), std::move(completion)};
    pump();
}

// Settles the waiting read if it can. With a minimum of 4, a maximum of 10 and 25 bytes buffered,
// it delivers 10 and keeps 15. With 3 bytes buffered it waits, unless the input has ended; then it
// delivers the 3 with the end flag set. A minimum of 0 completes at once, possibly with empty
// data.
void TlsPskConnection::pump() {
    if (!m_read.completion) return;
    // Taken out before it is settled, so each completion is posted only once; the last branch puts
    // it back.
    Read read = std::exchange(m_read, Read{});
    if (isFinished()) {
        post([completion = std::move(read.completion)] {
            completion(std::nullopt, true, Error{ECANCELED, QStringLiteral("Operation canceled")});
        });
    } else if (m_plaintext.size() >= read.minimum) {
        const qsizetype count = std::min(read.maximum, m_plaintext.size());
        QByteArray data = m_plaintext.first(count);
        m_plaintext.remove(0, count);
        post([completion = std::move(read.completion), data = std::move(data)] { completion(data, false, std::nullopt); });
    } else if (m_inputEnded) {
        std::optional<QByteArray> data;
        if (!m_plaintext.isEmpty()) data = std::exchange(m_plaintext, QByteArray());
        post([completion = std::move(read.completion), data = std::move(data)] { completion(data, true, std::nullopt); });
    } else {
        m_read = std::move(read);  // wait for more
    }
}

void TlsPskConnection::send(QByteArray bytes, SendCompletion completion) {
    std::optional<Error> error;
    if (isFinished()) {
        error = Error{ECANCELED, QStringLiteral("Operation canceled")};
    } else if (!m_ready) {
        m_queuedSends.append(std::move(bytes));  // written once the handshake is done
    } else {
        ERR_clear_error();
        if (SSL_write(m_ssl, bytes.constData(), static_cast<int>(bytes.size())) <= 0) {
            error = tlsError("TLS write failed");
            flushOutput();
            // fail() posts the failed state first, so the state handler hears of it before this
            // send's completion does.
            fail(*error);
        } else {
            flushOutput();
        }
    }
    post([completion = std::move(completion), error] { completion(error); });
}

void TlsPskConnection::cancel() {
    if (m_cancelled) return;
    // Worked out before anything changes, since only a ready connection that has not failed gets
    // the clean TLS close.
    const bool wasOpen = m_ready && !m_failed;
    // Set before the socket is touched: abort() can emit disconnected at once, and
    // onDisconnected() would otherwise report a failure on top of the cancellation.
    m_cancelled = true;
    m_timeout.stop();
    endHandshake();
    if (wasOpen) {
        SSL_shutdown(m_ssl);  // close_notify: the peer sees a clean end of the stream
        flushOutput();
        m_socket->disconnectFromHost();
    } else if (!m_failed) {
        m_socket->abort();
    }  // a failed connection is already closing after its alert
    report(State::cancelled);
    pump();
}

void TlsPskConnection::fail(Error error) {
    // The first failure wins; later ones, and those after a cancel, are not reported.
    if (isFinished()) return;
    m_failed = true;
    m_timeout.stop();
    endHandshake();
    m_socket->flush();               // the pending alert, if any, reaches the system now
    m_socket->disconnectFromHost();  // and the end of the stream after it
    report(State::failed, std::move(error));
    // With m_failed set, a read that is still waiting is completed as canceled.
    pump();
}

void TlsPskConnection::endHandshake() {
    // The callback is taken out before it runs, so it fires once although success, failure,
    // cancellation and destruction all come through here.
    if (auto ended = std::exchange(m_handshakeEnded, nullptr)) ended();
}

bool TlsPskConnection::hasSpoken() const {
    // Bytes may already be consumed by the handshake, be buffered in the Qt socket, or still sit
    // in the kernel; each place is checked in turn.
    if (m_heard || m_socket->bytesAvailable() > 0) return true;
    // Bytes the system holds that the event loop has not read yet.
    int waiting = 0;
    const qintptr fd = m_socket->socketDescriptor();
    return fd >= 0 && ::ioctl(static_cast<int>(fd), FIONREAD, &waiting) == 0 && waiting > 0;
}

void TlsPskConnection::dropHandshake() {
    if (m_role != Role::server || m_ready) return;
    // fail() runs the handshake-ended callback before it returns, so the listener's place is free
    // right after this call.
    fail(Error{ECONNABORTED, QStringLiteral("Dropped for a newer connection while the listener was full")});
}

QString TlsPskConnection::endpointText() const { return m_endpoint; }

QString TlsPskConnection::protocolVersion() const { return m_ssl && m_ready ? QString::fromLatin1(SSL_get_version(m_ssl)) : QString(); }

QString TlsPskConnection::cipherName() const {
    return m_ssl && m_ready ? QString::fromLatin1(SSL_CIPHER_get_name(SSL_get_current_cipher(m_ssl))) : QString();
}
