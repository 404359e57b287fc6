#include "CadenzoKit/RemoteChannel.h"
#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/TlsPskConnection.h"
#include "CadenzoKit/TlsPskListener.h"

#include "TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using Error = RemoteConnection::Error;

struct Side {
    std::shared_ptr<RemoteChannel> channel;
    int ready = 0;
    std::vector<RemoteMessage> messages;
    std::vector<std::optional<Error>> closes;
};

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
    TlsPskConnection* serverConnection = nullptr;
    TlsPskConnection* clientConnection = nullptr;

    explicit Loopback(std::map<QString, SymmetricKey> listenerKeys = {}) {
        if (listenerKeys.empty()) listenerKeys = {{QStringLiteral("phone-1"), phoneKey}, {QStringLiteral("phone-2"), otherKey}};
        listener = std::make_unique<TlsPskListener>(RemoteSecurity::parameters(std::move(listenerKeys)));
        listener->onConnection = [this](std::unique_ptr<RemoteConnection> connection) {
            serverConnection = dynamic_cast<TlsPskConnection*>(connection.get());
            mac->channel = RemoteChannel::create(std::move(connection));
            watch(mac);
        };
        EXPECT_TRUE(listener->listen(QHostAddress::LocalHost, 0)) << listener->errorString().toStdString();
    }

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
    EXPECT_EQ(link.serverConnection->peerIdentity(), QStringLiteral("phone-2"));

    const RemoteMessage hello = RemoteMessage::Hello{QStringLiteral("phone-2"), QStringLiteral("טלפון"), 1};
    link.phone->channel->send(hello);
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
    TestSupport::waitUntil([] { return false; }, 20);
    EXPECT_EQ(link.phone->closes.size(), 1u);
    EXPECT_EQ(link.mac->closes.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("127.0.0.1:%1: ready").arg(link.listener->port())));
    RemoteChannel::log = nullptr;
}

TEST(TlsPskConnection, handshakeFailsWithoutTheRightIdentityAndKey) {
    struct Case { const char* name; QString identity; QByteArray key; };
    const Case cases[] = {
        {"wrong key", QStringLiteral("phone-1"), QByteArray(32, '\x22')},
        {"unknown identity", QStringLiteral("stranger"), QByteArray(32, '\x11')},
        {"short key", QStringLiteral("phone-1"), QByteArray(16, '\x11')},
    };
    for (const auto& c : cases) {
        Loopback link;
        link.connect(c.identity, SymmetricKey(c.key));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return link.phone->closes.size() == 1 && link.mac->channel && link.mac->closes.size() == 1; }))
            << c.name;
        EXPECT_EQ(link.phone->ready, 0) << c.name;
        EXPECT_EQ(link.mac->ready, 0) << c.name;
        ASSERT_TRUE(link.phone->closes[0].has_value()) << c.name;
        ASSERT_TRUE(link.mac->closes[0].has_value()) << c.name;
        EXPECT_FALSE(link.phone->closes[0]->description.isEmpty()) << c.name;
        // The server's alert reaches the phone, which learns why.
        EXPECT_TRUE(link.phone->closes[0]->description.contains(QStringLiteral("alert"))) << c.name << ": "
            << link.phone->closes[0]->description.toStdString();
    }
}

TEST(TlsPskConnection, pairingCodesMustMatch) {
    Loopback link({{QString::fromLatin1(RemoteSecurity::kPairingIdentity), RemoteSecurity::pairingKey(QStringLiteral("123456"))}});
    link.connect(QString::fromLatin1(RemoteSecurity::kPairingIdentity), RemoteSecurity::pairingKey(QStringLiteral("123457")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return link.phone->closes.size() == 1; }));
    EXPECT_EQ(link.phone->ready, 0);

    Loopback right({{QString::fromLatin1(RemoteSecurity::kPairingIdentity), RemoteSecurity::pairingKey(QStringLiteral("123456"))}});
    right.connect(QString::fromLatin1(RemoteSecurity::kPairingIdentity), RemoteSecurity::pairingKey(QStringLiteral("123456")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return right.phone->ready == 1 && right.mac->ready == 1; }));
    right.mac->channel->cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return right.phone->closes.size() == 1; }));
}

TEST(TlsPskConnection, refusedConnectionClosesWithItsError) {
    quint16 port = 0;
    {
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
    raw.write(QByteArray::fromHex("00000011") + R"({"ping":{"_0":5}})");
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

// A peer that accepts the TCP connection but never answers the handshake: the connection
// fails once its time-out passes (set to zero here so the test does not wait).
TEST(TlsPskConnection, silentPeerTimesOut) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    RemoteParameters parameters = RemoteSecurity::parameters({{QStringLiteral("p"), SymmetricKey(QByteArray(32, '\1'))}});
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
