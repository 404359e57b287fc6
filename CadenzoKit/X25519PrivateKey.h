#pragma once

#include "CadenzoKit/RemoteSecurityError.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// An X25519 key-agreement private key (RFC 7748). Copies share the one key.
class X25519PrivateKey {
public:
    // A fresh key from the system's cryptographic random source.
    static X25519PrivateKey generate();
    // A key from its 32 raw bytes; throws RemoteSecurityError on any other size.
    static X25519PrivateKey fromRawRepresentation(QByteArrayView bytes);

    // The 32 raw bytes of the public key, as a peer receives them.
    QByteArray publicKeyRawRepresentation() const;

    EVP_PKEY* handle() const { return m_key.get(); }

private:
    explicit X25519PrivateKey(std::shared_ptr<EVP_PKEY> key) : m_key(std::move(key)) {}

    std::shared_ptr<EVP_PKEY> m_key;
};
