/*
 * Ties the settings and the secret store together through identity(): the password is filed under
 * a key computed from the saved address and user name. Reading or forgetting it therefore starts
 * from the settings, and changing the account moves the password to another key.
 */
#include "SyncAccount.h"

#include "WebDavProtocol.h"

#include "Platform/Localization.h"

#include <QSettings>

QString SyncAccount::identity() const {
    if (!isSetUp()) return {};
    const QUrl folder = WebDavProtocol::folderUrl(server);
    // An address that gives no valid folder URL falls back to its trimmed text.
    return userName + QStringLiteral(" at ") + (folder.isValid() ? folder.toString() : server.trimmed());
}

SyncAccountStore::SyncAccountStore(std::shared_ptr<SecretStore> secrets) : m_secrets(std::move(secrets)) {}

SyncAccount SyncAccountStore::account() const {
    const QSettings settings;
    return {settings.value(kServerKey).toString(), settings.value(kUserKey).toString()};
}

std::optional<QString> SyncAccountStore::password() const {
    const QString identity = account().identity();
    if (identity.isEmpty()) return std::nullopt;
    const std::optional<QByteArray> secret = m_secrets->lookup(kSecretService, identity);
    if (!secret) return std::nullopt;
    return QString::fromUtf8(*secret);
}

bool SyncAccountStore::save(const SyncAccount& wanted, const std::optional<QString>& password, QString* error) {
    // Trimmed first, so an address of spaces alone counts as empty.
    const SyncAccount account{wanted.server.trimmed(), wanted.userName.trimmed()};
    // Read before anything is written, as the old identity is needed to find the old password.
    const SyncAccount previous = this->account();
    QSettings settings;
    if (account.server.isEmpty() && account.userName.isEmpty()) {
        if (previous.isSetUp()) m_secrets->remove(kSecretService, previous.identity());
        settings.remove(kServerKey);
        settings.remove(kUserKey);
        return true;
    }
    if (const std::optional<QString> problem = WebDavProtocol::folderProblem(WebDavProtocol::folderUrl(account.server))) {
        if (error) *error = *problem;
        return false;
    }
    if (account.userName.isEmpty()) {
        if (error) *error = Localization::text(QStringLiteral("sync.account.needsUser"));
        return false;
    }
    // Identities are compared, not typed text: two spellings that folderUrl turns into one URL are
    // the same account.
    const bool sameAccount = previous.identity() == account.identity();
    if (password) {
        QString refusal;
        // Stored before the settings change, so a refusal leaves the earlier account and its
        // password in place.
        if (!m_secrets->store(kSecretService, account.identity(), QStringLiteral("Cadenzo library sync (%1)").arg(account.identity()),
                              password->toUtf8(), &refusal)) {
            if (error) *error = Localization::format(QStringLiteral("sync.account.keyringRefused %@"), refusal);
            return false;
        }
    }
    // Skipped for the same account, where the key is the same and this would delete the password
    // just stored.
    if (!sameAccount && previous.isSetUp()) m_secrets->remove(kSecretService, previous.identity());
    settings.setValue(kServerKey, account.server);
    settings.setValue(kUserKey, account.userName);
    return true;
}

// The address and user name stay in the settings, so only a password has to be entered again.
void SyncAccountStore::forgetPassword() {
    const QString identity = account().identity();
    if (!identity.isEmpty()) m_secrets->remove(kSecretService, identity);
}
