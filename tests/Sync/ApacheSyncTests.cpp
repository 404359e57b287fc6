// Library sync against a real Apache with mod_dav (started by the test): where the account is
// wrong (a folder that cannot be made there, a password the server refuses), what the settings
// section shows, what the keyring keeps and how often the server is asked; where another
// computer deletes scripts there, when they go here.
#include "Sync/CloudSyncSection.h"
#include "Sync/WebDavBackend.h"

#include "FakeClock.h"
#include "LocalDavServer.h"
#include "MemorySecretStore.h"
#include "QtPrinting.h"
#include "ScriptsGoneFromTheServer.h"
#include "SyncedLibrary.h"

#include "Platform/Localization.h"
#include "Scripts/ScriptCoding.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using Kind = CloudSync::Status::Kind;

// What sync over Apache runs on: the network's own pauses on real time, the model's timers on
// a clock the test steps.
struct ApacheServices {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<WebDavBackend> backend = std::make_shared<WebDavBackend>(std::make_shared<SyncAccountStore>(secrets), systemClock());

    ApacheServices() {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        QSettings().setValue(CloudSync::kEnabledKey, true);
    }
    ~ApacheServices() { Localization::setLanguage(QStringLiteral("he")); }
};

// Sync over Apache for one library.
struct ApacheFixture : ApacheServices, SyncedLibrary {
    explicit ApacheFixture(const QList<Script>& scripts, const SyncedLibraryOptions& options = {})
        : SyncedLibrary(scripts, clock, secrets, backend, QStringLiteral("apache"), options) {}
};

const QDateTime kDay(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);

QList<Script> makeScripts(int count) {
    QList<Script> scripts;
    for (int i = 0; i < count; ++i)
        scripts.append(Script{QUuid::createUuid(), QStringLiteral("s%1").arg(i), QStringLiteral("body"), TextDirection::ltr, {}, kDay, kDay});
    return scripts;
}

// A library in files synced through the server, up to date, whose scripts `play` has another
// computer delete there.
void playScriptsGone(const LocalDavServer& server, const QList<Script>& scripts, const SyncedLibraryOptions& options,
                     const std::function<void(const ScriptsGoneFromTheServer&)>& play) {
    ApacheFixture fixture(scripts, options);
    QString error;
    ASSERT_TRUE(SyncAccountStore(fixture.secrets).save({server.folderUrl(), server.user()}, server.password(), &error)) << error.toStdString();
    fixture.sync->start();
    fixture.settle();
    ASSERT_EQ(fixture.sync->status().kind, Kind::upToDate) << fixture.sync->status().text.toStdString();
    const auto file = [&](const Script& script) {
        return server.dataFolder() + QStringLiteral("/cadenzo/Library/") + ScriptCoding::canonicalId(script.id) + QStringLiteral(".json");
    };
    play({fixture, *fixture.clock, [&](const Script& script) { QFile::remove(file(script)); },
          [&](const Script& script) { return QFile::exists(file(script)); }});
}

}  // namespace

// The folder is named one level below a folder the server does not have: it cannot be made
// there, which the status says, and the server is asked again no sooner than the next refresh.
TEST(ApacheSync, aFolderThatCannotBeMadeIsShownAndNotAskedForAgainAndAgain) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    const QDateTime day(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);
    const Script script{QUuid::createUuid(), QStringLiteral("talk"), QStringLiteral("body"), TextDirection::ltr, {}, day, day};
    ApacheFixture fixture({script});
    const QString tooDeep = QStringLiteral("http://127.0.0.1:%1/missing/cadenzo/").arg(server.port());
    QString error;
    ASSERT_TRUE(SyncAccountStore(fixture.secrets).save({tooDeep, server.user()}, server.password(), &error)) << error.toStdString();

    fixture.sync->start();
    fixture.settle();
    EXPECT_EQ(fixture.sync->status(),
              CloudSync::Status::failed(QStringLiteral("The sync folder cannot be made on the server: the folder above it does not "
                                                       "exist. Check the server folder's address.")));
    EXPECT_TRUE(fixture.lines.contains(QStringLiteral("refresh failed: MKCOL %1: HTTP 409").arg(tooDeep)))
        << fixture.lines.join(u'\n').toStdString();
    const int asked = fixture.backend->requestsSent();
    const qsizetype logged = fixture.lines.size();
    for (int i = 0; i < 5; ++i) {
        fixture.clock->advance(CloudSync::kChangeDelaySeconds);
        fixture.settle();
    }
    EXPECT_EQ(fixture.backend->requestsSent(), asked);
    EXPECT_EQ(fixture.lines.size(), logged);
    EXPECT_EQ(fixture.sync->status().kind, Kind::failed);

    // The right address: the folder is made and the library goes up.
    EXPECT_EQ(fixture.sync->signIn({server.folderUrl(), server.user()}, server.password()), std::nullopt);
    fixture.settle();
    EXPECT_EQ(fixture.sync->status().kind, Kind::upToDate) << fixture.sync->status().text.toStdString();
    EXPECT_EQ(QDir(server.dataFolder() + QStringLiteral("/cadenzo/Library")).entryList({QStringLiteral("*.json")}).size(), 1);
}

// A wrong app password: the section says the server did not accept it, and the keyring does not
// keep it; the right one is then kept and sync goes on.
TEST(ApacheSync, aPasswordTheServerRefusesIsShownAndNotKept) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    ApacheFixture fixture({});
    CloudSyncSection section(*fixture.sync);
    fixture.sync->start();
    fixture.settle();
    ASSERT_EQ(fixture.sync->status().kind, Kind::noAccount);

    section.serverField()->setText(server.folderUrl());
    section.userField()->setText(server.user());
    section.passwordField()->setText(QStringLiteral("not-the-app-password"));
    section.signInButton()->click();
    fixture.settle();
    EXPECT_EQ(section.statusLabel()->text(), QStringLiteral("Sync failed: The server did not accept the user name and app password."));
    EXPECT_TRUE(fixture.secrets->records.empty());
    EXPECT_EQ(section.passwordField()->placeholderText(), QStringLiteral("An app password made on the server"));
    EXPECT_NE(section.accountMessage()->text(), QStringLiteral("The account is saved."));
    EXPECT_TRUE(fixture.lines.contains(QStringLiteral("account status failed: PROPFIND %1: HTTP 401").arg(server.folderUrl())))
        << fixture.lines.join(u'\n').toStdString();

    section.passwordField()->setText(server.password());
    section.signInButton()->click();
    fixture.settle();
    EXPECT_EQ(fixture.sync->status().kind, Kind::upToDate) << fixture.sync->status().text.toStdString();
    EXPECT_EQ(section.passwordField()->placeholderText(), QStringLiteral("Stored in the keyring"));
    ASSERT_EQ(fixture.secrets->records.size(), 1u);
    EXPECT_EQ(fixture.secrets->records[0].secret, server.password().toUtf8());
}

// Another computer deletes six of ten scripts, and the other four just before the listing that
// ends the six's pause: each wave waits its own.
TEST(ApacheSync, eachWaveOfScriptsDeletedOnTheServerWaitsItsOwnPause) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    const QList<Script> scripts = makeScripts(10);
    playScriptsGone(server, scripts, {.scriptFiles = true}, [&](const ScriptsGoneFromTheServer& going) { going.eachWaveWaitsItsOwnPause(scripts); });
}

// Two waves of scripts deleted on the server, listed every 2 s on timers that have their turn a
// moment late: each wave goes after its own pause.
TEST(ApacheSync, eachWaveGoesAfterItsOwnPauseWhateverListingsEndAroundIt) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    const QList<Script> scripts = makeScripts(10);
    playScriptsGone(server, scripts, {.scriptFiles = true, .timersFireLate = true},
                    [&](const ScriptsGoneFromTheServer& going) { going.eachWaveGoesAfterItsOwnPauseWhateverListingsEndAroundIt(scripts); });
}

// Every script deleted on the server, refreshed every 10 s on timers that fire a moment early,
// as the system's did: they go once their pause has passed, and come back when put back.
TEST(ApacheSync, scriptsAllDeletedOnTheServerGoOnceTheirPauseHasPassed) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    const QList<Script> scripts = makeScripts(3);
    playScriptsGone(server, scripts, {.scriptFiles = true, .timersFireEarly = true},
                    [&](const ScriptsGoneFromTheServer& going) { going.aHeldWaveIsDecidedOnceItsPauseHasPassed(scripts); });
}
