/*
 * Holds key bytes in a vector and overwrites them before they are dropped or replaced. Both
 * assignments and the destructor go through wipe().
 */
#include "CadenzoKit/SymmetricKey.h"

#include <openssl/crypto.h>

SymmetricKey::SymmetricKey(QByteArrayView bytes) : m_bytes(bytes.begin(), bytes.end()) {}

SymmetricKey::SymmetricKey(SymmetricKey&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }

SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other) {
    // Without this check, self-assignment would wipe the very bytes it is about to copy.
    if (this != &other) {
        wipe();
        m_bytes = other.m_bytes;
    }
    return *this;
}

SymmetricKey& SymmetricKey::operator=(SymmetricKey&& other) noexcept {
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

SymmetricKey::~SymmetricKey() { wipe(); }

QByteArray SymmetricKey::toByteArray() const {
    return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), size());
}

bool operator==(const SymmetricKey& a, const SymmetricKey& b) {
    // CRYPTO_memcmp reads the same length from both sides, so the sizes must match first.
    return a.m_bytes.size() == b.m_bytes.size() && CRYPTO_memcmp(a.m_bytes.data(), b.m_bytes.data(), a.m_bytes.size()) == 0;
}

void SymmetricKey::wipe() {
    // Unlike a plain memset, this overwrite is not optimised away.
    if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
}
