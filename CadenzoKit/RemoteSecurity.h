#pragma once

#include "CadenzoKit/RemoteSecurityError.h"
#include "CadenzoKit/SymmetricKey.h"
#include "CadenzoKit/X25519PrivateKey.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

// How a pre-shared-key TLS connection of the remote protocol is set up: TLS 1.2 only, one
// cipher suite, TCP no-delay, keep-alive after 5 idle seconds and a 6-second time-out for the
// connection to become ready. The keys are looked up by the peer's identity.
struct RemoteParameters {
    std::map<QString, SymmetricKey> keys;  // identity → pre-shared key
    const char* cipherSuite = "PSK-AES128-GCM-SHA256";  // 0x00A8, RFC 5487
    int tlsVersion = 0x0303;                             // TLS 1.2 as both minimum and maximum
    bool noDelay = true;
    int keepAliveIdleSeconds = 5;
    int connectionTimeoutSeconds = 6;
    bool includePeerToPeer = true;
};

// The cryptographic rules of the remote protocol, the same on both ends. Stateless; callable
// from any thread.
namespace RemoteSecurity {

// HKDF salts. Both ends compile in the same texts; they never travel over the wire.
inline constexpr std::string_view kPairingSaltLabel = "cadenzo-pairing-v1";
inline constexpr std::string_view kChannelSaltLabel = "cadenzo-channel-1";
static_assert(kPairingSaltLabel.size() == 18);
static_assert(kChannelSaltLabel.size() == 17);

// The pre-shared-key identity of a pairing connection.
inline constexpr const char* kPairingIdentity = "pair";

inline constexpr double pairingCodeLifetime = 120.0;  // seconds a shown code stays valid
inline constexpr int pairingAttempts = 5;              // failed attempts before pairing ends

// A fresh six-digit code, uniform over 000000 ... 999999, from the system's CSPRNG.
QString newPairingCode();
// The same draw from a given source of 64-bit random words (multiply and reject).
QString pairingCode(const std::function<std::uint64_t()>& randomWord);

// HKDF-SHA256 of the code's UTF-8 bytes with the pairing salt, no info, 32 bytes.
SymmetricKey pairingKey(const QString& code);

// X25519 of the own private key and the peer's raw public key, then HKDF-SHA256 with the
// channel salt and the info "<macID>|<deviceID>", 32 bytes. Both ends get the same key.
// Throws RemoteSecurityError when the peer key is not 32 bytes or the agreement fails.
SymmetricKey longTermKey(const X25519PrivateKey& privateKey, QByteArrayView peerPublicKey, const QString& macID,
                         const QString& deviceID);

// The parameters of a listener or a connection that accepts the given identities and keys.
RemoteParameters parameters(std::map<QString, SymmetricKey> keys);

}  // namespace RemoteSecurity
