// The WebDAV side of sync against a real Apache with mod_dav, started by the test.
#include "Sync/WebDavBackend.h"

#include "LocalDavServer.h"
#include "MemorySecretStore.h"
#include "QtPrinting.h"

#include "Platform/Localization.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Folds a result into one number so that success and failure can be compared in one line: 0 is
// success, anything else the error's code.
template <typename T>
int codeOf(const SyncResult<T>& result) {
    return result.ok() ? 0 : result.error().code;
}
// For calls that return only a possible error, such as saveZone() and deleteRecord(). Here an
// empty optional is the success.
int codeOf(const std::optional<SyncError>& failure) { return failure ? failure->code : 0; }

// The time is fixed, so two calls with the same arguments give equal records, and a fetched record
// can be compared whole with one built here. An empty tag stands for a record not yet stored.
SyncRecord record(const QString& name, const QByteArray& tag, const QByteArray& payload) {
    return SyncRecord{name, tag, payload, QDateTime(QDate(2026, 1, 15), QTime(9, 0, 0, 123), Qt::UTC)};
}

}  // namespace

// One long sequence against one server: record A is created, replaced, cut off, restored and
// deleted, and each step relies on the state and tags the earlier ones left. Moving a step changes
// what the later ones meet.
TEST(WebDavBackend, speaksToApacheAsTheBackendPromises) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    TestSupport::clearSettings();
    Localization::setLanguage(QStringLiteral("en"));
    auto secrets = std::make_shared<MemorySecretStore>();
    auto accounts = std::make_shared<SyncAccountStore>(secrets);
    WebDavBackend backend(accounts, systemClock());
    // Runs an event loop until the coroutine is done, so that the test reads as plain steps in
    // order.
    const auto wait = [](auto task) { return QCoro::waitFor(std::move(task)); };

    // No account: no request at all.
    EXPECT_EQ(wait(backend.accountStatus()).value(), SyncBackend::noAccount);
    EXPECT_EQ(backend.requestsSent(), 0);
    EXPECT_TRUE(backend.accountIdentity().isEmpty());

    // A password the server refuses is a failure that says so, and is no longer kept.
    const SyncAccount account{server.folderUrl(), server.user()};
    QString error;
    // Saving succeeds although the password is wrong, as it is not checked against the server
    // here. The refusal comes with the first request.
    ASSERT_TRUE(accounts->save(account, QStringLiteral("wrong"), &error)) << error.toStdString();
    const SyncResult<int> refused = wait(backend.accountStatus());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, SyncCode::notAuthenticated);
    EXPECT_EQ(refused.error().localizedDescription, QStringLiteral("The server did not accept the user name and app password."));
    EXPECT_FALSE(accounts->password().has_value());
    EXPECT_TRUE(backend.accountIdentity().isEmpty());
    // The refused password was dropped, so the account has to be saved again before anything else
    // can work.
    ASSERT_TRUE(accounts->save(account, server.password(), &error));
    EXPECT_EQ(wait(backend.accountStatus()).value(), SyncBackend::available);  // the folder is made later
    EXPECT_EQ(backend.accountIdentity(), QStringLiteral("alice at ") + server.folderUrl());

    // Without the zone both reading and writing fail with the same code. Saving a record does not
    // create the folder on its own; only saveZone() does.
    EXPECT_EQ(codeOf(wait(backend.listZone())), SyncCode::zoneNotFound);
    EXPECT_EQ(codeOf(wait(backend.saveRecord(record(QStringLiteral("A"), {}, "{\"v\":1}")))), SyncCode::zoneNotFound);
    EXPECT_EQ(codeOf(wait(backend.saveZone())), 0);  // the folder, then the zone in it
    EXPECT_EQ(codeOf(wait(backend.saveZone())), 0);  // there already
    EXPECT_TRUE(QFileInfo(server.dataFolder() + QStringLiteral("/cadenzo/Library")).isDir());

    const SyncResult<SyncSaved> saved = wait(backend.saveRecord(record(QStringLiteral("A"), {}, "{\"v\":1}")));
    ASSERT_TRUE(saved.ok()) << saved.error().description.toStdString();
    // Apache does not give the tag of a stored copy: it is read back, and is the record as sent.
    EXPECT_TRUE(saved.value().readBack);
    const SyncResult<QByteArray> created = saved.value().tag;
    // In HTTP a strong tag starts with the quote itself and a weak one with W/ before it.
    EXPECT_TRUE(created.value().startsWith('"')) << "the tag of the copy just stored, without the weak marker";
    // An empty tag means "create", not "overwrite": A exists by now, so the save is refused and
    // {"v":1} stays, as the fetch below shows.
    EXPECT_EQ(codeOf(wait(backend.saveRecord(record(QStringLiteral("A"), {}, "{\"v\":9}")))), SyncCode::serverRecordChanged);

    const SyncResult<QList<SyncZoneEntry>> listing = wait(backend.listZone());
    ASSERT_TRUE(listing.ok());
    // The listing gives the same tag as the save did, so a record that has not changed can be
    // recognised without fetching it.
    EXPECT_EQ(listing.value(), (QList<SyncZoneEntry>{{QStringLiteral("A"), created.value()}}));
    const SyncResult<SyncRecord> fetched = wait(backend.fetchRecord(QStringLiteral("A")));
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched.value(), record(QStringLiteral("A"), created.value(), "{\"v\":1}"));

    // Replaced within the second of the last write, while Apache's tag is weak: sent again
    // after the pause.
    const SyncResult<SyncSaved> savedAgain = wait(backend.saveRecord(record(QStringLiteral("A"), created.value(), "{\"v\":2}")));
    ASSERT_TRUE(savedAgain.ok()) << savedAgain.error().description.toStdString();
    const SyncResult<QByteArray> replaced = savedAgain.value().tag;
    EXPECT_NE(replaced.value(), created.value());
    // `created` is the tag of {"v":1}, which {"v":2} has replaced. A save based on it is refused,
    // and the fetch after it still finds {"v":2}.
    EXPECT_EQ(codeOf(wait(backend.saveRecord(record(QStringLiteral("A"), created.value(), "{\"v\":3}")))),
              SyncCode::serverRecordChanged);
    EXPECT_EQ(wait(backend.fetchRecord(QStringLiteral("A"))).value().payload, QByteArray("{\"v\":2}"));

    // Read back after a save: the copy sent, another one written since, or one that is not the
    // record whole (here cut off on the server's disk, served as a complete answer), which is
    // no answer that broke off.
    const SyncResult<SyncReadBack> same = wait(backend.readBack(record(QStringLiteral("A"), replaced.value(), "{\"v\":2}")));
    ASSERT_TRUE(same.ok()) << same.error().description.toStdString();
    EXPECT_EQ(same.value().kind, SyncReadBack::Kind::whole);
    EXPECT_EQ(same.value().tag, replaced.value());
    // Asks after the first copy while the server holds the second. The answer carries that other
    // copy along, so its payload can be read without another fetch.
    const SyncResult<SyncReadBack> newer = wait(backend.readBack(record(QStringLiteral("A"), created.value(), "{\"v\":1}")));
    ASSERT_TRUE(newer.ok());
    EXPECT_EQ(newer.value().kind, SyncReadBack::Kind::other);
    ASSERT_TRUE(newer.value().copy.has_value());
    EXPECT_EQ(newer.value().copy->payload, QByteArray("{\"v\":2}"));
    const QString fileA = server.dataFolder() + QStringLiteral("/cadenzo/Library/A.json");
    QFile stored(fileA);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Kept so that the file can be put back byte for byte after the cut.
    const QByteArray whole = stored.readAll();
    stored.close();
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stored.write(whole.left(whole.size() / 2));
    stored.close();
    const SyncResult<SyncReadBack> cut = wait(backend.readBack(record(QStringLiteral("A"), replaced.value(), "{\"v\":2}")));
    ASSERT_TRUE(cut.ok()) << cut.error().description.toStdString();
    EXPECT_EQ(cut.value().kind, SyncReadBack::Kind::notWhole);
    // The same damaged file seen by the other call: readBack() succeeds and reports the kind
    // notWhole, while fetchRecord() has no record to give and fails.
    const SyncResult<SyncRecord> unreadable = wait(backend.fetchRecord(QStringLiteral("A")));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().localizedDescription, QStringLiteral("A script file on the sync server cannot be read."));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stored.write(whole);
    stored.close();

    // With a tag, only that copy may be deleted, and `created` is long out of date. With an empty
    // tag, as in the next call, whatever is there goes. This differs from saving, where an empty
    // tag allows only a new record.
    EXPECT_EQ(codeOf(wait(backend.deleteRecord(QStringLiteral("A"), created.value()))), SyncCode::serverRecordChanged);
    EXPECT_EQ(codeOf(wait(backend.deleteRecord(QStringLiteral("A"), {}))), 0);
    EXPECT_EQ(codeOf(wait(backend.deleteRecord(QStringLiteral("A"), {}))), 0);  // gone already
    EXPECT_EQ(codeOf(wait(backend.fetchRecord(QStringLiteral("A")))), SyncCode::unknownItem);
    // A save that carries a tag expects a record to replace. After the deletion it reports the
    // record as unknown and does not bring it back, so the listing below is empty.
    EXPECT_EQ(codeOf(wait(backend.saveRecord(record(QStringLiteral("A"), replaced.value(), "{}")))), SyncCode::unknownItem);
    EXPECT_TRUE(wait(backend.listZone()).value().isEmpty());

    // A password changed on the server, and a server that is gone.
    server.setPassword(QStringLiteral("changed"));
    EXPECT_EQ(codeOf(wait(backend.listZone())), SyncCode::notAuthenticated);
    // Any refused request drops the password, here a listing, not just a check of the account.
    EXPECT_FALSE(accounts->password().has_value());
    // With a password the server would accept, the failures below can come only from the server
    // being gone, not from a missing account.
    ASSERT_TRUE(accounts->save(account, QStringLiteral("changed"), &error));
    backend.accountChanged();
    server.stop();
    EXPECT_EQ(codeOf(wait(backend.listZone())), SyncCode::networkUnavailable);
    EXPECT_EQ(wait(backend.accountStatus()).error().code, SyncCode::networkUnavailable);
    // The language is shared by the whole process, so it is set back for the tests that follow.
    Localization::setLanguage(QStringLiteral("he"));
}

TEST(WebDavBackend, aRecordLargerThanSyncReadsIsAFailureAndNotAnEmptyRecord) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    TestSupport::clearSettings();
    auto accounts = std::make_shared<SyncAccountStore>(std::make_shared<MemorySecretStore>());
    WebDavBackend backend(accounts, systemClock());
    const auto wait = [](auto task) { return QCoro::waitFor(std::move(task)); };
    QString error;
    ASSERT_TRUE(accounts->save(SyncAccount{server.folderUrl(), server.user()}, server.password(), &error)) << error.toStdString();
    backend.accountChanged();
    // Creates the folder on the server's disk that the oversized file is written into below.
    ASSERT_EQ(codeOf(wait(backend.saveZone())), 0);

    // A record file one byte over the limit, put straight into the server's folder.
    QFile big(server.dataFolder() + QStringLiteral("/cadenzo/Library/Big.json"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QByteArray bytes = R"({"recordType":"Script","updatedAt":"2026-01-15T09:00:00Z","payload":{"v":")";
    // The 3 is for the closing quote and two braces added next. The opening is 74 bytes, so the
    // filler is the limit minus 76, and 74 + (limit - 76) + 3 is the limit plus 1. The text is
    // complete JSON, which leaves its size as the only thing wrong with it.
    bytes += QByteArray(WebDavProtocol::kMaxRecordBytes + 1 - bytes.size() - 3, 'x');
    bytes += "\"}}";
    ASSERT_EQ(bytes.size(), WebDavProtocol::kMaxRecordBytes + 1);
    ASSERT_EQ(big.write(bytes), bytes.size());
    big.close();

    // The listing still names the record: its size matters only when it is fetched.
    ASSERT_EQ(wait(backend.listZone()).value().size(), 1);
    const SyncResult<SyncRecord> fetched = wait(backend.fetchRecord(QStringLiteral("Big")));
    ASSERT_FALSE(fetched.ok()) << "an answer cut off at the limit is no record";
    // The description is checked as well, since the code alone does not say that the size was the
    // reason.
    EXPECT_EQ(fetched.error().code, SyncCode::serverRejectedRequest);
    EXPECT_TRUE(fetched.error().description.contains(QStringLiteral("larger than sync reads")))
        << fetched.error().description.toStdString();
}
