/*
 * Makes the secrets of the remote protocol: six-digit pairing codes and 32-byte symmetric keys.
 * Both kinds of key end in hkdfSha256. A pairing key feeds it the code's text, while a long-term
 * key feeds it the result of an X25519 agreement plus both ids, and different salts keep the two
 * apart. OpenSSL failures surface as RemoteSecurityError, and the handles and secret buffers clean
 * up after themselves on those paths too.
 */
#include "CadenzoKit/RemoteSecurity.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

namespace RemoteSecurity {
namespace {

// These let unique_ptr free the OpenSSL handles on every way out, including a throw halfway
// through.
struct KdfDeleter { void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); } };
struct KdfContextDeleter { void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); } };
struct PkeyContextDeleter { void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); } };
struct PkeyDeleter { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };

// Wiped when it goes away: holds the shared secret between agreement and derivation.
struct SecretBuffer {
    // The size is fixed at construction. Growing the vector could move the bytes and leave an
    // unwiped copy in the freed block.
    std::vector<unsigned char> bytes;
    explicit SecretBuffer(std::size_t size) : bytes(size) {}
    ~SecretBuffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

SymmetricKey hkdfSha256(const unsigned char* key, std::size_t keyLength, std::string_view salt, const QByteArray& info) {
    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    // A failed fetch yields a null context as well, so the one check below covers both steps.
    std::unique_ptr<EVP_KDF_CTX, KdfContextDeleter> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) throw RemoteSecurityError("HKDF is not available.");
    // An empty key is legal input for HKDF; OpenSSL wants a non-null pointer for it.
    static const unsigned char kNothing = 0;
    // The parameters store pointers, not copies, so this array, the key, the salt and the info
    // must live until EVP_KDF_derive returns. The length 0 given below makes OpenSSL measure the
    // string itself.
    char digest[] = "SHA256";
    std::vector<OSSL_PARAM> params;
    params.push_back(OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0));
    params.push_back(OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(keyLength ? key : &kNothing), keyLength));
    params.push_back(OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()));
    // HKDF treats missing info as empty info, so leaving it out does not change the key.
    // pairingKey takes this path.
    if (!info.isEmpty())
        params.push_back(OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                                           static_cast<std::size_t>(info.size())));
    params.push_back(OSSL_PARAM_construct_end());
    SecretBuffer output(32);
    if (EVP_KDF_derive(context.get(), output.bytes.data(), output.bytes.size(), params.data()) != 1)
        throw RemoteSecurityError("HKDF derivation failed.");
    return SymmetricKey(QByteArrayView(output.bytes.data(), static_cast<qsizetype>(output.bytes.size())));
}

}  // namespace

QString pairingCode(const std::function<std::uint64_t()>& randomWord) {
    constexpr std::uint64_t kRange = 1000000;
    constexpr std::uint64_t kRejectBelow = (0 - kRange) % kRange;  // (2^64 - 10^6) mod 10^6 = 551,616
    static_assert(kRejectBelow == 551616);
    std::uint64_t value = 0;
    for (;;) {
        // Multiplying a word by 10^6 and keeping the top 64 bits gives a number from 0 to 999,999.
        // The low 64 bits tell whether to redraw. Word 1 gives high 0 and low 1,000,000, so it is
        // accepted as 0; word 0 gives low 0 and is drawn again.
        const unsigned __int128 product = static_cast<unsigned __int128>(randomWord()) * kRange;
        const auto low = static_cast<std::uint64_t>(product);
        // The top halves alone would favour some codes slightly; dropping products with a low half
        // under 551,616 leaves the same number of words for each code. The first test is a
        // shortcut, since kRange is the larger bound.
        if (low >= kRange || low >= kRejectBelow) {
            value = static_cast<std::uint64_t>(product >> 64);
            break;
        }
    }
    // Padding keeps the leading zeros: 42 becomes "000042".
    return QStringLiteral("%1").arg(value, 6, 10, QLatin1Char('0'));
}

QString newPairingCode() {
    return pairingCode([] {
        std::uint64_t word = 0;
        // The exception leaves through pairingCode, so a failed draw never turns into a code.
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&word), sizeof word) != 1)
            throw RemoteSecurityError("The system's random source failed.");
        return word;
    });
}

SymmetricKey pairingKey(const QString& code) {
    // The text is hashed, not the number, so "000042" and "42" give different keys.
    const QByteArray bytes = code.toUtf8();
    return hkdfSha256(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
                      kPairingSaltLabel, QByteArray());
}

SymmetricKey longTermKey(const X25519PrivateKey& privateKey, QByteArrayView peerPublicKey, const QString& macID,
                         const QString& deviceID) {
    // Checked first because OpenSSL is told to read exactly 32 bytes from the pointer, whatever
    // the view's real size.
    if (peerPublicKey.size() != 32) throw RemoteSecurityError("The peer's public key is not a raw X25519 key.");
    std::unique_ptr<EVP_PKEY, PkeyDeleter> peer(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(peerPublicKey.data()), 32));
    if (!peer) throw RemoteSecurityError("The peer's public key is not a raw X25519 key.");
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> context(EVP_PKEY_CTX_new(privateKey.handle(), nullptr));
    // Goes in as the room in the buffer and comes back as the number of bytes written, which is
    // why it is compared with 32 again afterwards.
    std::size_t length = 32;
    SecretBuffer shared(32);
    // OpenSSL refuses an all-zero shared secret (a low-order peer point) here.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(context.get(), shared.bytes.data(), &length) != 1 || length != 32)
        throw RemoteSecurityError("The X25519 key agreement failed.");
    // The Mac's id comes first on both ends, whichever side is calling. With the ids swapped, the
    // two ends would derive different keys from the same shared secret.
    const QByteArray info = macID.toUtf8() + '|' + deviceID.toUtf8();
    return hkdfSha256(shared.bytes.data(), shared.bytes.size(), kChannelSaltLabel, info);
}

RemoteParameters parameters(std::map<QString, SymmetricKey> keys) {
    RemoteParameters result;
    result.keys = std::move(keys);
    return result;
}

}  // namespace RemoteSecurity
