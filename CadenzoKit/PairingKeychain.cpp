/*
 * Converts pairing keys to and from the bytes a SecretStore keeps, under one fixed service name,
 * and overwrites its own byte buffers once they have served.
 */
#include "CadenzoKit/PairingKeychain.h"

#include <openssl/crypto.h>

PairingKeychain::PairingKeychain(QString service, std::shared_ptr<SecretStore> store)
    : m_service(std::move(service)), m_store(std::move(store)) {}

bool PairingKeychain::save(const SymmetricKey& key, const QString& account, const QString& label, QString* error) const {
    QByteArray secret = key.toByteArray();
    const bool stored = m_store->store(m_service, account, label, secret, error);
    // Runs after a failed store too, which is why the result waits in `stored`.
    OPENSSL_cleanse(secret.data(), static_cast<std::size_t>(secret.size()));
    return stored;
}

std::optional<SymmetricKey> PairingKeychain::key(const QString& account) const {
    std::optional<QByteArray> secret = m_store->lookup(m_service, account);
    if (!secret) return std::nullopt;
    SymmetricKey key(*secret);
    OPENSSL_cleanse(secret->data(), static_cast<std::size_t>(secret->size()));
    return key;
}

QList<PairingKeychain::Entry> PairingKeychain::all() const {
    QList<Entry> entries;
    for (const SecretStore::Item& item : m_store->items(m_service)) {
        // Without an account the entry could not be passed to key() or remove(); a missing label
        // is replaced by the account.
        if (!item.account) continue;
        entries.append(Entry{*item.account, item.label.value_or(*item.account)});
    }
    return entries;
}

void PairingKeychain::remove(const QString& account) const { m_store->remove(m_service, account); }
