// Two app models, each with its own scripts and Sync folder, keep one library through a real
// WebDAV server (Apache with mod_dav, started by the test), as two computers would.
#include "App/AppModel.h"
#include "Sync/WebDavBackend.h"

#include "AppTestServices.h"
#include "LocalDavServer.h"
#include "MemorySecretStore.h"
#include "QtPrinting.h"

#include "Platform/Localization.h"
#include "Scripts/MemoryScriptStore.h"
#include "Scripts/ScriptCoding.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using Kind = CloudSync::Status::Kind;

// How long a wait for the server and the other computer may take on a loaded machine before
// the test gives up; each wait ends with its event.
constexpr int kWaitMs = 60000;

// One computer: its app model over its own scripts, with its own Sync folder, on the shared
// account (the user defaults and the keyring are the test process's).
// Its calendar may run ahead of the others' (behind when negative), as computers' clocks differ.
struct Computer {
    AppTestServices fakes;
    std::shared_ptr<MemoryScriptStore> store = std::make_shared<MemoryScriptStore>();
    std::unique_ptr<AppModel> app;
    QString syncFolder;

    Computer(const QString& name, const std::shared_ptr<SecretStore>& secrets, qint64 clockAheadSeconds = 0) {
        const FakeClock standard;
        fakes.clock = std::make_shared<FakeClock>(standard.now(), standard.wallNow().addSecs(clockAheadSeconds));
        AppModelServices services = fakes.services();
        syncFolder = TestSupport::freshFolder(name) + QStringLiteral("/Sync");
        services.syncFolder = syncFolder;
        services.sync.secrets = secrets;
        services.sync.buildEnabled = true;
        services.sync.log = [](const QString&) {};
        // The network's own pauses run on real time; the model's timers stay on the fake clock.
        services.sync.backend = std::make_shared<WebDavBackend>(std::make_shared<SyncAccountStore>(secrets), systemClock());
        app = std::make_unique<AppModel>(store, std::move(services));
    }
    CloudSync& sync() { return app->sync(); }
    LibraryModel& library() { return app->library(); }

    // A refresh to its end; true when it ended up to date.
    bool refresh() {
        sync().refresh();
        TestSupport::waitUntil([&] { return !sync().isConnecting() && sync().status().kind != Kind::syncing && sync().status().kind != Kind::checking; },
                               kWaitMs);
        return sync().status().kind == Kind::upToDate;
    }
    std::optional<Script> script(const QUuid& id) {
        for (const Script& script : library().scripts())
            if (script.id == id) return script;
        return std::nullopt;
    }
    // The scripts sync set aside in "Removed".
    QList<Script> setAside() const {
        QList<Script> scripts;
        QDirIterator it(syncFolder + QStringLiteral("/Removed"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            if (const std::optional<Script> script = ScriptCoding::decode(file.readAll())) scripts.append(*script);
        }
        return scripts;
    }
    // The library's scripts that hold `body`.
    QList<Script> holding(const QString& body) {
        QList<Script> found;
        for (const Script& script : library().scripts())
            if (script.body == body) found.append(script);
        return found;
    }
    Script add(const QString& title) {
        const QDateTime now = fakes.clock->wallNow();
        Script script{QUuid::createUuid(), title, QStringLiteral("body of ") + title, TextDirection::ltr, {}, now, now};
        library().add(script);
        return script;
    }
};

// Fresh user defaults with sync on, the interface in English, and a keyring that holds the
// server's account (empty when it could not be stored).
std::shared_ptr<MemorySecretStore> signedIn(const LocalDavServer& server) {
    TestSupport::clearSettings();
    Localization::setLanguage(QStringLiteral("en"));
    auto secrets = std::make_shared<MemorySecretStore>();
    QString error;
    SyncAccountStore(secrets).save({server.folderUrl(), server.user()}, server.password(), &error);
    QSettings().setValue(CloudSync::kEnabledKey, true);
    return secrets;
}

int filesOnServer(const LocalDavServer& server) {
    return int(QDir(server.dataFolder() + QStringLiteral("/cadenzo/Library")).entryList({QStringLiteral("*.json")}, QDir::Files).size());
}

}  // namespace

TEST(AppSync, twoComputersKeepOneLibraryThroughAWebDavServer) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    const std::shared_ptr<MemorySecretStore> secrets = signedIn(server);
    ASSERT_FALSE(secrets->records.empty());
    Computer a(QStringLiteral("a"), secrets), b(QStringLiteral("b"), secrets);
    const Script first = a.add(QStringLiteral("first"));
    a.sync().start();
    b.sync().start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a.sync().status().kind == Kind::upToDate && b.sync().status().kind == Kind::upToDate; }, kWaitMs))
        << server.errorLog().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return filesOnServer(server) == 1; }, kWaitMs)) << "A's script never reached the server";
    // B connected while A uploaded: the next refresh brings A's script at the latest.
    ASSERT_TRUE(b.refresh());
    EXPECT_EQ(b.script(first.id), a.script(first.id));

    // Created on A, it appears on B.
    const Script talk = a.add(QStringLiteral("talk"));
    ASSERT_TRUE(a.refresh());
    ASSERT_TRUE(b.refresh());
    EXPECT_EQ(b.script(talk.id), a.script(talk.id));

    // Edited on both between syncs: the later edit wins on both, whichever computer sends first.
    b.library().updateBody(talk.id, QStringLiteral("B's earlier edit"));
    a.fakes.clock->advance(2);
    a.library().updateBody(talk.id, QStringLiteral("A's later edit"));
    ASSERT_TRUE(b.refresh());
    ASSERT_TRUE(a.refresh());
    ASSERT_TRUE(b.refresh());
    EXPECT_EQ(a.script(talk.id).value_or(Script{}).body, QStringLiteral("A's later edit"));
    EXPECT_EQ(b.script(talk.id).value_or(Script{}).body, QStringLiteral("A's later edit"));
    EXPECT_EQ(b.script(talk.id).value_or(Script{}).updatedAt, a.script(talk.id).value_or(Script{}).updatedAt);
    // B's text lost on A, which decided: it is a script of its own there, and on B too. Read, it
    // is deleted on B, and goes on A.
    ASSERT_EQ(a.holding(QStringLiteral("B's earlier edit")).size(), 1);
    const Script copy = a.holding(QStringLiteral("B's earlier edit"))[0];
    EXPECT_EQ(b.script(copy.id), copy);
    EXPECT_TRUE(a.setAside().isEmpty());
    EXPECT_TRUE(b.setAside().isEmpty());
    b.library().deleteScript(copy.id);
    ASSERT_TRUE(b.refresh());
    ASSERT_TRUE(a.refresh());
    EXPECT_FALSE(a.script(copy.id).has_value());

    // Deleted on B, it goes on A.
    b.library().deleteScript(talk.id);
    ASSERT_TRUE(b.refresh());
    ASSERT_TRUE(a.refresh());
    EXPECT_FALSE(a.script(talk.id).has_value());
    EXPECT_EQ(filesOnServer(server), 1);

    // The server stops in the middle of a sync: nothing is lost, and the next refresh after it
    // is back finishes the job.
    QList<Script> batch;
    for (int i = 0; i < 60; ++i) batch.append(a.add(QStringLiteral("batch %1").arg(i)));
    a.sync().refresh();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return filesOnServer(server) >= 6; }, kWaitMs));
    server.stop();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a.sync().status().kind == Kind::failed; }, kWaitMs));
    EXPECT_LT(filesOnServer(server), 61);
    EXPECT_EQ(a.sync().status().text, QStringLiteral("The sync server could not be reached."));
    EXPECT_EQ(a.library().scripts().size(), 61);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(a.refresh()) << a.sync().status().text.toStdString();
    EXPECT_EQ(filesOnServer(server), 61);
    ASSERT_TRUE(b.refresh());
    EXPECT_EQ(b.library().scripts().size(), 61);
    for (const Script& script : batch) EXPECT_EQ(b.script(script.id), a.script(script.id)) << script.title.toStdString();

    // A password changed on the server: the status says the server refused it, which is no
    // longer kept, so the next start asks to sign in, and signing in goes on.
    server.setPassword(QStringLiteral("new-app-password"));
    EXPECT_FALSE(a.refresh());
    EXPECT_EQ(a.sync().status(), CloudSync::Status::failed(QStringLiteral("The server did not accept the user name and app password.")));
    EXPECT_TRUE(secrets->records.empty());
    a.sync().setEnabled(false);
    a.sync().setEnabled(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a.sync().status().kind == Kind::noAccount; }, kWaitMs));
    EXPECT_EQ(a.sync().signIn({server.folderUrl(), server.user()}, QStringLiteral("new-app-password")), std::nullopt);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a.sync().status().kind == Kind::upToDate; }, kWaitMs));
    Localization::setLanguage(QStringLiteral("he"));
}

// Each computer dates its edits by its own clock, and the two differ by 10 minutes; the server's
// tags say which copy is newer. With the second computer's clock ahead, the first computer's edit
// of a script the second wrote last is dated before that copy, yet the second takes it, and its
// next edit builds on it. When both edit before either has seen the other's edit (1.5 s apart),
// the conflict rule takes the one dated later: with the second computer's clock ahead its own,
// with the clock behind the first one's, though the second's was made after it. The text that
// loses is a script of its own on both computers and on the server, once, titled as the script
// with the marker and the losing text's date; nothing goes to Removed.
TEST(AppSync, theServersTagsNotTheComputersClocksSayWhichCopyIsNewer) {
    LocalDavServer server;
    if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
    for (const qint64 ahead : {600, -600}) {
        SCOPED_TRACE(ahead);
        const std::shared_ptr<MemorySecretStore> secrets = signedIn(server);
        ASSERT_FALSE(secrets->records.empty());
        Computer one(QStringLiteral("one"), secrets), two(QStringLiteral("two"), secrets, ahead);
        const Script talk = one.add(QStringLiteral("talk %1").arg(ahead));
        one.sync().start();
        two.sync().start();
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return one.sync().status().kind == Kind::upToDate && two.sync().status().kind == Kind::upToDate; }, kWaitMs))
            << server.errorLog().toStdString();
        ASSERT_TRUE(two.refresh());
        ASSERT_EQ(two.script(talk.id), one.script(talk.id));
        const auto body = [&](Computer& computer) { return computer.script(talk.id).value_or(Script{}).body; };
        // Both edit, the second 1.5 s after the first, and both sync; the text that lost is checked.
        const auto editBoth = [&](const QString& first, const QString& second) {
            const int files = filesOnServer(server);
            one.library().updateBody(talk.id, first);
            two.fakes.clock->advance(1.5);
            two.library().updateBody(talk.id, second);
            const Script ones = *one.script(talk.id), twos = *two.script(talk.id);
            EXPECT_TRUE(one.refresh());
            EXPECT_TRUE(two.refresh());  // fetches before it sends, and decides
            EXPECT_TRUE(one.refresh());
            const Script& winner = twos.updatedAt > ones.updatedAt ? twos : ones;
            const Script& loser = twos.updatedAt > ones.updatedAt ? ones : twos;
            const QString when = QDateTime::fromSecsSinceEpoch(loser.updatedAt.toSecsSinceEpoch(), Qt::UTC)
                                     .toLocalTime()
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            for (Computer* computer : {&one, &two}) {
                EXPECT_EQ(body(*computer), winner.body);
                const QList<Script> kept = computer->holding(loser.body);
                ASSERT_EQ(kept.size(), 1) << "the losing text " << (kept.isEmpty() ? "is in no library" : "is kept twice");
                EXPECT_NE(kept[0].id, talk.id);
                EXPECT_EQ(kept[0].title, QStringLiteral("%1 (conflicted copy %2)").arg(talk.title, when));
                EXPECT_TRUE(computer->setAside().isEmpty());
            }
            EXPECT_EQ(filesOnServer(server), files + 1);
        };

        if (ahead > 0) {
            two.library().updateBody(talk.id, QStringLiteral("two's edit"));
            ASSERT_TRUE(two.refresh());
            ASSERT_TRUE(one.refresh());
            ASSERT_EQ(body(one), QStringLiteral("two's edit"));
            one.library().updateBody(talk.id, QStringLiteral("one's edit"));
            ASSERT_LT(one.script(talk.id)->updatedAt, two.script(talk.id)->updatedAt);
            ASSERT_TRUE(one.refresh());
            ASSERT_TRUE(two.refresh());
            EXPECT_EQ(body(two), QStringLiteral("one's edit"));
            two.library().updateBody(talk.id, body(two) + QStringLiteral(", then two's"));
            ASSERT_TRUE(two.refresh());
            ASSERT_TRUE(one.refresh());
            EXPECT_EQ(body(one), QStringLiteral("one's edit, then two's"));
            EXPECT_EQ(body(two), QStringLiteral("one's edit, then two's"));
            EXPECT_TRUE(one.setAside().isEmpty());
            EXPECT_TRUE(two.setAside().isEmpty());
        }
        editBoth(QStringLiteral("one's edit at once, of ") + talk.title, QStringLiteral("two's edit 1.5 s later, of ") + talk.title);
    }
    Localization::setLanguage(QStringLiteral("he"));
}
