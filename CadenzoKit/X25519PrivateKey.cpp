/*
 * Makes X25519 keys through OpenSSL's EVP interface, at random or from raw bytes, and reads the
 * public half back; a failed call throws RemoteSecurityError, so neither factory returns a null
 * key.
 */
#include "CadenzoKit/X25519PrivateKey.h"

#include <openssl/evp.h>

namespace {

// The last copy to go frees the key, so nothing else may free the raw pointer.
std::shared_ptr<EVP_PKEY> own(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free); }

}  // namespace

X25519PrivateKey X25519PrivateKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (!key) throw RemoteSecurityError("Could not generate an X25519 key.");
    return X25519PrivateKey(own(key));
}

X25519PrivateKey X25519PrivateKey::fromRawRepresentation(QByteArrayView bytes) {
    if (bytes.size() != 32) throw RemoteSecurityError("An X25519 private key has 32 bytes.");
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(bytes.data()), 32);
    if (!key) throw RemoteSecurityError("Invalid X25519 private key.");
    return X25519PrivateKey(own(key));
}

QByteArray X25519PrivateKey::publicKeyRawRepresentation() const {
    QByteArray raw(32, '\0');
    std::size_t length = 32;
    // `length` goes in as the buffer's capacity and comes back as the bytes written, hence the
    // second check.
    if (EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 || length != 32)
        throw RemoteSecurityError("Could not read the X25519 public key.");
    return raw;
}
