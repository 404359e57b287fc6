/*
 * Tests the TLS connection with pre-shared keys end to end, with a listener and its clients in one
 * process talking over the loopback interface. Loopback builds the listener and wraps both ends in
 * a RemoteChannel; watch turns a channel's callbacks into counters and lists inside a Side. The
 * tests then run the event loop through waitUntil until those records reach the expected state.
 * ResumingClient is the exception: it drives OpenSSL directly on a second thread, because its
 * blocking calls need the listener's event loop to keep turning.
 */
#include "CadenzoKit/RemoteChannel.h"
#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/TlsPskConnection.h"
#include "CadenzoKit/TlsPskListener.h"

#include "TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <future>

namespace {

using Error = RemoteConnection::Error;

// Record of what one channel reported. An entry in closes without a value stands for an orderly
// end, one with a value for a failure, and the list's length shows whether a close was reported
// more than once.
struct Side {
    std::shared_ptr<RemoteChannel> channel;
    int ready = 0;
    std::vector<RemoteMessage> messages;
    std::vector<std::optional<Error>> closes;
};

// Needs side->channel to be set already. The callbacks hold the side weakly because the side owns
// the channel that stores them; a strong pointer would form a cycle that is never freed. The
// channel starts last, so no event can come before its handler is in place.
void watch(const std::shared_ptr<Side>& side) {
    std::weak_ptr<Side> weak = side;
    side->channel->onReady = [weak] { if (auto s = weak.lock()) ++s->ready; };
    side->channel->onMessage = [weak](const RemoteMessage& message) { if (auto s = weak.lock()) s->messages.push_back(message); };
    side->channel->onClose = [weak](const std::optional<Error>& error) { if (auto s = weak.lock()) s->closes.push_back(error); };
    side->channel->start();
}

// A listener on the loopback interface accepting two phones, and a client that offers one
// identity and key.
struct Loopback {
    SymmetricKey phoneKey = SymmetricKey(QByteArray(32, '\x11'));
    SymmetricKey otherKey = SymmetricKey(QByteArray(32, '\x22'));
    std::unique_ptr<TlsPskListener> listener;
    std::shared_ptr<Side> mac = std::make_shared<Side>();
    std::shared_ptr<Side> phone = std::make_shared<Side>();
    // Borrowed pointers to connections that were moved into the channels; they are for inspection
    // only and must not be deleted or used once the channel has let its connection go.
    TlsPskConnection* serverConnection = nullptr;
    TlsPskConnection* clientConnection = nullptr;

    // An empty map, passed or defaulted, selects the two phones, so a listener without keys cannot
    // be built through this constructor.
    explicit Loopback(std::map<QString, SymmetricKey> listenerKeys = {}) {
        if (listenerKeys.empty()) listenerKeys = {{QStringLiteral("phone-1"), phoneKey}, {QStringLiteral("phone-2"), otherKey}};
        listener = std::make_unique<TlsPskListener>(RemoteSecurity::parameters(std::move(listenerKeys)));
        // The handler captures this, so a Loopback has to stay where it was constructed. It is
        // installed before listen so that the first connection already finds it.
        listener->onConnection = [this](std::unique_ptr<RemoteConnection> connection) {
            // Taken before the move below, which leaves the unique_ptr empty.
            serverConnection = dynamic_cast<TlsPskConnection*>(connection.get());
            mac->channel = RemoteChannel::create(std::move(connection));
            watch(mac);
        };
        // Port 0 lets the system pick a free port, which connect reads back from the listener.
        // EXPECT is used because a fatal ASSERT cannot return from a constructor.
        EXPECT_TRUE(listener->listen(QHostAddress::LocalHost, 0)) << listener->errorString().toStdString();
    }

    // Only starts the phone's end. The server's end appears in mac once the event loop has run the
    // listener's handler, so callers must wait before using mac->channel or serverConnection.
    void connect(const QString& identity, const SymmetricKey& key) {
        auto connection = TlsPskConnection::connectTo(QStringLiteral("127.0.0.1"), listener->port(),
                                                      std::make_shared<const RemoteParameters>(RemoteSecurity::parameters({{identity, key}})));
        clientConnection = connection.get();
        phone->channel = RemoteChannel::create(std::move(connection));
        watch(phone);
    }
};

}  // namespace

TEST(TlsPskConnection, handshakeWithTheRightKeyCarriesMessagesBothWays) {
    QStringList log;
    RemoteChannel::log = [&](const QString& line) { log.append(line); };
    Loopback link;
    link.connect(QStringLiteral("phone-2"), link.otherKey);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return link.phone->ready == 1 && link.mac->ready == 1; }));
    EXPECT_EQ(link.clientConnection->protocolVersion(), QStringLiteral("TLSv1.2"));
    EXPECT_EQ(link.clientConnection->cipherName(), QStringLiteral("PSK-AES128-GCM-SHA256"));
    EXPECT_EQ(link.serverConnection->cipherName(), QStringLiteral("PSK-AES128-GCM-SHA256"));
    // The phone used the second of the listener's two entries, so this also shows that the key is
    // chosen by the identity offered.
    EXPECT_EQ(link.serverConnection->peerIdentity(), QStringLiteral("phone-2"));

    // The Hebrew name checks that text outside ASCII survives the trip unchanged.
    const RemoteMessage hello = RemoteMessage::Hello{QStringLiteral("phone-2"), QStringLiteral("טלפון"), 1};
    link.phone->channel->send(hello);
    // The value is 2^64 - 1, the largest unsigned 64-bit number. Passing it through a double, with
    // its 53 bits of precision, would round it up to 2^64, so the reply compared below would not
    // match.
    link.phone->channel->send(RemoteMessage::Ping{18446744073709551615ull});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return link.mac->messages.size() == 2; }));
    EXPECT_EQ(link.mac->messages[0], hello);
    link.mac->channel->send(RemoteMessage::Pong{18446744073709551615ull});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return link.phone->messages.size() == 1; }));
    EXPECT_EQ(link.phone->messages[0], RemoteMessage(RemoteMessage::Pong{18446744073709551615ull}));

    link.phone->channel->cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return link.phone->closes.size() == 1 && link.mac->closes.size() == 1; }));
    EXPECT_FALSE(link.phone->closes[0].has_value());
    EXPECT_FALSE(link.mac->closes[0].has_value());  // a clean end of the peer's stream
    // The condition never holds, so this waits out its whole time and the result is ignored. It
    // gives a second close the chance to show up before the counts are checked again.
    TestSupport::waitUntil([] { return false; }, 20);
    EXPECT_EQ(link.phone->closes.size(), 1u);
    EXPECT_EQ(link.mac->closes.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("127.0.0.1:%1: ready").arg(link.listener->port())));
    RemoteChannel::log = nullptr;
}

TEST(TlsPskConnection, handshakeFailsWithoutTheRightIdentityAndKey) {
    struct Case { const char* name; QString identity; QByteArray key; };
    // Each case departs from the listener's entry of phone-1 with 32 bytes of 0x11 in one respect:
    // the other phone's key, a name not in the map, or only the first 16 bytes of the right key.
    const Case cases[] = {
        {"wrong key", QStringLiteral("phone-1"), QByteArray(32, '\x22')},
        {"unknown identity", QStringLiteral("stranger"), QByteArray(32, '\x11')},
        {"short key", QStringLiteral("phone-1"), QByteArray(16, '\x11')},
    };
    for (const auto& c : cases) {
        // A fresh pair for each case, so the counts start at zero and no earlier close is mistaken
        // for this one.
        Loopback link;
        link.connect(c.identity, SymmetricKey(c.key));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return link.phone->closes.size() == 1 && link.mac->channel && link.mac->closes.size() == 1; }))
            << c.name;
        EXPECT_EQ(link.phone->ready, 0) << c.name;
        EXPECT_EQ(link.mac->ready, 0) << c.name;
        // Fatal checks, because the lines below dereference the optional.
        ASSERT_TRUE(link.phone->closes[0].has_value()) << c.name;
        ASSERT_TRUE(link.mac->closes[0].has_value()) << c.name;
        EXPECT_FALSE(link.phone->closes[0]->description.isEmpty()) << c.name;
        // The server's alert reaches the phone, which learns why.
        EXPECT_TRUE(link.phone->closes[0]->description.contains(QStringLiteral("alert"))) << c.name << ": "
            << link.phone->closes[0]->description.toStdString();
    }
}

TEST(TlsPskConnection, pairingCodesMustMatch) {
    // Both ends use the same fixed identity and derive the key from the code, so codes that differ
    // in one digit show up as a wrong key for a known identity.
    Loopback link({{QString::fromLatin1(RemoteSecurity::kPairingIdentity), RemoteSecurity::pairingKey(QStringLiteral("123456"))}});
    link.connect(QString::fromLatin1(RemoteSecurity::kPairingIdentity), RemoteSecurity::pairingKey(QStringLiteral("123457")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return link.phone->closes.size() == 1; }));
    EXPECT_EQ(link.phone->ready, 0);

    Loopback right({{QString::fromLatin1(RemoteSecurity::kPairingIdentity), RemoteSecurity::pairingKey(QStringLiteral("123456"))}});
    right.connect(QString::fromLatin1(RemoteSecurity::kPairingIdentity), RemoteSecurity::pairingKey(QStringLiteral("123456")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return right.phone->ready == 1 && right.mac->ready == 1; }));
    // Here the server's end closes first, the reverse of the direction tested with the phone's
    // cancel above.
    right.mac->channel->cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return right.phone->closes.size() == 1; }));
}

TEST(TlsPskConnection, refusedConnectionClosesWithItsError) {
    quint16 port = 0;
    {
        // Listens just long enough to learn a free port. Leaving the block destroys the probe, so
        // the connection below meets a port where nobody listens.
        TlsPskListener probe(RemoteSecurity::parameters({}));
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.port();
    }
    auto side = std::make_shared<Side>();
    side->channel = RemoteChannel::create(TlsPskConnection::connectTo(
        QStringLiteral("127.0.0.1"), port,
        std::make_shared<const RemoteParameters>(RemoteSecurity::parameters({{QStringLiteral("p"), SymmetricKey(QByteArray(32, '\1'))}}))));
    watch(side);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return side->closes.size() == 1; }));
    EXPECT_EQ(side->ready, 0);
    ASSERT_TRUE(side->closes[0].has_value());
    EXPECT_EQ(side->closes[0]->code, ECONNREFUSED);
}

// A peer that is not speaking TLS at all is dropped by the server end.
TEST(TlsPskConnection, garbageInsteadOfAHandshakeFails) {
    Loopback link;
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, link.listener->port());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    // The prefix 0x00000011 is 17, the exact length of the JSON after it, so this is a plain
    // length-prefixed message sent without TLS. The empty message list below shows that it was not
    // taken for one.
    raw.write(QByteArray::fromHex("00000011") + R"({"ping":{"_0":5}})");
    // The listener hands a connection out before its handshake is done, so mac gets a channel even
    // for this peer, and the failure arrives as a close.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return link.mac->channel && link.mac->closes.size() == 1; }));
    EXPECT_EQ(link.mac->ready, 0);
    EXPECT_TRUE(link.mac->messages.empty());
}

TEST(TlsPskConnection, eitherIdentityWithItsOwnKey) {
    for (const char* identity : {"phone-1", "phone-2"}) {
        Loopback link;
        link.connect(QString::fromLatin1(identity), QString::fromLatin1(identity) == QStringLiteral("phone-1") ? link.phoneKey : link.otherKey);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return link.phone->ready == 1 && link.mac->ready == 1; })) << identity;
        EXPECT_EQ(link.serverConnection->peerIdentity(), QString::fromLatin1(identity));
        link.phone->channel->cancel();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return link.mac->closes.size() == 1; }));
    }
}

// A client of its own that keeps its TLS session and offers it again, as a phone that cached
// it would: a listener must never take a session back instead of the key.
class ResumingClient {
public:
    // Minimum and maximum are both TLS 1.2, where the session is complete as soon as the handshake
    // returns; in TLS 1.3 the tickets for resuming arrive only later.
    ResumingClient() : m_context(SSL_CTX_new(TLS_client_method())) {
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
        SSL_CTX_set_cipher_list(m_context, RemoteParameters().cipherSuite);
        SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_CLIENT);
        SSL_CTX_set_psk_client_callback(m_context, &ResumingClient::offerKey);
    }
    ~ResumingClient() {
        if (m_session) SSL_SESSION_free(m_session);
        SSL_CTX_free(m_context);
    }

    // One blocking handshake on a thread of its own while the caller's event loop turns:
    // whether it ended ready, and whether the server took the session kept from before.
    struct Outcome {
        bool ready = false;
        bool resumed = false;
    };
    // Blocking on the calling thread would stall the listener, which needs that thread's event
    // loop to answer. The caller only polls the future meanwhile, so m_session is touched by one
    // thread at a time.
    Outcome handshake(quint16 port) {
        auto done = std::async(std::launch::async, [this, port] { return handshakeNow(port); });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        return done.get();
    }

private:
    // Eight bytes hold the seven characters of the name and its terminating zero. The key equals
    // Loopback::phoneKey, and the return value is its length; returning 0 means no key, which
    // fails the handshake.
    static unsigned int offerKey(SSL*, const char*, char* identity, unsigned int maxIdentity, unsigned char* psk, unsigned int maxPsk) {
        if (maxIdentity < 8 || maxPsk < 32) return 0;
        std::memcpy(identity, "phone-1", 8);
        std::memset(psk, 0x11, 32);
        return 32;
    }

    Outcome handshakeNow(quint16 port) {
        Outcome outcome;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Limits each blocking read to five seconds, so a server that stays silent ends the
        // handshake instead of holding the thread.
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, fd);
            if (m_session) SSL_set_session(ssl, m_session);
            outcome.ready = SSL_connect(ssl) == 1;
            outcome.resumed = outcome.ready && SSL_session_reused(ssl) == 1;
            // Only the first successful session is kept. SSL_get1_session takes a reference of its
            // own, so the session outlives the SSL object freed below and is released in the
            // destructor.
            if (outcome.ready && !m_session) m_session = SSL_get1_session(ssl);
            if (outcome.ready) SSL_shutdown(ssl);  // an orderly end, after which a session may be offered again
            // SSL_set_fd leaves the descriptor with the caller, so it is closed separately.
            SSL_free(ssl);
        }
        ::close(fd);
        return outcome;
    }

    SSL_CTX* m_context;
    SSL_SESSION* m_session = nullptr;
};

// A phone forgotten since its last connection comes back with the session it kept: the
// listener that no longer holds its key turns it away, although the first connection's
// server side is still open on this thread.
TEST(TlsPskConnection, aSessionKeptFromBeforeNeverStandsInForTheKey) {
    Loopback knowing;
    ResumingClient phone;
    ASSERT_TRUE(phone.handshake(knowing.listener->port()).ready);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return knowing.mac->ready == 1; }));

    // A second listener in the same process that knows only phone-2. The client still offers
    // phone-1 and its key, so if the session is declined, the full handshake that follows must
    // fail too.
    Loopback forgetting({{QStringLiteral("phone-2"), knowing.otherKey}});
    const ResumingClient::Outcome again = phone.handshake(forgetting.listener->port());
    EXPECT_FALSE(again.resumed);
    EXPECT_FALSE(again.ready);
    EXPECT_EQ(forgetting.mac->ready, 0);
}

// A peer that accepts the TCP connection but never answers the handshake: the connection
// fails once its time-out passes (set to zero here so the test does not wait).
TEST(TlsPskConnection, silentPeerTimesOut) {
    // The system completes the TCP connection for a listening socket, and nothing here ever reads
    // from it or replies.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    RemoteParameters parameters = RemoteSecurity::parameters({{QStringLiteral("p"), SymmetricKey(QByteArray(32, '\1'))}});
    // Has to be set before the parameters are moved into the shared const object below.
    parameters.connectionTimeoutSeconds = 0;
    auto side = std::make_shared<Side>();
    side->channel = RemoteChannel::create(TlsPskConnection::connectTo(QStringLiteral("127.0.0.1"), silent.serverPort(),
                                                                      std::make_shared<const RemoteParameters>(std::move(parameters))));
    watch(side);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return side->closes.size() == 1; }));
    EXPECT_EQ(side->ready, 0);
    ASSERT_TRUE(side->closes[0].has_value());
    EXPECT_EQ(side->closes[0]->code, ETIMEDOUT);
}
