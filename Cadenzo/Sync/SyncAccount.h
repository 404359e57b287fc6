#pragma once

#include "CadenzoKit/SecretStore.h"

#include <QString>

#include <memory>
#include <optional>

// The sync account: the WebDAV folder the library lives in, the user name, and an app password
// (a password the server hands out for one application, which the user can revoke there).
struct SyncAccount {
    QString server;  // the folder's address as the user typed it
    QString userName;

    bool isSetUp() const { return !server.isEmpty() && !userName.isEmpty(); }
    // "<user name> at <folder URL>", which changes exactly when the account does; empty while
    // the account is not set up.
    QString identity() const;

    friend bool operator==(const SyncAccount&, const SyncAccount&) = default;
};

// Where the account is kept: the address and the user name as user defaults ("sync.webdav.server",
// "sync.webdav.user"), the app password only in the desktop's secret store (service
// "com.quorvandel.cadenzo.sync", account = the identity), never in a file or a log.
class SyncAccountStore {
public:
    static inline const QString kServerKey = QStringLiteral("sync.webdav.server");
    static inline const QString kUserKey = QStringLiteral("sync.webdav.user");
    static inline const QString kSecretService = QStringLiteral("com.quorvandel.cadenzo.sync");

    explicit SyncAccountStore(std::shared_ptr<SecretStore> secrets = makeSystemSecretStore(SecretKind::syncPassword));

    SyncAccount account() const;
    // The stored password of the account, or none.
    std::optional<QString> password() const;

    // Stores the account. A password replaces the stored one; none keeps the stored password
    // when the account stays the same, and stores none for another account. The password of an
    // earlier account is removed. An empty address and user name sign out: the account and its
    // password are removed. False, with `error` in the interface language, when the address is
    // not one sync may send a password to, or the secret store refused; nothing is changed then.
    bool save(const SyncAccount& account, const std::optional<QString>& password, QString* error);
    // Removes the stored password of the account (the server refused it).
    void forgetPassword();

private:
    std::shared_ptr<SecretStore> m_secrets;
};
