// Library sync's app password in a real keyring (gnome-keyring on a bus of the test's own),
// looked at with the keyring's own command-line tool as a user would: it is kept under a
// schema of its own, apart from the phones' pairing keys, and one an earlier version kept under
// the pairing keys' schema is still found, moved to its own, and forgotten wherever it lies.
#include "Sync/SyncAccount.h"

#include "PrivateSecretService.h"
#include "TestSupport.h"

#include <QProcess>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kPairingSchema = QStringLiteral("com.quorvandel.cadenzo.PairingKey");
const QString kSyncSchema = QStringLiteral("com.quorvandel.cadenzo.SyncPassword");

QString secretTool(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The account's password as the keyring holds it under `schema`; empty when it holds none.
QString keptUnder(const QString& schema, const SyncAccount& account) {
    return secretTool({QStringLiteral("lookup"), QStringLiteral("xdg:schema"), schema, QStringLiteral("service"),
                       SyncAccountStore::kSecretService, QStringLiteral("account"), account.identity()});
}

// The password as an earlier version stored it: under the pairing keys' schema.
void storeTheOldWay(const SyncAccount& account, const QByteArray& password) {
    secretTool({QStringLiteral("store"), QStringLiteral("--label=Cadenzo library sync"), QStringLiteral("xdg:schema"), kPairingSchema,
                QStringLiteral("service"), SyncAccountStore::kSecretService, QStringLiteral("account"), account.identity()},
               password);
}

}  // namespace

TEST(SyncAccountKeyring, thePasswordHasASchemaOfItsOwnAndOneKeptTheOldWayIsFoundMovedAndForgotten) {
    PrivateSecretService service;
    if (!service.failure.isEmpty()) GTEST_SKIP() << "No secret service could be started: " << service.failure.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        GTEST_SKIP() << "secret-tool is not installed (libsecret-tools, tools/deps/test-tools.txt)";
    TestSupport::clearSettings();
    SyncAccountStore store;
    const SyncAccount first{QStringLiteral("https://nas.example/dav"), QStringLiteral("ana")};
    QString error;
    ASSERT_TRUE(store.save(first, QStringLiteral("app-password-1"), &error)) << error.toStdString();
    EXPECT_EQ(keptUnder(kSyncSchema, first), QStringLiteral("app-password-1"));
    EXPECT_EQ(keptUnder(kPairingSchema, first), QString()) << "kept among the pairing keys";
    EXPECT_EQ(store.password(), QStringLiteral("app-password-1"));

    // Another account whose password an earlier version stored: found, and moved.
    const SyncAccount second{QStringLiteral("https://cloud.example/remote.php/dav/files/ben/Cadenzo"), QStringLiteral("ben")};
    storeTheOldWay(second, "app-password-2");
    ASSERT_EQ(keptUnder(kPairingSchema, second), QStringLiteral("app-password-2")) << "the old way could not be planted";
    ASSERT_TRUE(store.save(second, std::nullopt, &error)) << error.toStdString();
    EXPECT_EQ(keptUnder(kSyncSchema, first), QString()) << "the earlier account's password stays";
    EXPECT_EQ(store.password(), QStringLiteral("app-password-2"));
    EXPECT_EQ(keptUnder(kSyncSchema, second), QStringLiteral("app-password-2"));
    EXPECT_EQ(keptUnder(kPairingSchema, second), QString()) << "not moved";

    // Forgotten from both places: after the server refused it, and at signing out.
    struct Case { const char* name; std::function<void()> forget; };
    const Case kCases[] = {
        {"refused by the server", [&] { store.forgetPassword(); }},
        {"signed out", [&] { store.save({}, std::nullopt, nullptr); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store.save(second, QStringLiteral("app-password-3"), &error)) << error.toStdString();
        storeTheOldWay(second, "app-password-2");
        c.forget();
        EXPECT_EQ(keptUnder(kSyncSchema, second), QString());
        EXPECT_EQ(keptUnder(kPairingSchema, second), QString());
        EXPECT_EQ(store.password(), std::nullopt);
    }
    TestSupport::clearSettings();
}
