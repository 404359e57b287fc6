#pragma once

#include "CadenzoKit/SecretStore.h"
#include "CadenzoKit/SymmetricKey.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The long-term keys of paired peers, one secret item per peer under one service: account =
// the peer's device identifier, label = its name, secret = the key's bytes. A copy shares the
// store; it may be used from any thread (the store serialises its own calls).
class PairingKeychain {
public:
    struct Entry {
        QString account;
        QString label;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit PairingKeychain(QString service, std::shared_ptr<SecretStore> store = makeSystemSecretStore(SecretKind::pairingKey));

    const QString& service() const { return m_service; }

    // Stores the key for the account, replacing its item in one step. A refused save is
    // reported (false, with `error` set) and leaves any earlier key of the account in place.
    bool save(const SymmetricKey& key, const QString& account, const QString& label, QString* error = nullptr) const;
    // The account's key, whatever its length, or nothing.
    std::optional<SymmetricKey> key(const QString& account) const;
    // Every item of the service, in the store's order; items without an account are left out,
    // a missing label is the account.
    QList<Entry> all() const;
    // Deletes the account's item; an account without one is no error.
    void remove(const QString& account) const;

private:
    QString m_service;
    std::shared_ptr<SecretStore> m_store;
};
