/*
 * Checks pairing codes and the keys derived from them and from X25519 key pairs. Codes are drawn
 * from a scripted source of 64-bit words, which makes the rejection of biased draws visible.
 * Derived keys are compared with fixed hex values, since both devices have to arrive at the same
 * bytes. The last tests cover unusable keys and the connection parameters.
 */
#include "CadenzoKit/RemoteSecurity.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace {

// RFC 7748, section 6.1.
const QByteArray kAlicePrivate = QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const QByteArray kAlicePublic = QByteArray::fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const QByteArray kBobPrivate = QByteArray::fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const QByteArray kBobPublic = QByteArray::fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");

QByteArray hex(const SymmetricKey& key) { return key.toByteArray().toHex(); }

// Hands out the given words in order.
std::function<std::uint64_t()> words(std::deque<std::uint64_t> values) {
    // std::function may be copied, so the queue is shared and a copy goes on where the last call
    // stopped. The caller must supply a word for each draw, because front() on an empty deque is
    // undefined.
    auto queue = std::make_shared<std::deque<std::uint64_t>>(std::move(values));
    return [queue] {
        const auto value = queue->front();
        queue->pop_front();
        return value;
    };
}

// A word whose product with 10^6 has the given high and low halves: x = (high * 2^64 + low) / 10^6.
std::uint64_t wordFor(std::uint64_t high, std::uint64_t lowAtLeast) {
    // Adding 999999 rounds the division up, so the product reaches the target and passes it by
    // less than 10^6. wordFor(42, 600000) thus gives high 42 and a low between 600000 and 1599999.
    // The result fits 64 bits while high is below 10^6.
    const unsigned __int128 target = (static_cast<unsigned __int128>(high) << 64) + lowAtLeast;
    return static_cast<std::uint64_t>((target + 999999) / 1000000);
}

}  // namespace

TEST(RemoteSecurity, pairingCodeDraws) {
    // The code is the high half of word * 10^6, padded to six digits. For the largest word the
    // product is 10^6 * 2^64 - 10^6, so the high half stops at 999999.
    EXPECT_EQ(RemoteSecurity::pairingCode(words({0xFFFFFFFFFFFFFFFFull})), QStringLiteral("999999"));
    EXPECT_EQ(RemoteSecurity::pairingCode(words({wordFor(42, 600000)})), QStringLiteral("000042"));
    EXPECT_EQ(RemoteSecurity::pairingCode(words({wordFor(99999, 551616)})), QStringLiteral("099999"));
    // x = 0 gives low = 0 (below 551,616): rejected, the next draw is used.
    EXPECT_EQ(RemoteSecurity::pairingCode(words({0, 0, wordFor(123456, 700000)})), QStringLiteral("123456"));
    // The first word past 2^64 / 10^6 gives high 1 with low 448,384: biased, so rejected.
    const std::uint64_t rejected = 18446744073710ull;
    const unsigned __int128 product = static_cast<unsigned __int128>(rejected) * 1000000;
    // 551616 is 2^64 mod 10^6. Dropping draws whose low half is below it leaves the same number of
    // words for each code.
    ASSERT_LT(static_cast<std::uint64_t>(product), 551616u);
    EXPECT_EQ(RemoteSecurity::pairingCode(words({rejected, wordFor(7, 551616)})), QStringLiteral("000007"));
}

TEST(RemoteSecurity, newPairingCodesAreSixDigits) {
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString code = RemoteSecurity::newPairingCode();
        ASSERT_EQ(code.size(), 6) << code.toStdString();
        for (QChar c : code) ASSERT_TRUE(c >= QLatin1Char('0') && c <= QLatin1Char('9')) << code.toStdString();
        seen.insert(code);
    }
    // 200 draws from a million codes give about 0.02 repeats on average, so 10 or more point to a
    // poor generator, not to chance.
    EXPECT_GT(seen.size(), 190u);
}

TEST(RemoteSecurity, pairingKeyMatchesFixedVectors) {
    // Computed independently with `openssl kdf ... -kdfopt salt:cadenzo-pairing-v1 HKDF`.
    EXPECT_EQ(hex(RemoteSecurity::pairingKey(QStringLiteral("123456"))),
              "58eda2cbefc73e7e477c0c7ca4ed250b57e4d4014169d9002da04152362c49e7");
    EXPECT_EQ(hex(RemoteSecurity::pairingKey(QStringLiteral("123457"))),
              "1a156422c88bc08e3e84e81aae0e31cbb4fd303bc808bb7d3aab9b66db11d945");
    EXPECT_EQ(RemoteSecurity::pairingKey(QStringLiteral("000000")), RemoteSecurity::pairingKey(QStringLiteral("000000")));
    EXPECT_EQ(RemoteSecurity::pairingKey(QString()).size(), 32);  // no check of the text, never fails
}

TEST(RemoteSecurity, longTermKeyAgreesFromBothEndsAndMatchesVectors) {
    const auto alice = X25519PrivateKey::fromRawRepresentation(kAlicePrivate);
    const auto bob = X25519PrivateKey::fromRawRepresentation(kBobPrivate);
    EXPECT_EQ(alice.publicKeyRawRepresentation(), kAlicePublic);
    EXPECT_EQ(bob.publicKeyRawRepresentation(), kBobPublic);

    // Each end combines its own private key with the other's public key, which gives both the same
    // X25519 secret. The ids must go in as mac, then phone on both ends, since their order is part
    // of the derivation.
    const SymmetricKey mac = RemoteSecurity::longTermKey(alice, kBobPublic, QStringLiteral("mac-1"), QStringLiteral("phone-1"));
    const SymmetricKey phone = RemoteSecurity::longTermKey(bob, kAlicePublic, QStringLiteral("mac-1"), QStringLiteral("phone-1"));
    EXPECT_EQ(mac, phone);
    // HKDF over the RFC's shared secret, computed with the openssl command-line tool.
    EXPECT_EQ(hex(mac), "3e7e609ca0f9d8628afdf70827280fe382c2a2ec638be657baf2637a63d0fc51");
    const SymmetricKey swapped = RemoteSecurity::longTermKey(alice, kBobPublic, QStringLiteral("phone-1"), QStringLiteral("mac-1"));
    EXPECT_EQ(hex(swapped), "4d51cce1299cb24a775ac12ebfb44c88e885eb95ede983ca38d72b1a7a19712b");
    EXPECT_NE(mac, swapped);

    const auto fresh = X25519PrivateKey::generate();
    const auto other = X25519PrivateKey::generate();
    EXPECT_EQ(RemoteSecurity::longTermKey(fresh, other.publicKeyRawRepresentation(), "m", "p"),
              RemoteSecurity::longTermKey(other, fresh.publicKeyRawRepresentation(), "m", "p"));
}

TEST(RemoteSecurity, unusablePeerKeysThrow) {
    const auto own = X25519PrivateKey::generate();
    // Peer keys of 31, 33 and 0 bytes have the wrong length; the last one has 32, so a length
    // check alone wouldn't refuse it.
    for (const QByteArray& peer : {kBobPublic.left(31), kBobPublic + '\0', QByteArray(), QByteArray(32, '\0')})
        EXPECT_THROW(RemoteSecurity::longTermKey(own, peer, "m", "p"), RemoteSecurityError) << peer.toHex().constData();
    EXPECT_THROW(X25519PrivateKey::fromRawRepresentation(QByteArray(31, '\1')), RemoteSecurityError);
}

TEST(RemoteSecurity, parametersAndPolicy) {
    const auto parameters = RemoteSecurity::parameters({{QStringLiteral("pair"), RemoteSecurity::pairingKey("1")}});
    EXPECT_EQ(parameters.keys.size(), 1u);
    EXPECT_STREQ(parameters.cipherSuite, "PSK-AES128-GCM-SHA256");
    // 0x0303 is the protocol number of TLS 1.2, the version this PSK cipher suite belongs to.
    EXPECT_EQ(parameters.tlsVersion, 0x0303);
    EXPECT_TRUE(parameters.noDelay);
    EXPECT_EQ(parameters.keepAliveIdleSeconds, 5);
    EXPECT_EQ(parameters.connectionTimeoutSeconds, 6);
    EXPECT_EQ(RemoteSecurity::pairingCodeLifetime, 120.0);
    EXPECT_EQ(RemoteSecurity::pairingAttempts, 5);
}
