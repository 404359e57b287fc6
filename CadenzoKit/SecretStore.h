#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// A store of secret items kept by the desktop (the Secret Service: GNOME Keyring, KWallet),
// each identified by a service and an account, with a label and the secret bytes. Items stay
// on this machine and are readable without asking once the user's login keyring is unlocked.
// There is no fallback: without a secret service every call fails.
class SecretStore {
public:
    struct Item {
        std::optional<QString> account;
        std::optional<QString> label;
    };

    virtual ~SecretStore() = default;

    // Stores the item, replacing the one with the same service and account in one step (the
    // old secret stays if this fails). False, with `error` set, when the store refused.
    virtual bool store(const QString& service, const QString& account, const QString& label, const QByteArray& secret,
                       QString* error) = 0;
    // The secret of the item, or nothing (no such item, or the store cannot be read).
    virtual std::optional<QByteArray> lookup(const QString& service, const QString& account) = 0;
    // The items of the service, in the store's order; empty when the store cannot be read.
    virtual std::vector<Item> items(const QString& service) = 0;
    // Deletes every item of the service and account; an account without items is no error.
    virtual void remove(const QString& service, const QString& account) = 0;
};

// What a store keeps. Each kind lies under a schema of its own in the Secret Service, which the
// keyring's own tools show: "com.quorvandel.cadenzo.PairingKey" for the phones' pairing keys,
// "com.quorvandel.cadenzo.SyncPassword" for library sync's app password.
enum class SecretKind { pairingKey, syncPassword };

// The Secret Service on the session bus, through libsecret, for secrets of `kind`. A sync
// password that earlier versions kept under the pairing keys' schema is still found: the first
// lookup moves it to its own schema, and removing it removes it from both.
std::shared_ptr<SecretStore> makeSystemSecretStore(SecretKind kind);
