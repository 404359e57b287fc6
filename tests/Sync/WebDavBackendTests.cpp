// The WebDAV side of sync against a real Apache with mod_dav, started by the test.
#include "Sync/WebDavBackend.h"

#include "LocalDavServer.h"
#include "MemorySecretStore.h"
#include "QtPrinting.h"

#include "Platform/Localization.h"

#include "TestSupport.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

template <typename T>
int codeOf(const SyncResult<T>& result) {
    return result.ok() ? 0 : result.error().code;
}
int codeOf(const std::optional<SyncError>& failure) { return failure ? failure->code : 0; }

SyncRecord record(const QString& name, const QByteArray& tag, const QByteArray& payload) {
    return SyncRecord{name, tag, payload, QDateTime(QDate(2026, 1, 15), QTime(9, 0, 0, 123), Qt::UTC)};
}

}  // namespace

TEST(WebDavBackend, speaksToApacheAsTheBackendPromises) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    TestSupport::clearSettings();
    Localization::setLanguage(QStringLiteral("en"));
    auto secrets = std::make_shared<MemorySecretStore>();
    auto accounts = std::make_shared<SyncAccountStore>(secrets);
    WebDavBackend backend(accounts, systemClock());
    const auto wait = [](auto task) { return QCoro::waitFor(std::move(task)); };

    // No account: no request at all.
    EXPECT_EQ(wait(backend.accountStatus()).value(), SyncBackend::noAccount);
    EXPECT_EQ(backend.requestsSent(), 0);
    EXPECT_TRUE(backend.accountIdentity().isEmpty());

    const SyncAccount account{server.folderUrl(), server.user()};
    QString error;
    ASSERT_TRUE(accounts->save(account, QStringLiteral("wrong"), &error)) << error.toStdString();
    EXPECT_EQ(wait(backend.accountStatus()).value(), SyncBackend::noAccount);  // 401: sign in again
    ASSERT_TRUE(accounts->save(account, server.password(), &error));
    EXPECT_EQ(wait(backend.accountStatus()).value(), SyncBackend::available);  // the folder is made later
    EXPECT_EQ(backend.accountIdentity(), QStringLiteral("alice at ") + server.folderUrl());

    EXPECT_EQ(codeOf(wait(backend.listZone())), SyncCode::zoneNotFound);
    EXPECT_EQ(codeOf(wait(backend.saveRecord(record(QStringLiteral("A"), {}, "{\"v\":1}")))), SyncCode::zoneNotFound);
    EXPECT_EQ(codeOf(wait(backend.saveZone())), 0);  // the folder, then the zone in it
    EXPECT_EQ(codeOf(wait(backend.saveZone())), 0);  // there already
    EXPECT_TRUE(QFileInfo(server.dataFolder() + QStringLiteral("/cadenzo/Library")).isDir());

    const SyncResult<QByteArray> created = wait(backend.saveRecord(record(QStringLiteral("A"), {}, "{\"v\":1}")));
    ASSERT_TRUE(created.ok()) << created.error().description.toStdString();
    EXPECT_TRUE(created.value().startsWith('"')) << "the tag of the copy just stored, without the weak marker";
    EXPECT_EQ(codeOf(wait(backend.saveRecord(record(QStringLiteral("A"), {}, "{\"v\":9}")))), SyncCode::serverRecordChanged);

    const SyncResult<QList<SyncZoneEntry>> listing = wait(backend.listZone());
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ(listing.value(), (QList<SyncZoneEntry>{{QStringLiteral("A"), created.value()}}));
    const SyncResult<SyncRecord> fetched = wait(backend.fetchRecord(QStringLiteral("A")));
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched.value(), record(QStringLiteral("A"), created.value(), "{\"v\":1}"));

    // Replaced within the second of the last write, while Apache's tag is weak: sent again
    // after the pause.
    const SyncResult<QByteArray> replaced = wait(backend.saveRecord(record(QStringLiteral("A"), created.value(), "{\"v\":2}")));
    ASSERT_TRUE(replaced.ok()) << replaced.error().description.toStdString();
    EXPECT_NE(replaced.value(), created.value());
    EXPECT_EQ(codeOf(wait(backend.saveRecord(record(QStringLiteral("A"), created.value(), "{\"v\":3}")))),
              SyncCode::serverRecordChanged);
    EXPECT_EQ(wait(backend.fetchRecord(QStringLiteral("A"))).value().payload, QByteArray("{\"v\":2}"));

    EXPECT_EQ(codeOf(wait(backend.deleteRecord(QStringLiteral("A"), created.value()))), SyncCode::serverRecordChanged);
    EXPECT_EQ(codeOf(wait(backend.deleteRecord(QStringLiteral("A"), {}))), 0);
    EXPECT_EQ(codeOf(wait(backend.deleteRecord(QStringLiteral("A"), {}))), 0);  // gone already
    EXPECT_EQ(codeOf(wait(backend.fetchRecord(QStringLiteral("A")))), SyncCode::unknownItem);
    EXPECT_EQ(codeOf(wait(backend.saveRecord(record(QStringLiteral("A"), replaced.value(), "{}")))), SyncCode::unknownItem);
    EXPECT_TRUE(wait(backend.listZone()).value().isEmpty());

    // A password changed on the server, and a server that is gone.
    server.setPassword(QStringLiteral("changed"));
    EXPECT_EQ(codeOf(wait(backend.listZone())), SyncCode::notAuthenticated);
    server.stop();
    EXPECT_EQ(codeOf(wait(backend.listZone())), SyncCode::networkUnavailable);
    EXPECT_EQ(wait(backend.accountStatus()).error().code, SyncCode::networkUnavailable);
    Localization::setLanguage(QStringLiteral("he"));
}
