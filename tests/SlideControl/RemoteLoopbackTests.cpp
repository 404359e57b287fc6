// The remote server with its real listeners on the loopback interface: TLS 1.2 with
// pre-shared keys, phones built from CadenzoKit, and OpenSSL's own client. The advertising is
// recorded instead of published (the Avahi layer has its own test).

#include "FakeServiceAdvertiser.h"
#include "LatencyRelay.h"
#include "RawTcp.h"
#include "RemoteServerFixture.h"
#include "StalledHandshakes.h"
#include "StalledPeers.h"
#include "TlsClientHello.h"

#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/TlsPskListener.h"
#include "CadenzoKit/X25519PrivateKey.h"
#include "SlideControl/NetworkRemoteListener.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const PairedPhone kNoa{QStringLiteral("NOA00003-5B2C-4C1D-9E8F-0A1B2C3D4E5F"), QStringLiteral("Noa"), {}};

struct Loopback {
    std::shared_ptr<FakeServiceAdvertiser> advertiser = std::make_shared<FakeServiceAdvertiser>();
    RemoteServerFixture fixture;

    explicit Loopback(const std::vector<PairedPhone>& paired)
        : fixture(paired, makeNetworkRemoteListenerFactory(advertiser, [this](const QString& line) { fixture.log.append(line); })) {}

    // The port a listener is advertised on: the pairing listener's or the main one's.
    std::optional<quint16> port(bool pairing) const {
        for (const ServiceAdvertiser::Service& service : advertiser->live())
            if (service.secondary == pairing) return service.port;
        return std::nullopt;
    }

    // Opens a pairing: the pairing listener's port (0 when there is none) and the code shown.
    std::pair<quint16, QString> startPairing() {
        fixture.server->startPairing();
        return {port(true).value_or(0), fixture.server->pairing().code};
    }
};

// `openssl s_client` against the port under one identity and key; true when the handshake
// with the remote's cipher suite completed.
bool opensslHandshake(quint16 port, const QString& identity, const QByteArray& key, QString* output) {
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("openssl"), {QStringLiteral("s_client"), QStringLiteral("-connect"), QStringLiteral("127.0.0.1:%1").arg(port),
                                             QStringLiteral("-tls1_2"), QStringLiteral("-cipher"), QStringLiteral("PSK-AES128-GCM-SHA256"),
                                             QStringLiteral("-psk_identity"), identity, QStringLiteral("-psk"), QString::fromLatin1(key.toHex())});
    client.closeWriteChannel();  // nothing to say: it ends after the handshake
    // The server answers on this thread's event loop, so the wait must keep it running.
    const bool finished = TestSupport::waitUntil([&] { return client.state() == QProcess::NotRunning; }, 10000);
    *output = QString::fromLocal8Bit(client.readAll());
    // A refused handshake still prints the session it tried, but ends with the server's alert.
    return finished && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0 &&
           output->contains(QStringLiteral("Cipher is PSK-AES128-GCM-SHA256")) && output->contains(QStringLiteral("TLSv1.2")) &&
           !output->contains(QStringLiteral("alert"));
}

// Connections that never say anything, opened `count` at a time the way a scan opens them
// (without waiting for each), with the event loop running between batches of eight.
std::vector<int> silentConnections(quint16 port, int count) {
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(RawTcp::connectTo(port, false));
        if (i % 8 == 7) settle();
    }
    settle();
    return sockets;
}

void closeAll(const std::vector<int>& sockets) {
    for (int fd : sockets) ::close(fd);
}

}  // namespace

TEST(RemoteLoopback, aPhonePairsWithTheShownCodeReconnectsWithItsKeyAndSteersThePrompter) {
    Loopback loopback({kEli});
    RemoteServerFixture& fixture = loopback.fixture;
    fixture.router.onHandle = [&](const RemoteCommand& command) {
        if (command == RemoteCommand(RemoteCommand::Play{})) fixture.router.state.isPlaying = true;
    };
    fixture.server->start();
    fixture.server->startPairing();
    ASSERT_TRUE(loopback.port(true));
    const QString code = fixture.server->pairing().code;

    // Pairing: the code's key opens the pairing listener; the answer gives the long-term key.
    const X25519PrivateKey phoneKey = X25519PrivateKey::generate();
    auto pairing = TestPhone::overTls(*loopback.port(true), QStringLiteral("pair"), RemoteSecurity::pairingKey(code));
    ASSERT_TRUE(pairing->waitReady());
    pairing->send(RemoteMessage::PairRequest{kNoa.id, kNoa.name, phoneKey.publicKeyRawRepresentation()});
    ASSERT_TRUE(pairing->waitFor(1));
    const auto accept = pairing->all<RemoteMessage::PairAccept>();
    ASSERT_EQ(accept.size(), 1u);
    const SymmetricKey longTerm = RemoteSecurity::longTermKey(phoneKey, accept[0].publicKey, accept[0].macID, kNoa.id);

    // Half a second later the main listener comes back with the new key.
    fixture.clock->advance(0.5);
    ASSERT_TRUE(pairing->waitClosed());
    ASSERT_TRUE(loopback.port(false));
    const quint16 port = *loopback.port(false);
    EXPECT_FALSE(loopback.port(true));
    const ServiceAdvertiser::Service advertised = loopback.advertiser->live().front();
    EXPECT_EQ(advertised.type, QStringLiteral("_cadenzo._tcp"));
    EXPECT_EQ(advertised.name, QStringLiteral("Studio PC"));
    EXPECT_EQ(advertised.txt, (QList<std::pair<QString, QString>>{{QStringLiteral("id"), accept[0].macID}}));

    auto noa = TestPhone::overTls(port, kNoa.id, longTerm);
    ASSERT_TRUE(noa->waitReady());
    noa->send(RemoteMessage::Hello{kNoa.id, kNoa.name, 1});
    ASSERT_TRUE(noa->waitFor(1));
    EXPECT_EQ(noa->kinds(), std::vector<RemoteMessage::Kind>{RemoteMessage::Kind::state});
    noa->send(RemoteMessage::Command{RemoteCommand::Play{}, 12});
    ASSERT_TRUE(noa->waitFor(3));
    EXPECT_EQ(noa->received()[1], RemoteMessage(RemoteMessage::Ack{12}));
    ASSERT_TRUE(noa->received()[2].as<RemoteMessage::State>());
    EXPECT_TRUE(noa->received()[2].as<RemoteMessage::State>()->state.isPlaying);
    noa->send(RemoteMessage::Ping{77});
    ASSERT_TRUE(noa->waitFor(4));
    EXPECT_EQ(noa->received()[3], RemoteMessage(RemoteMessage::Pong{77}));
    EXPECT_EQ(fixture.server->connected(), (QList<RemoteServer::Phone>{{kNoa.id, kNoa.name}}));

    // Another paired phone that says hello as Noa is closed.
    auto spoof = TestPhone::overTls(port, kEli.id, SymmetricKey(kEli.key));
    ASSERT_TRUE(spoof->waitReady());
    spoof->send(RemoteMessage::Hello{kNoa.id, kNoa.name, 1});
    ASSERT_TRUE(spoof->waitClosed());
    EXPECT_TRUE(spoof->received().empty());
    EXPECT_EQ(fixture.server->connected().size(), 1);

    // OpenSSL's client completes a handshake with a paired key and fails with a wrong one.
    QString output;
    EXPECT_TRUE(opensslHandshake(port, kEli.id, kEli.key, &output)) << output.toStdString();
    EXPECT_FALSE(opensslHandshake(port, kEli.id, QByteArray(32, '\x33'), &output)) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("alert bad record mac"))) << output.toStdString();
    EXPECT_FALSE(opensslHandshake(port, QStringLiteral("STRANGER"), kEli.key, &output)) << output.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fixture.log.filter(QStringLiteral("rejected remote connection from 127.0.0.1:")).size() == 2; }))
        << fixture.log.join(u'\n').toStdString();

    // Seven more phones fill the eight places; a ninth is refused.
    std::vector<std::unique_ptr<TestPhone>> more;
    for (int i = 0; i < 7; ++i) {
        more.push_back(TestPhone::overTls(port, kEli.id, SymmetricKey(kEli.key)));
        ASSERT_TRUE(more.back()->waitReady());
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !more.back()->isClosed() && fixture.server->isListening(); }));
    auto ninth = TestPhone::overTls(port, kEli.id, SymmetricKey(kEli.key));
    ASSERT_TRUE(ninth->waitClosed());
    EXPECT_TRUE(fixture.log.filter(QStringLiteral("refused connection from 127.0.0.1:")).filter(QStringLiteral(": 8 already open")).size() == 1)
        << fixture.log.join(u'\n').toStdString();
    for (const auto& phone : more) EXPECT_FALSE(phone->isClosed());
}

TEST(RemoteLoopback, fiveWrongCodesEndThePairing) {
    Loopback loopback(kNoPhones);
    RemoteServerFixture& fixture = loopback.fixture;
    const auto [port, code] = loopback.startPairing();
    ASSERT_NE(port, 0);
    const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    for (int attempt = 1; attempt <= 5; ++attempt) {
        auto phone = TestPhone::overTls(port, QStringLiteral("pair"), RemoteSecurity::pairingKey(wrong));
        ASSERT_TRUE(phone->waitClosed()) << attempt;
        EXPECT_FALSE(phone->isReady());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return fixture.log.filter(QStringLiteral("rejected pairing connection")).size() == attempt; }))
            << attempt;
    }
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::failed());
    EXPECT_FALSE(loopback.port(true));
    // The right code comes too late: nothing listens any more.
    auto late = TestPhone::overTls(port, QStringLiteral("pair"), RemoteSecurity::pairingKey(code));
    ASSERT_TRUE(late->waitClosed());
    EXPECT_FALSE(late->isReady());
}

// Connections that never send a byte, more than there are places, keep no phone out from the
// phone's own address: each newcomer takes the place of the oldest of them, so the phone's
// handshake completes long before any deadline (the server's runs on a clock that does not
// move here) could have freed a place.
TEST(RemoteLoopback, aPhoneConnectsWhileMoreSilentConnectionsThanPlacesAreOpen) {
    Loopback loopback({kEli});
    RemoteServerFixture& fixture = loopback.fixture;
    fixture.server->start();
    ASSERT_TRUE(loopback.port(false));
    const quint16 port = *loopback.port(false);
    const std::vector<int> silent = silentConnections(port, TlsPskListener::kMaxHandshakes + 64);

    auto phone = TestPhone::overTls(port, kEli.id, SymmetricKey(kEli.key));
    ASSERT_TRUE(phone->waitReady());
    phone->send(RemoteMessage::Hello{kEli.id, kEli.name, 1});
    ASSERT_TRUE(phone->waitFor(1));
    EXPECT_EQ(fixture.server->connected(), (QList<RemoteServer::Phone>{{kEli.id, kEli.name}}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return RawTcp::peerClosed(silent.front()); })) << "the oldest silent one was dropped";
    EXPECT_FALSE(RawTcp::peerClosed(silent.back())) << "no deadline freed the places";
    closeAll(silent);
}

// On the pairing listener, connections that end before a ClientHello (or sit silent) are no
// wrong codes: five of them leave the code showing, and the phone with the code pairs.
TEST(RemoteLoopback, connectionsThatNeverSpeakNeitherBlockNorEndAPairing) {
    Loopback loopback(kNoPhones);
    RemoteServerFixture& fixture = loopback.fixture;
    const auto [port, code] = loopback.startPairing();
    ASSERT_NE(port, 0);
    for (int i = 0; i < 5; ++i) ::close(RawTcp::connectTo(port));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return fixture.log.filter(QStringLiteral("rejected pairing connection")).size() == 5; }))
        << fixture.log.join(u'\n').toStdString();
    EXPECT_EQ(fixture.server->pairing().kind, RemoteServer::Pairing::Kind::showing);
    const std::vector<int> silent = silentConnections(port, 16);

    const X25519PrivateKey phoneKey = X25519PrivateKey::generate();
    auto phone = TestPhone::overTls(port, QStringLiteral("pair"), RemoteSecurity::pairingKey(code));
    ASSERT_TRUE(phone->waitReady());
    phone->send(RemoteMessage::PairRequest{kNoa.id, kNoa.name, phoneKey.publicKeyRawRepresentation()});
    ASSERT_TRUE(phone->waitFor(1));
    EXPECT_EQ(phone->all<RemoteMessage::PairAccept>().size(), 1u);
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::paired(kNoa.name));
    closeAll(silent);
}

// A device that sends ClientHellos and then nothing, from enough connections to fill every
// place and coming back each time one is dropped, holds no place for long against a phone: the
// phone's handshake gets a place and completes (the server's handshake deadline runs on a
// clock that does not move here).
void phoneGetsThroughHandshakesStalledAfterTheirClientHello(bool pairing) {
    Loopback loopback(pairing ? kNoPhones : std::vector<PairedPhone>{kEli});
    RemoteServerFixture& fixture = loopback.fixture;
    fixture.server->start();
    const auto [pairingPort, code] = pairing ? loopback.startPairing() : std::pair<quint16, QString>{};
    const quint16 port = pairing ? pairingPort : loopback.port(false).value_or(0);
    ASSERT_NE(port, 0);
    StalledHandshakes stalled(port, TlsPskListener::kMaxHandshakes + 16, tlsClientHello(), QHostAddress(QStringLiteral("127.0.0.2")));
    // Every place is taken by a peer the server has answered.
    ASSERT_TRUE(TestSupport::waitUntil([&] { stalled.refill(); return stalled.answered() >= TlsPskListener::kMaxHandshakes; }));

    const X25519PrivateKey phoneKey = X25519PrivateKey::generate();
    auto phone = pairing ? TestPhone::overTls(port, QStringLiteral("pair"), RemoteSecurity::pairingKey(code))
                         : TestPhone::overTls(port, kEli.id, SymmetricKey(kEli.key));
    TestSupport::waitUntil([&] { stalled.refill(); return phone->isReady() || phone->isClosed(); });
    ASSERT_TRUE(phone->isReady());
    if (pairing) phone->send(RemoteMessage::PairRequest{kNoa.id, kNoa.name, phoneKey.publicKeyRawRepresentation()});
    else phone->send(RemoteMessage::Hello{kEli.id, kEli.name, 1});
    ASSERT_TRUE(TestSupport::waitUntil([&] { stalled.refill(); return !phone->received().empty(); }));
    if (pairing) EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::paired(kNoa.name));
    else EXPECT_EQ(phone->kinds(), std::vector<RemoteMessage::Kind>{RemoteMessage::Kind::state});
    EXPECT_GT(stalled.reopened(), 0) << "stalled peers were dropped to make room";
}

TEST(RemoteLoopback, aPhoneGetsThroughHandshakesStalledAfterTheirClientHello) {
    for (const bool pairing : {false, true}) {
        SCOPED_TRACE(pairing ? "pairing listener" : "main listener");
        phoneGetsThroughHandshakesStalledAfterTheirClientHello(pairing);
    }
}

// Devices that open TLS handshakes and stall them, each connection reopened at full speed as
// soon as it is dropped, keep no phone out: from a few addresses or from many, over IPv4 and
// IPv6, and from the phone's own address when they never send a byte. The phone answers a
// round trip of a wireless network later, as a phone does.
TEST(RemoteLoopback, aPhoneGetsInWhileDevicesStallHandshakesFromManyAddresses) {
    constexpr int kPhoneAttempts = 10;
    const auto addresses = [](const char* first, int count, int each) {
        std::vector<StalledPeers::Source> sources;
        const quint32 start = QHostAddress(QString::fromLatin1(first)).toIPv4Address();
        for (int i = 0; i < count; ++i) sources.push_back({QHostAddress(start + quint32(i)), each});
        return sources;
    };
    struct Flood {
        const char* name;
        std::vector<StalledPeers::Source> sources;
        bool speaks;
    };
    std::vector<Flood> floods = {
        {"three addresses, ClientHello then silent", addresses("127.0.0.2", 3, 6), true},
        {"39 addresses and ::1, ClientHello then silent", addresses("127.0.1.1", 39, 2), true},
        {"the phone's own address, never a byte", addresses("127.0.0.1", 1, 16), false},
    };
    floods[1].sources.push_back({QHostAddress(QHostAddress::LocalHostIPv6), 4});

    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        Loopback loopback({kEli});
        loopback.fixture.server->start();
        ASSERT_TRUE(loopback.port(false));
        StalledPeers::Options options;
        options.port = *loopback.port(false);
        options.sources = flood.sources;
        if (flood.speaks) options.firstFlight = tlsClientHello();
        options.deadline = std::chrono::seconds(60);
        StalledPeers stalled(options);
        long sockets = 0;
        for (const StalledPeers::Source& source : flood.sources) sockets += source.count;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return stalled.opened() >= sockets; }));
        TestSupport::waitUntil([] { return false; }, 200);  // the listener takes them

        LatencyRelay wireless(options.port, std::chrono::milliseconds(25));
        ASSERT_NE(wireless.port(), 0);
        int ready = 0;
        for (int attempt = 0; attempt < kPhoneAttempts; ++attempt) {
            auto phone = TestPhone::overTls(wireless.port(), kEli.id, SymmetricKey(kEli.key));
            TestSupport::waitUntil([&] { return phone->isReady() || phone->isClosed(); }, 8000);
            if (phone->isReady()) ++ready;
        }
        EXPECT_EQ(ready, kPhoneAttempts);
        stalled.stop();
    }
}

// A pairing opened while the last one's restart is still due is left alone by that restart:
// its code keeps showing and a phone that came in with it before the restart pairs.
TEST(RemoteLoopback, aPairingOpenedJustAfterAPairingWorks) {
    Loopback loopback({kEli});
    RemoteServerFixture& fixture = loopback.fixture;
    fixture.server->start();
    auto pair = [&](quint16 port, const QString& code, const PairedPhone& who) {
        const X25519PrivateKey key = X25519PrivateKey::generate();
        auto phone = TestPhone::overTls(port, QStringLiteral("pair"), RemoteSecurity::pairingKey(code));
        EXPECT_TRUE(phone->waitReady());
        return std::pair{std::move(phone), RemoteMessage(RemoteMessage::PairRequest{who.id, who.name, key.publicKeyRawRepresentation()})};
    };
    const auto [firstPort, firstCode] = loopback.startPairing();
    auto [first, firstRequest] = pair(firstPort, firstCode, kNoa);
    first->send(firstRequest);
    ASSERT_TRUE(first->waitFor(1));
    ASSERT_EQ(fixture.server->pairing(), RemoteServer::Pairing::paired(kNoa.name));

    fixture.clock->advance(0.1);
    const auto [secondPort, secondCode] = loopback.startPairing();
    ASSERT_NE(secondPort, 0);
    const PairedPhone dana{kDana.id, kDana.name, {}};
    auto [second, secondRequest] = pair(secondPort, secondCode, dana);
    fixture.clock->advance(0.4);  // the first pairing's restart
    settle();
    EXPECT_EQ(fixture.server->pairing().kind, RemoteServer::Pairing::Kind::showing);
    EXPECT_EQ(fixture.server->pairing().code, secondCode);
    EXPECT_EQ(loopback.port(true), secondPort);
    ASSERT_TRUE(loopback.port(false)) << "the main listener came back";

    second->send(secondRequest);
    ASSERT_TRUE(second->waitFor(1));
    EXPECT_EQ(second->all<RemoteMessage::PairAccept>().size(), 1u);
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::paired(kDana.name));
    EXPECT_EQ(fixture.server->pairedPhones(), (QList<RemoteServer::Phone>{{kEli.id, kEli.name}, {kNoa.id, kNoa.name}, {kDana.id, kDana.name}}));
}
