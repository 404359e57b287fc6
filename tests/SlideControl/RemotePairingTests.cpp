// Pairing a phone through the second listener, on fakes.

#include "RemoteServerFixture.h"

#include "CadenzoKit/RemoteSecurity.h"
#include "CadenzoKit/X25519PrivateKey.h"

#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using Kind = RemoteServer::Pairing::Kind;
using Phone = RemoteServer::Phone;

// Noa is not paired when a test begins, so the key stays empty. The real one comes out of the
// pairing exchange, and bound() needs just the id and the name.
const PairedPhone kNoa{QStringLiteral("NOA00003-5B2C-4C1D-9E8F-0A1B2C3D4E5F"), QStringLiteral("Noa"), {}};

// A new phone on the pairing listener with its own key pair.
struct NewPhone {
    X25519PrivateKey privateKey = X25519PrivateKey::generate();
    std::unique_ptr<TestPhone> phone;

    // Takes the id and name from `who` and ignores its key; the public key sent is this phone's
    // own. That is how a test can pair Dana again although kDana already carries a key.
    RemoteMessage request(const PairedPhone& who) const {
        return RemoteMessage::PairRequest{who.id, who.name, privateKey.publicKeyRawRepresentation()};
    }
    // The key the phone derives from the computer's answer.
    SymmetricKey keyFrom(const RemoteMessage::PairAccept& accept, const QString& deviceID) const {
        // Pass the id that went into the request: the derivation takes both ids besides the two
        // key halves, so another id would not give the key the server stored.
        return RemoteSecurity::longTermKey(privateKey, accept.publicKey, accept.macID, deviceID);
    }
};

// Stands for one wrong code. connect() settles before it returns, so the server has dealt with the
// failure by then. Without an open pairing listener connect() returns null and nothing is counted.
void failHandshake(RemoteServerFixture& fixture) {
    fixture.connect(QStringLiteral("pair"), true, [](MemoryRemoteConnection& end) { end.failOnStart({EPROTO, QStringLiteral("decrypt error")}); });
}

}  // namespace

TEST(RemotePairing, aCodeShowsForTwoMinutesOnASecondListenerKeyedByIt) {
    RemoteServerFixture fixture;
    fixture.server->start();
    // start() logs its listen line. Clearing it lets the empty log further down show that opening
    // a pairing writes nothing.
    fixture.log.clear();
    const QDateTime opened = fixture.clock->wallNow();
    fixture.server->startPairing();

    const RemoteServer::Pairing& pairing = fixture.server->pairing();
    ASSERT_EQ(pairing.kind, Kind::showing);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(pairing.code).hasMatch()) << pairing.code.toStdString();
    EXPECT_EQ(pairing.expires, opened.addSecs(120));
    FakeRemoteListener* listener = fixture.listeners.pairing();
    ASSERT_NE(listener, nullptr);
    // The one key here is made from the code. Dana's stored key is not offered on this listener,
    // although Dana is paired.
    ASSERT_EQ(listener->parameters.keys.size(), 1u);
    EXPECT_EQ(listener->key(QStringLiteral("pair")), RemoteSecurity::pairingKey(pairing.code));
    EXPECT_EQ(listener->advertisement.name, QStringLiteral("Studio PC"));
    // The pairing entry tells this advertisement from the main listener's, which carries the id
    // alone.
    EXPECT_EQ(listener->advertisement.txt, (QList<std::pair<QString, QString>>{{QStringLiteral("id"), RemoteServer::macID()},
                                                                               {QStringLiteral("pairing"), QStringLiteral("1")}}));
    EXPECT_NE(fixture.listeners.main(), nullptr);  // the main listener goes on beside it
    EXPECT_TRUE(fixture.log.isEmpty());

    auto waiting = fixture.connect(QStringLiteral("pair"), true);  // has the code, has not paired
    // 119.9 seconds and then 0.1 reach the 120 exactly, so the code has to last until the limit
    // and end on it.
    fixture.clock->advance(119.9);
    EXPECT_EQ(fixture.server->pairing().kind, Kind::showing);
    fixture.clock->advance(0.1);
    // The phone's end learns of the close through posted events, so they have to run before
    // isClosed() is checked.
    settle();
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::off());
    EXPECT_EQ(fixture.listeners.pairing(), nullptr);
    EXPECT_TRUE(waiting->isClosed());
}

// The fifth failed handshake under one code ends a pairing. Four under the first code and four
// under the second leave it showing, which holds only if the count starts again with the new code.
TEST(RemotePairing, aNewPairingReplacesCodeListenerExpiryAndFailedCount) {
    RemoteServerFixture fixture;
    fixture.server->startPairing();
    const FakeRemoteListener* first = fixture.listeners.pairing();
    for (int i = 0; i < 4; ++i) failHandshake(fixture);
    fixture.clock->advance(100);
    fixture.server->startPairing();
    EXPECT_NE(fixture.listeners.pairing(), first);
    // The main listener was never started here, so both listeners made are pairing listeners.
    EXPECT_EQ(fixture.listeners.made, 2);
    for (int i = 0; i < 4; ++i) failHandshake(fixture);
    // This is 200 seconds after the first code and 100 after the second. A timer left over from
    // the first, due at 120, would have ended the second pairing by now.
    fixture.clock->advance(100);  // past the first code's expiry, not the second's
    EXPECT_EQ(fixture.server->pairing().kind, Kind::showing);
    // The fifth failure under the second code. The state becomes failed rather than off, so giving
    // up can be told from expiry or cancelling.
    failHandshake(fixture);
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::failed());
    EXPECT_EQ(fixture.listeners.pairing(), nullptr);
    // 4 + 4 + 1: the failure that ends the pairing is logged like the ones before it.
    EXPECT_EQ(fixture.logCount(QStringLiteral("rejected pairing connection from memory:a (handshake failed)")), 9);
}

TEST(RemotePairing, fourWrongCodesThenTheRightOnePairs) {
    RemoteServerFixture fixture(kNoPhones);
    fixture.server->startPairing();
    // Four is the most failures a code survives; a fifth here would close the listener before Noa
    // connects.
    for (int i = 0; i < 4; ++i) failHandshake(fixture);
    ASSERT_EQ(fixture.server->pairing().kind, Kind::showing);
    NewPhone noa;
    noa.phone = fixture.connect(QStringLiteral("pair"), true);
    noa.phone->send(noa.request(kNoa));
    settle();
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::paired(QStringLiteral("Noa")));
}

// Connections that only linger, or that this side closes, are no wrong codes.
TEST(RemotePairing, lingeringConnectionsDoNotEndThePairing) {
    RemoteServerFixture fixture;
    fixture.server->startPairing();
    // Holds the phones' ends so that they stay open until the server times them out. Six is one
    // more than the five wrong codes that would end the pairing.
    std::vector<std::unique_ptr<TestPhone>> phones;
    for (int i = 0; i < 6; ++i)
        phones.push_back(fixture.connect(QStringLiteral("pair"), true, [](MemoryRemoteConnection& end) { end.holdHandshake(); }));
    // After five seconds the server gives up on a handshake. The log line is the same as for a
    // wrong code, so the pairing state alone shows that these were not counted.
    fixture.clock->advance(5.0);
    settle();
    EXPECT_EQ(fixture.logCount(QStringLiteral("rejected pairing connection from memory:a (handshake failed)")), 6);
    EXPECT_EQ(fixture.server->pairing().kind, Kind::showing);
}

TEST(RemotePairing, aPairedPhoneGetsTheComputersKeyAndTheListenerRestartsWithItsKeyHalfASecondLater) {
    RemoteServerFixture fixture;
    fixture.server->start();
    // Dana is connected first so that the test can see when the main listener restarts: pairing
    // itself leaves this channel open, the restart closes it.
    auto dana = fixture.bound(kDana);
    fixture.server->startPairing();
    NewPhone noa;
    noa.phone = fixture.connect(QStringLiteral("pair"), true);
    noa.phone->send(noa.request(kNoa));
    settle();

    const auto accepts = noa.phone->all<RemoteMessage::PairAccept>();
    ASSERT_EQ(accepts.size(), 1u);
    EXPECT_EQ(accepts[0].macID, RemoteServer::macID());
    EXPECT_EQ(accepts[0].macName, QStringLiteral("Studio PC"));
    EXPECT_EQ(accepts[0].publicKey.size(), 32);
    // Derived on the phone's side from the answer alone. It has to equal the stored key byte for
    // byte, or the phone could not use the main listener after the restart.
    const SymmetricKey agreed = noa.keyFrom(accepts[0], kNoa.id);
    EXPECT_EQ(fixture.secrets->key(kNoa.id), agreed.toByteArray());
    EXPECT_EQ(fixture.log.last(), QStringLiteral("paired Noa device=NOA00003 mac=") + RemoteServer::macID().left(8));
    EXPECT_EQ(fixture.server->pairedPhones(), (QList<Phone>{{kDana.id, kDana.name}, {kNoa.id, kNoa.name}}));
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::paired(QStringLiteral("Noa")));
    EXPECT_FALSE(dana->isClosed());

    // Runs the delayed restart. Until then the main listener still has its old keys, and Noa's
    // answer has already arrived over the pairing channel.
    fixture.clock->advance(0.5);
    settle();
    EXPECT_TRUE(dana->isClosed());
    EXPECT_TRUE(noa.phone->isClosed());
    EXPECT_EQ(fixture.listeners.pairing(), nullptr);
    ASSERT_NE(fixture.listeners.main(), nullptr);
    EXPECT_EQ(fixture.listeners.main()->key(kNoa.id), agreed);
    // Closing the pairing listener does not reset the outcome; it stays readable as paired.
    EXPECT_EQ(fixture.server->pairing().kind, Kind::paired);

    // Noa now comes in on the main listener under its own id. Dana was dropped by the restart and
    // has not come back, so Noa is the one phone connected.
    auto reconnected = fixture.bound(kNoa);
    EXPECT_EQ(reconnected->all<RemoteMessage::State>().size(), 1u);
    EXPECT_EQ(fixture.server->connected(), (QList<Phone>{{kNoa.id, kNoa.name}}));
}

TEST(RemotePairing, anUnusablePublicKeyIsRefusedAndTheSameChannelCanTryAgain) {
    RemoteServerFixture fixture(kNoPhones);
    fixture.server->startPairing();
    NewPhone noa;
    noa.phone = fixture.connect(QStringLiteral("pair"), true);
    // 31 bytes, one short of an X25519 public key. The refusal stores nothing, logs nothing and
    // does not use up the code.
    noa.phone->send(RemoteMessage::PairRequest{kNoa.id, kNoa.name, QByteArray(31, '\x01')});
    settle();
    EXPECT_EQ(noa.phone->received(), (std::vector<RemoteMessage>{RemoteMessage::Refused{QStringLiteral("key")}}));
    EXPECT_EQ(fixture.server->pairing().kind, Kind::showing);
    EXPECT_TRUE(fixture.server->pairedPhones().isEmpty());
    EXPECT_TRUE(fixture.log.isEmpty());

    noa.phone->send(noa.request(kNoa));
    settle();
    EXPECT_EQ(noa.phone->all<RemoteMessage::PairAccept>().size(), 1u);
    EXPECT_EQ(fixture.server->pairing().kind, Kind::paired);
}

TEST(RemotePairing, pairingAPairedDeviceAgainReplacesItsKeyAndMovesItLast) {
    // Dana starts first in the list, so ending up behind Eli shows that the entry moved and was
    // not just renamed in place.
    RemoteServerFixture fixture({kDana, kEli});
    fixture.server->startPairing();
    NewPhone dana;
    dana.phone = fixture.connect(QStringLiteral("pair"), true);
    dana.phone->send(dana.request({kDana.id, QStringLiteral("Dana's new phone"), {}}));
    settle();
    EXPECT_EQ(fixture.server->pairedPhones(), (QList<Phone>{{kEli.id, kEli.name}, {kDana.id, QStringLiteral("Dana's new phone")}}));
    // Has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(fixture.secrets->key(kDana.id));
    EXPECT_NE(*fixture.secrets->key(kDana.id), kDana.key);
}

// A code lets one phone pair, and only while it shows; cancelling closes the channels that
// came in with it.
TEST(RemotePairing, oneCodePairsOnePhoneAndCancellingClosesItsChannels) {
    RemoteServerFixture fixture(kNoPhones);
    fixture.server->startPairing();
    NewPhone noa, eli;
    // Both phones finish their handshake while the code still shows. Eli's request then arrives
    // after Noa has used the code up, so it is the request that gets refused and not the
    // connection.
    noa.phone = fixture.connect(QStringLiteral("pair"), true);
    eli.phone = fixture.connect(QStringLiteral("pair"), true);
    noa.phone->send(noa.request(kNoa));
    settle();
    eli.phone->send(eli.request(kEli));
    settle();
    EXPECT_EQ(eli.phone->received(), (std::vector<RemoteMessage>{RemoteMessage::Refused{QStringLiteral("expired")}}));
    EXPECT_EQ(fixture.server->pairedPhones(), (QList<Phone>{{kNoa.id, kNoa.name}}));
    EXPECT_FALSE(fixture.secrets->key(kEli.id).has_value());

    // Lets the restart that follows Noa's pairing run, so that it cannot fall into the second
    // pairing.
    fixture.clock->advance(0.5);
    fixture.server->startPairing();
    NewPhone late;
    late.phone = fixture.connect(QStringLiteral("pair"), true);
    ASSERT_TRUE(late.phone->isReady());
    fixture.server->cancelPairing();
    settle();
    EXPECT_TRUE(late.phone->isClosed());
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::off());
    EXPECT_EQ(fixture.server->pairedPhones().size(), 1);
}

// A key that cannot be stored would leave a phone listed that can never connect.
TEST(RemotePairing, aRefusedKeySaveRefusesThePhoneAndFailsThePairing) {
    RemoteServerFixture fixture(kNoPhones);
    fixture.secrets->memory.refuseStores = true;
    fixture.server->startPairing();
    NewPhone noa;
    noa.phone = fixture.connect(QStringLiteral("pair"), true);
    noa.phone->send(noa.request(kNoa));
    settle();
    EXPECT_EQ(noa.phone->received(), (std::vector<RemoteMessage>{RemoteMessage::Refused{QStringLiteral("keychain")}}));
    EXPECT_TRUE(noa.phone->isClosed());
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::failed());
    EXPECT_EQ(fixture.listeners.pairing(), nullptr);
    EXPECT_TRUE(fixture.server->pairedPhones().isEmpty());
    EXPECT_EQ(fixture.server->lastError(), QStringLiteral("The keyring is locked."));
    // The trailing space matters: the failure line starts with "pairing Noa" and must not match,
    // while a success line would contain "paired Noa".
    EXPECT_FALSE(fixture.log.join(u'\n').contains(QStringLiteral("paired ")));
    EXPECT_EQ(fixture.log.last(), QStringLiteral("pairing Noa device=NOA00003 failed: the key was not stored"));
}

TEST(RemotePairing, aPairingListenerThatCannotBeMadeFailsAtOnce) {
    RemoteServerFixture fixture;
    fixture.listeners.failNext = QStringLiteral("No free port");
    fixture.server->startPairing();
    EXPECT_EQ(fixture.server->pairing(), RemoteServer::Pairing::failed());
    EXPECT_EQ(fixture.server->lastError(), QStringLiteral("No free port"));
    // Neither the server was started nor a phone bound, so an expiry timer would be the one thing
    // pending.
    EXPECT_EQ(fixture.clock->pendingCount(), 0);  // no expiry either
}

TEST(RemotePairing, withTheRemoteOffAPairingStoresThePhoneButOpensNoListener) {
    RemoteServerFixture fixture(kNoPhones);
    // Must come after the fixture is built, because its constructor clears the settings. The
    // setting does not keep the pairing listener from opening.
    QSettings().setValue(QStringLiteral("remote.enabled"), false);
    fixture.server->startPairing();
    NewPhone noa;
    noa.phone = fixture.connect(QStringLiteral("pair"), true);
    noa.phone->send(noa.request(kNoa));
    settle();
    // The restart after pairing falls due here, finds the remote off and opens no main listener.
    fixture.clock->advance(0.5);
    EXPECT_EQ(fixture.server->pairedPhones().size(), 1);
    EXPECT_EQ(fixture.listeners.main(), nullptr);
}

TEST(RemotePairing, thePairingListenerAnswersPingsAndIgnoresHellosAndCommands) {
    RemoteServerFixture fixture;
    fixture.server->startPairing();
    fixture.log.clear();
    auto phone = fixture.connect(QStringLiteral("pair"), true);
    // Dana is paired, yet a hello here neither binds the phone nor draws a refusal, as the main
    // listener would answer a phone it does not know.
    phone->send(RemoteMessage::Hello{kDana.id, kDana.name, 1});
    phone->send(RemoteMessage::Command{RemoteCommand::Play{}, 1});
    phone->send(RemoteMessage::Ping{9});
    settle();
    // The pong comes last and alone, so the hello and the command were passed over without an
    // answer and the channel stayed open.
    EXPECT_EQ(phone->received(), (std::vector<RemoteMessage>{RemoteMessage::Pong{9}}));
    EXPECT_TRUE(fixture.log.isEmpty());
    EXPECT_TRUE(fixture.router.handled.empty());
    EXPECT_TRUE(fixture.server->connected().isEmpty());
}
