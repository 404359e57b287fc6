// The sync object with a real library against the server in memory: the account, the
// connection, first runs, local and fetched changes, every failure's path, the conflict rule
// and the account switch.
#include "Sync/CloudSync.h"

#include "FakeClock.h"
#include "MemorySecretStore.h"
#include "MemorySyncBackend.h"
#include "QtPrinting.h"

#include "Platform/Localization.h"
#include "Scripts/MemoryScriptStore.h"
#include "Scripts/ScriptCoding.h"
#include "Sync/ScriptPayload.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Kind = CloudSync::Status::Kind;

const QDateTime kDay(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);

Script makeScript(const QString& title, const QDateTime& updated) {
    return Script{QUuid::createUuid(), title, QStringLiteral("body of ") + title, TextDirection::ltr, {}, updated, updated};
}

QString nameOf(const Script& script) { return ScriptCoding::canonicalId(script.id); }

class CloudSyncTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemorySyncServer> server = std::make_shared<MemorySyncServer>();
    std::shared_ptr<MemorySyncBackend> backend = std::make_shared<MemorySyncBackend>(server);
    std::shared_ptr<MemoryScriptStore> store = std::make_shared<MemoryScriptStore>();
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<CloudSync> sync;
    QString folder;
    QStringList lines;

    void SetUp() override {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        folder = TestSupport::freshFolder(QStringLiteral("cloud")) + QStringLiteral("/Sync");
    }
    void TearDown() override {
        sync.reset();
        library.reset();
        Localization::setLanguage(QStringLiteral("he"));
    }

    // A library of `scripts` and a sync object over it (the build switch as given).
    void make(const QList<Script>& scripts = {}, bool build = true) {
        sync.reset();
        library.reset();
        for (const Script& script : scripts) store->save(script);
        library = std::make_unique<LibraryModel>(store, clock);
        CloudSyncServices services;
        services.clock = clock;
        services.secrets = std::make_shared<MemorySecretStore>();
        services.backend = backend;
        services.buildEnabled = build;
        services.log = [this](const QString& line) { lines.append(line); };
        sync = std::make_unique<CloudSync>(*library, folder, services);
    }
    // Lets the queued connection run.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    void turnOn() {
        sync->setEnabled(true);
        settle();
    }
    // Another computer's copy of a script on the server.
    QByteArray putRemote(const Script& script, std::optional<QDateTime> field = std::nullopt) {
        return server->put(nameOf(script), ScriptPayload::encode(script), field ? field : std::optional<QDateTime>(script.updatedAt));
    }
    std::optional<Script> onServer(const Script& script) const {
        const auto found = server->records.find(nameOf(script));
        if (found == server->records.end() || !found->second.payload) return std::nullopt;
        return ScriptPayload::decode(*found->second.payload);
    }
    std::optional<Script> inLibrary(const QUuid& id) const {
        for (const Script& script : library->scripts())
            if (script.id == id) return script;
        return std::nullopt;
    }
    QStringList saves() const { return backend->requests.filter(QStringLiteral("save ")); }
    // The library's scripts whose body is `body`.
    QList<Script> holding(const QString& body) const {
        QList<Script> found;
        for (const Script& script : library->scripts())
            if (script.body == body) found.append(script);
        return found;
    }
    // Another computer's copy of a script found on the server under `tag` while a change made
    // here waited.
    void conflictWith(const Script& theirs, const QByteArray& tag) {
        SyncEvent::FetchedRecordZoneChanges conflict;
        conflict.conflicts.append(SyncRecord{nameOf(theirs), tag, ScriptPayload::encode(theirs), theirs.updatedAt});
        sync->handle(conflict);
    }
    // A script edited here ("local") meets another computer's older text of it ("server") on
    // the server: that text loses and is kept as a conflicted copy.
    struct Lost {
        Script original;
        Script server;  // the other computer's text
        Script copy;    // the conflicted copy of it
    };
    Lost loseTheServersText() {
        Lost lost{makeScript(QStringLiteral("x"), kDay), {}, {}};
        make({lost.original});
        turnOn();
        library->updateBody(lost.original.id, QStringLiteral("local"));
        lost.server = lost.original;
        lost.server.body = QStringLiteral("server");  // dated before the edit made here
        conflictWith(lost.server, "\"9\"");
        const QList<Script> copies = holding(QStringLiteral("server"));
        EXPECT_EQ(copies.size(), 1);
        lost.copy = copies.value(0);
        return lost;
    }
};

}  // namespace

TEST_F(CloudSyncTest, statusesCompareByCaseDateAndTextAndSignalOnlyOnChange) {
    using Status = CloudSync::Status;
    EXPECT_EQ(Status::upToDate(kDay), Status::upToDate(kDay));
    EXPECT_NE(Status::upToDate(kDay), Status::upToDate(kDay.addSecs(1)));
    EXPECT_EQ(Status::failed(QStringLiteral("a")), Status::failed(QStringLiteral("a")));
    EXPECT_NE(Status::failed(QStringLiteral("a")), Status::failed(QStringLiteral("b")));
    EXPECT_EQ(Status::of(Kind::off), (Status{Kind::off, kDay, QStringLiteral("ignored")}));
    EXPECT_NE(Status::of(Kind::off), Status::of(Kind::checking));

    make();
    QSignalSpy changes(sync.get(), &CloudSync::statusChanged);
    sync->start();  // off, as it was
    EXPECT_EQ(changes.count(), 0);
    sync->handle(SyncEvent::WillFetchChanges{});
    sync->handle(SyncEvent::WillSendChanges{});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(sync->status().kind, Kind::syncing);
}

TEST_F(CloudSyncTest, nothingRunsUntilTheUserAndTheBuildBothSaySo) {
    make({makeScript(QStringLiteral("a"), kDay)});
    EXPECT_TRUE(library->onChange && library->onDelete);
    sync->start();
    settle();
    EXPECT_EQ(sync->status().kind, Kind::off);
    EXPECT_TRUE(backend->requests.isEmpty());

    QSettings().setValue(CloudSync::kEnabledKey, true);
    make({}, false);  // a build without sync
    sync->start();
    sync->refresh();  // the refresh button of such a build leaves it off
    settle();
    EXPECT_EQ(sync->status().kind, Kind::off);
    EXPECT_TRUE(backend->requests.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// What the account answers, and what the user and the log are shown.
TEST_F(CloudSyncTest, eachAccountStatusShowsItsStatusAndLogLine) {
    struct Case {
        int answer;
        std::optional<int> errorCode;
        Kind kind;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {SyncBackend::restricted, {}, Kind::restricted, "", "account status 2 (1 = available)"},
        {SyncBackend::noAccount, {}, Kind::noAccount, "", "account status 3 (1 = available)"},
        {SyncBackend::temporarilyUnavailable, {}, Kind::failed, "The sync server is not available right now.", "account status 4 (1 = available)"},
        {SyncBackend::couldNotDetermine, {}, Kind::failed, "The sync server is not available right now.", "account status 0 (1 = available)"},
        {0, SyncCode::networkUnavailable, Kind::failed, "The sync server could not be reached.",
         "account status failed: memory server error 3"},
    };
    for (const Case& c : cases) {
        lines.clear();
        backend->status = c.answer;
        backend->statusError = c.errorCode ? std::optional<SyncError>(MemorySyncBackend::error(*c.errorCode)) : std::nullopt;
        make();
        turnOn();
        EXPECT_EQ(sync->status().kind, c.kind) << c.line;
        EXPECT_EQ(sync->status().text, QString::fromUtf8(c.text)) << c.line;
        EXPECT_EQ(lines, QStringList{QString::fromLatin1(c.line)});
        EXPECT_FALSE(sync->hasEngine());
        EXPECT_FALSE(sync->isConnecting());
    }
    // The next refresh tries again, and this time the account is there.
    backend->status = SyncBackend::available;
    backend->statusError.reset();
    sync->refresh();
    settle();
    EXPECT_TRUE(sync->hasEngine());
    EXPECT_EQ(sync->status().kind, Kind::upToDate);
}

TEST_F(CloudSyncTest, oneConnectionAtATimeAndSwitchingOffCancelsTheOneUnderWay) {
    make({makeScript(QStringLiteral("a"), kDay)});
    backend->holdAccountStatus();
    turnOn();
    EXPECT_EQ(sync->status().kind, Kind::checking);
    sync->start();
    sync->refresh();  // a connection is under way: nothing more
    settle();
    EXPECT_EQ(backend->requests, QStringList{"status"});
    EXPECT_EQ(backend->waitingForStatus(), 1);

    sync->setEnabled(false);
    EXPECT_EQ(sync->status().kind, Kind::off);
    backend->releaseAccountStatus();
    settle();
    // The answer came after sync went off: no engine, nothing uploaded, nothing logged.
    EXPECT_FALSE(sync->hasEngine());
    EXPECT_EQ(backend->requests, QStringList{"status"});
    EXPECT_TRUE(server->records.empty());
    EXPECT_EQ(sync->status().kind, Kind::off);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(QSettings().value(CloudSync::kEnabledKey).toBool());

    // On again: a fresh connection, only one engine.
    turnOn();
    sync->start();
    settle();
    EXPECT_TRUE(sync->hasEngine());
    EXPECT_EQ(lines.filter(QStringLiteral("engine started")).size(), 1);
}

TEST_F(CloudSyncTest, aFirstRunUploadsTheLibraryAndALaterLaunchResumesFromItsState) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay.addSecs(-60)),
                                makeScript(QStringLiteral("c"), kDay.addSecs(-120))};
    make(scripts);
    turnOn();
    EXPECT_EQ(lines, (QStringList{"account status 1 (1 = available)", "engine started (first run: true, 3 local scripts)",
                                  "account change signIn", "zones saved 1, failed []", "sent 3 saved, 0 deleted, 0 failed",
                                  "refresh done"}));
    // Each saved record is read back from the server after the saves.
    QStringList readBack;
    for (const Script& script : scripts) readBack.append("read " + nameOf(script));
    readBack.sort();
    EXPECT_EQ(backend->requests, (QStringList{"status", "list", "zone", "save " + nameOf(scripts[0]), "save " + nameOf(scripts[1]),
                                              "save " + nameOf(scripts[2])} +
                                  readBack));
    EXPECT_TRUE(sync->engine()->state().unconfirmed.isEmpty());
    for (const Script& script : scripts) EXPECT_EQ(onServer(script), script);
    EXPECT_EQ(sync->status(), CloudSync::Status::upToDate(clock->wallNow()));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/engine.json")));
    EXPECT_EQ(SyncStateFiles::readRecords(folder).value.size(), 3);

    lines.clear();
    backend->requests.clear();
    make(scripts);  // the next launch
    sync->start();
    settle();
    EXPECT_EQ(lines, (QStringList{"account status 1 (1 = available)", "engine started (first run: false, 3 local scripts)",
                                  "refresh done"}));
    EXPECT_EQ(backend->requests, (QStringList{"status", "list"}));
    EXPECT_EQ(sync->systemFields().size(), 3);

    // An edit made while the server cannot be reached is still pending at the next launch.
    backend->fail = [](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
        if (operation != MemorySyncBackend::Operation::save) return std::nullopt;
        return MemorySyncBackend::error(SyncCode::networkUnavailable);
    };
    library->updateBody(scripts[1].id, QStringLiteral("edited offline"));
    sync->refresh();
    EXPECT_EQ(sync->status().kind, Kind::failed);
    backend->fail = nullptr;
    library->saveAll();  // as at quit
    make();  // the next launch, with the library as the last one left it
    sync->start();
    settle();
    EXPECT_EQ(onServer(scripts[1]).value_or(Script{}).body, QStringLiteral("edited offline"));
    EXPECT_EQ(sync->status().kind, Kind::upToDate);
}

// Lost tags: saves go as new, the server refuses them as changed and the conflict rule settles
// them. A lost engine state is a first run, whose fetch learns every tag again first.
TEST_F(CloudSyncTest, lostStateFilesAreSettledByTheConflictRuleOrAFirstRun) {
    const Script script = makeScript(QStringLiteral("a"), kDay);
    make({script});
    turnOn();
    const auto spoil = [this](const QString& name) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{not json");
    };

    spoil(QStringLiteral("records.json"));
    make();
    sync->start();
    settle();
    EXPECT_TRUE(sync->systemFields().isEmpty());
    lines.clear();
    library->updateBody(script.id, QStringLiteral("edited"));
    clock->advance(CloudSync::kChangeDelaySeconds);
    EXPECT_TRUE(lines.contains(QStringLiteral("sent 0 saved, 0 deleted, 1 failed [14 A script was changed on another computer.]")));
    settle();  // the copy made here won, and goes at once
    EXPECT_EQ(onServer(script).value_or(Script{}).body, QStringLiteral("edited"));  // the local copy was later
    EXPECT_EQ(sync->systemFields().value(nameOf(script)), server->records.at(nameOf(script)).tag);

    spoil(QStringLiteral("engine.json"));
    library->saveAll();
    lines.clear();
    make();
    sync->start();
    settle();
    EXPECT_TRUE(lines.contains(QStringLiteral("engine started (first run: true, 1 local scripts)")));
    // The first run's fetch finds the script there with the text it has here: nothing to send,
    // nothing set aside.
    EXPECT_TRUE(lines.filter(QStringLiteral("sent ")).isEmpty()) << lines.join(u'\n').toStdString();
    EXPECT_EQ(onServer(script).value_or(Script{}).body, QStringLiteral("edited"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Removed")));
    EXPECT_EQ(sync->status().kind, Kind::upToDate);
}

TEST_F(CloudSyncTest, localEditsAndDeletionsGoOutAFewSecondsLaterWithoutEcho) {
    const Script a = makeScript(QStringLiteral("a"), kDay), b = makeScript(QStringLiteral("b"), kDay);
    make({a, b});
    turnOn();
    backend->requests.clear();
    for (int i = 0; i < 5; ++i) {
        library->updateBody(a.id, QStringLiteral("typing %1").arg(i));
        clock->advance(1);
    }
    EXPECT_TRUE(saves().isEmpty());  // still typing
    clock->advance(CloudSync::kChangeDelaySeconds);
    EXPECT_EQ(saves(), QStringList{"save " + nameOf(a)});
    EXPECT_EQ(onServer(a).value_or(Script{}).body, QStringLiteral("typing 4"));
    EXPECT_EQ(onServer(a).value_or(Script{}).updatedAt, inLibrary(a.id).value_or(Script{}).updatedAt);  // with its milliseconds

    library->deleteScript(b.id);
    EXPECT_FALSE(SyncStateFiles::readRecords(folder).value.contains(nameOf(b)));  // written at once
    clock->advance(CloudSync::kChangeDelaySeconds);
    EXPECT_EQ(server->records.count(nameOf(b)), 0u);
    // What came back from the server changed nothing here and was not sent again.
    backend->requests.clear();
    sync->refresh();
    EXPECT_EQ(backend->requests, QStringList{"list"});

    // Every few minutes a refresh looks for changes from the other computers.
    backend->requests.clear();
    clock->advance(CloudSync::kRefreshIntervalSeconds);
    EXPECT_EQ(backend->requests, QStringList{"list"});
}

TEST_F(CloudSyncTest, changesMadeWhileSyncIsOffAreRememberedAndSentWhenItStarts) {
    const Script a = makeScript(QStringLiteral("a"), kDay), b = makeScript(QStringLiteral("b"), kDay);
    make({a, b});
    turnOn();
    sync->setEnabled(false);

    library->updateBody(a.id, QStringLiteral("edited while off"));
    library->deleteScript(b.id);
    Script c = makeScript(QStringLiteral("c"), kDay);
    library->add(c);
    library->saveAll();  // as at quit
    EXPECT_FALSE(SyncStateFiles::readRecords(folder).value.contains(nameOf(b)));
    EXPECT_EQ(SyncStateFiles::readLocalChanges(folder),
              (SyncStateFiles::LocalChanges{{nameOf(a), nameOf(c)}, {nameOf(b)}}));
    EXPECT_EQ(server->records.size(), 2u);  // nothing went out

    // The next launch, with sync on again: not a first run, yet everything reaches the server.
    make();
    backend->requests.clear();
    turnOn();
    EXPECT_TRUE(lines.contains(QStringLiteral("engine started (first run: false, 2 local scripts)")));
    QStringList readBack{"read " + nameOf(a), "read " + nameOf(c)};
    readBack.sort();
    EXPECT_EQ(backend->requests, (QStringList{"status", "list", "save " + nameOf(a), "save " + nameOf(c), "delete " + nameOf(b)} + readBack));
    EXPECT_EQ(onServer(a).value_or(Script{}).body, QStringLiteral("edited while off"));
    EXPECT_EQ(onServer(c), inLibrary(c.id));
    EXPECT_EQ(server->records.count(nameOf(b)), 0u);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/pending.json")));
}

TEST_F(CloudSyncTest, fetchedChangesReachTheLibraryByItsRules) {
    const Script kept = makeScript(QStringLiteral("kept"), kDay), newer = makeScript(QStringLiteral("newer"), kDay),
                 older = makeScript(QStringLiteral("older"), kDay), gone = makeScript(QStringLiteral("gone"), kDay);
    make({kept, newer, older, gone});
    turnOn();

    Script fresh = makeScript(QStringLiteral("from elsewhere"), kDay.addSecs(5));
    putRemote(fresh);
    Script changed = newer;
    changed.body = QStringLiteral("changed elsewhere");
    changed.updatedAt = kDay.addMSecs(1);  // a millisecond later still counts
    putRemote(changed);
    // Written on a computer whose clock is behind: newer all the same, by its new tag.
    Script behind = older;
    behind.body = QStringLiteral("from a clock behind");
    behind.updatedAt = kDay.addSecs(-1);
    putRemote(behind);
    server->records.erase(nameOf(gone));
    const QByteArray bareTag = server->put(nameOf(kept), std::nullopt, kDay.addDays(1));  // no payload
    server->put(QStringLiteral("not-a-uuid"), "{}", kDay);
    Script impostor = older;  // filed under another script's name
    impostor.body = QStringLiteral("from the wrong file");
    impostor.updatedAt = kDay.addDays(2);
    server->put(ScriptCoding::canonicalId(QUuid::createUuid()), ScriptPayload::encode(impostor), impostor.updatedAt);
    backend->requests.clear();
    sync->refresh();

    EXPECT_EQ(inLibrary(fresh.id), fresh);
    EXPECT_EQ(inLibrary(newer.id).value_or(Script{}).body, QStringLiteral("changed elsewhere"));
    EXPECT_EQ(inLibrary(older.id), behind);
    EXPECT_FALSE(inLibrary(gone.id).has_value());
    EXPECT_EQ(inLibrary(kept.id), kept);
    EXPECT_EQ(sync->systemFields().value(nameOf(kept)), bareTag);
    EXPECT_EQ(library->scripts().first().id, fresh.id);  // newest first
    EXPECT_TRUE(saves().filter(nameOf(fresh)).isEmpty());  // nothing echoed back

    // A record that is no script goes when the server deletes it, and nothing else happens.
    server->records.erase(QStringLiteral("not-a-uuid"));
    const qsizetype count = library->scripts().size();
    sync->refresh();
    EXPECT_EQ(library->scripts().size(), count);
    EXPECT_TRUE(lines.contains(QStringLiteral("fetched 0 changed, 1 deleted")));
}

// The paths of failed saves, each by its code: every one stays pending, the status shows the
// failure until the save is on the server, and the next refresh sends it.
TEST_F(CloudSyncTest, eachFailedSaveTakesItsPath) {
    struct Case {
        int code;
        Kind status;           // after the refresh that met the failure
        bool sentOnNextRefresh;  // the save reaches the server with the next refresh
        const char* note;
    };
    const Case cases[] = {
        {SyncCode::networkUnavailable, Kind::failed, true, "stays pending"},
        {SyncCode::networkFailure, Kind::failed, true, "stays pending"},
        {SyncCode::serviceUnavailable, Kind::failed, true, "stays pending"},
        {SyncCode::requestRateLimited, Kind::failed, true, "stays pending"},
        {SyncCode::zoneBusy, Kind::failed, true, "stays pending"},
        {SyncCode::unknownItem, Kind::failed, true, "goes again as new"},
        {SyncCode::zoneNotFound, Kind::failed, true, "goes again with the zone"},
        {SyncCode::permissionFailure, Kind::failed, true, "stays pending"},
        {SyncCode::quotaExceeded, Kind::failed, true, "stays pending"},
        {SyncCode::serverRejectedRequest, Kind::failed, true, "stays pending"},
    };
    for (const Case& c : cases) {
        // Each case is a computer of its own, with one script and a server of its own.
        *server = MemorySyncServer{};
        store = std::make_shared<MemoryScriptStore>();
        folder = TestSupport::freshFolder(QStringLiteral("cloud")) + QStringLiteral("/Sync");
        backend->fail = nullptr;
        lines.clear();
        const Script script = makeScript(QStringLiteral("s"), kDay);
        make({script});
        turnOn();
        library->updateBody(script.id, QStringLiteral("edited"));
        int failures = 1;
        backend->fail = [&](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
            if (operation != MemorySyncBackend::Operation::save || failures == 0) return std::nullopt;
            --failures;
            if (c.code == SyncCode::zoneNotFound) server->zoneExists = false;
            return MemorySyncBackend::error(c.code);
        };
        backend->requests.clear();
        sync->refresh();
        EXPECT_EQ(sync->status().kind, c.status) << c.code;
        if (c.status == Kind::failed) {
            EXPECT_EQ(sync->status().text, SyncCode::localizedDescription(c.code)) << c.code;
        }
        if (c.code == SyncCode::unknownItem) {
            EXPECT_FALSE(sync->systemFields().contains(nameOf(script)));
        }
        sync->refresh();
        clock->advance(CloudSync::kChangeDelaySeconds);
        settle();  // a conflict the copy made here won goes at once
        const std::optional<Script> sent = onServer(script);
        EXPECT_EQ(sent && sent->body == QLatin1String("edited"), c.sentOnNextRefresh) << c.code << " " << c.note;
        EXPECT_EQ(sync->status().kind, Kind::upToDate) << c.code;
        if (c.code == SyncCode::zoneNotFound) {
            EXPECT_TRUE(backend->requests.contains(QStringLiteral("zone")));
        }
        if (c.code == SyncCode::unknownItem) {
            EXPECT_TRUE(lines.contains(QStringLiteral("sent 0 saved, 0 deleted, 1 failed [11 A script is no longer on the server.]"))) << lines.join(u'\n').toStdString();
        }
    }
}

// Both computers changed one script between syncs: the later "updatedAt" wins, a tie goes to
// the server, and a deletion made here beats the server's copy.
TEST_F(CloudSyncTest, conflictsAreSettledByTheRule) {
    struct Case {
        const char* name;
        qint64 serverOffsetMs;     // the server copy's date against the local edit
        bool serverHasDate;
        bool deleteLocally;        // the local script is deleted before its save is sent
        const char* libraryBody;   // what the library holds afterwards ("" = no script)
        const char* serverBody;    // what the server holds afterwards ("" = no record)
    };
    const Case cases[] = {
        {"server later", 1, true, false, "server", "server"},
        {"tie", 0, true, false, "server", "server"},
        {"local later", -1, true, false, "local", "local"},
        {"server without date", 0, false, false, "local", "local"},
        {"deleted here", 1, true, true, "", ""},
    };
    for (const Case& c : cases) {
        *server = MemorySyncServer{};
        lines.clear();
        const Script original = makeScript(QStringLiteral("x"), kDay);
        make({original});
        turnOn();

        library->updateBody(original.id, QStringLiteral("local"));
        const Script local = *inLibrary(original.id);
        Script remote = original;
        remote.body = QStringLiteral("server");
        remote.updatedAt = local.updatedAt.addMSecs(c.serverOffsetMs);
        putRemote(remote, c.serverHasDate ? std::optional<QDateTime>(remote.updatedAt) : std::optional<QDateTime>(QDateTime()));
        if (!c.serverHasDate) server->records[nameOf(original)].updatedAt.reset();
        // The save goes out before a fetch would have seen the other copy.
        backend->fail = [&](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
            if (operation == MemorySyncBackend::Operation::list) return MemorySyncBackend::error(SyncCode::zoneNotFound);
            return std::nullopt;
        };
        if (c.deleteLocally) {
            // Deleted here after the save was handed over: the deletion replaces it.
            library->deleteScript(original.id);
        }
        sync->refresh();
        backend->fail = nullptr;
        clock->advance(CloudSync::kChangeDelaySeconds);
        sync->refresh();

        const std::optional<Script> kept = inLibrary(original.id);
        EXPECT_EQ(kept ? kept->body : QString(), QString::fromLatin1(c.libraryBody)) << c.name;
        const std::optional<Script> stored = onServer(original);
        EXPECT_EQ(stored ? stored->body : QString(), QString::fromLatin1(c.serverBody)) << c.name;
        EXPECT_EQ(sync->status().kind, Kind::upToDate) << c.name;
    }
}

// The text that loses a conflict becomes a conflicted copy, which the user then changes. The same
// conflict decided again (Cadenzo quit before the engine kept what it had decided) leaves that
// copy as the user changed it.
TEST_F(CloudSyncTest, aConflictDecidedAgainLeavesTheConflictedCopyAsTheUserChangedIt) {
    const Lost lost = loseTheServersText();
    library->updateBody(lost.copy.id, QStringLiteral("server, read and changed"));

    conflictWith(lost.server, "\"9\"");
    EXPECT_EQ(inLibrary(lost.copy.id).value_or(Script{}).body, QStringLiteral("server, read and changed"));
    EXPECT_TRUE(holding(QStringLiteral("server")).isEmpty());
    EXPECT_EQ(inLibrary(lost.original.id).value_or(Script{}).body, QStringLiteral("local"));
}

// A conflicted copy someone edited holds a text of its own: losing to another computer's edit
// of that copy, it is kept, in a copy of the copy.
TEST_F(CloudSyncTest, anEditedConflictedCopyThatLosesIsKept) {
    const Lost lost = loseTheServersText();
    library->updateBody(lost.copy.id, QStringLiteral("server, changed here"));

    Script theirs = lost.copy;
    theirs.body = QStringLiteral("server, changed there");
    theirs.updatedAt = inLibrary(lost.copy.id).value_or(Script{}).updatedAt.addSecs(60);
    conflictWith(theirs, "\"10\"");
    EXPECT_EQ(inLibrary(lost.copy.id).value_or(Script{}).body, QStringLiteral("server, changed there"));
    EXPECT_EQ(holding(QStringLiteral("server, changed here")).size(), 1);
}

// Five conflicts on one script, each lost by the text made here: five conflicted copies beside
// the winner, each holding its own text, each titled apart from the winner and from the others.
TEST_F(CloudSyncTest, fiveConflictsOnOneScriptLeaveFiveCopiesTitledApart) {
    const Script original = makeScript(QStringLiteral("x"), kDay);
    make({original});
    turnOn();
    for (int round = 1; round <= 5; ++round) {
        clock->advance(60);
        library->updateBody(original.id, QStringLiteral("local %1").arg(round));
        Script remote = inLibrary(original.id).value_or(Script{});
        remote.body = QStringLiteral("server %1").arg(round);
        remote.updatedAt = remote.updatedAt.addSecs(1);  // later: the server's copy wins
        SyncEvent::FetchedRecordZoneChanges conflict;
        conflict.conflicts.append(SyncRecord{nameOf(original), QByteArray::number(round), ScriptPayload::encode(remote), remote.updatedAt});
        sync->handle(conflict);
    }
    const QList<Script> scripts = library->scripts();
    ASSERT_EQ(scripts.size(), 6);
    QSet<QString> titles;
    for (const Script& script : scripts) titles.insert(script.title);
    EXPECT_EQ(titles.size(), 6) << QStringList(titles.cbegin(), titles.cend()).join(u'|').toStdString();
    EXPECT_EQ(inLibrary(original.id).value_or(Script{}).body, QStringLiteral("server 5"));
    EXPECT_EQ(inLibrary(original.id).value_or(Script{}).title, QStringLiteral("x"));
    for (int round = 1; round <= 5; ++round) {
        int holding = 0;
        for (const Script& script : scripts)
            if (script.body == QStringLiteral("local %1").arg(round)) ++holding;
        EXPECT_EQ(holding, 1) << round;
    }
}

TEST_F(CloudSyncTest, aScriptDeletedHereAfterItsSaveFailedComesBackFromTheServerCopy) {
    const Script script = makeScript(QStringLiteral("x"), kDay);
    make({script});
    turnOn();
    Script remote = script;
    remote.body = QStringLiteral("server");
    putRemote(remote);
    // The save fails on the changed copy; meanwhile the script was deleted without sync hearing
    // of it (no deletion pending): the server's copy wins and the script is back.
    library->onDelete = nullptr;
    library->deleteScript(script.id);
    const std::optional<SyncRecord> none = sync->record(nameOf(script));
    EXPECT_FALSE(none.has_value());
    FailedRecordSave failure{SyncRecord{nameOf(script), {}, {}, {}}, MemorySyncBackend::error(SyncCode::serverRecordChanged),
                             SyncRecord{nameOf(script), "\"9\"", ScriptPayload::encode(remote), remote.updatedAt}};
    sync->handle(SyncEvent::SentRecordZoneChanges{{}, {}, {failure}, {}});
    ASSERT_TRUE(inLibrary(script.id).has_value());
    EXPECT_EQ(inLibrary(script.id).value_or(Script{}).body, QStringLiteral("server"));
    EXPECT_EQ(sync->systemFields().value(nameOf(script)), QByteArray("\"9\""));
}

TEST_F(CloudSyncTest, recordsAreBuiltFromTheLibraryAndTheLastTagSeen) {
    const Script script = makeScript(QStringLiteral("x"), kDay.addMSecs(250));
    make({script});
    EXPECT_FALSE(sync->record(QStringLiteral("not-a-uuid")).has_value());
    EXPECT_FALSE(sync->record(ScriptCoding::canonicalId(QUuid::createUuid())).has_value());
    std::optional<SyncRecord> record = sync->record(nameOf(script));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->systemFields.isEmpty());  // never seen on the server: a new record
    EXPECT_EQ(record->updatedAt, script.updatedAt);
    EXPECT_EQ(ScriptPayload::decode(*record->payload), script);
    turnOn();
    record = sync->record(nameOf(script));
    EXPECT_EQ(record->systemFields, server->records.at(nameOf(script)).tag);
    ASSERT_NE(sync->localScript(script.id), nullptr);
    EXPECT_EQ(sync->localScript(script.id)->updatedAt, script.updatedAt);

    // Did-fetch and did-send change only a status that is syncing.
    backend->fail = [](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::list) return MemorySyncBackend::error(SyncCode::permissionFailure);
        return std::nullopt;
    };
    sync->refresh();
    settle();
    backend->fail = nullptr;
    EXPECT_EQ(sync->status().kind, Kind::failed);
    sync->handle(SyncEvent::DidFetchChanges{});
    sync->handle(SyncEvent::DidSendChanges{});
    EXPECT_EQ(sync->status().kind, Kind::failed);
}

TEST_F(CloudSyncTest, anAccountSwitchStartsOverAndASignOutAsksToSignIn) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay)};
    make(scripts);
    turnOn();
    ASSERT_EQ(server->records.size(), 2u);

    // Another account on another server: the Sync folder is emptied and everything uploaded.
    auto other = std::make_shared<MemorySyncServer>();
    backend->server = other;
    backend->identity = QStringLiteral("ana at https://other.example/");
    lines.clear();
    sync->refresh();
    settle();
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"account change switchAccounts", "account status 1 (1 = available)",
                                            "engine started (first run: true, 2 local scripts)"}));
    EXPECT_EQ(other->records.size(), 2u);
    EXPECT_EQ(sync->status().kind, Kind::upToDate);
    EXPECT_EQ(SyncEngineState::deserialize(*sync->savedState())->account, backend->identity);

    // Signed out: the status asks to sign in, the engine stays, and changes wait for it.
    backend->identity.clear();
    library->updateBody(scripts[0].id, QStringLiteral("while signed out"));
    clock->advance(CloudSync::kChangeDelaySeconds);
    EXPECT_EQ(sync->status().kind, Kind::noAccount);
    EXPECT_TRUE(sync->hasEngine());
    EXPECT_TRUE(lines.contains(QStringLiteral("account change signOut")));
    backend->identity = QStringLiteral("ana at https://other.example/");
    sync->refresh();
    EXPECT_EQ(ScriptPayload::decode(*other->records.at(nameOf(scripts[0])).payload)->body, QStringLiteral("while signed out"));
    EXPECT_EQ(sync->status().kind, Kind::upToDate);
}

// A conflict is decided only on a server copy that was read and is this script: until then the
// edit made here stays pending and the status does not say "up to date".
TEST_F(CloudSyncTest, anEditStaysPendingUntilItsConflictIsDecided) {
    struct Case {
        const char* name;
        bool downloadFails;     // the server copy's download fails once
        bool otherScript;       // the server copy carries another script's payload
        qint64 serverOffsetMs;  // the server copy's date against the local edit
    };
    const Case cases[] = {
        {"server copy not read", true, false, -1000},
        {"server copy of another script", false, true, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *server = MemorySyncServer{};
        const Script original = makeScript(QStringLiteral("x"), kDay);
        make({original});
        turnOn();
        library->updateBody(original.id, QStringLiteral("local"));
        const Script local = *inLibrary(original.id);
        Script remote = c.otherScript ? makeScript(QStringLiteral("another"), kDay) : original;
        remote.body = QStringLiteral("server");
        remote.updatedAt = local.updatedAt.addMSecs(c.serverOffsetMs);
        server->put(nameOf(original), ScriptPayload::encode(remote), remote.updatedAt);
        // The save goes out before a fetch has seen the other copy.
        int downloadFailures = c.downloadFails ? 1 : 0;
        backend->fail = [&](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
            if (operation == MemorySyncBackend::Operation::list) return MemorySyncBackend::error(SyncCode::zoneNotFound);
            if (operation == MemorySyncBackend::Operation::fetch && downloadFailures > 0) {
                --downloadFailures;
                return MemorySyncBackend::error(SyncCode::networkFailure);
            }
            return std::nullopt;
        };
        sync->refresh();
        if (c.downloadFails) {
            EXPECT_EQ(sync->status().kind, Kind::failed);
            EXPECT_TRUE(sync->engine()->state().pendingRecordZoneChanges.contains({PendingRecordZoneChange::Kind::save, nameOf(original)}));
        }
        backend->fail = nullptr;
        clock->advance(CloudSync::kChangeDelaySeconds);
        sync->refresh();
        EXPECT_EQ(onServer(original).value_or(Script{}).body, QStringLiteral("local"));
        EXPECT_EQ(inLibrary(original.id).value_or(Script{}).body, QStringLiteral("local"));
        EXPECT_FALSE(inLibrary(remote.id).has_value() && remote.id != original.id);
        EXPECT_EQ(sync->status().kind, Kind::upToDate);
    }
}

// A save the server keeps refusing in a way that is tried again (the zone said missing every
// time) is sent less and less often, and after the second time the status shows it.
TEST_F(CloudSyncTest, aSaveRefusedAgainAndAgainIsRetriedLessOftenAndShown) {
    const Script script = makeScript(QStringLiteral("s"), kDay);
    make({script});
    turnOn();
    backend->fail = [](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::save) return MemorySyncBackend::error(SyncCode::zoneNotFound);
        return std::nullopt;
    };
    backend->requests.clear();
    library->updateBody(script.id, QStringLiteral("edited"));
    clock->advance(CloudSync::kChangeDelaySeconds);
    EXPECT_EQ(saves().size(), 1);
    clock->advance(CloudSync::kChangeDelaySeconds);
    EXPECT_EQ(saves().size(), 2);
    EXPECT_EQ(sync->status(), CloudSync::Status::failed(SyncCode::localizedDescription(SyncCode::zoneNotFound)));
    clock->advance(60);
    EXPECT_LE(saves().size(), 5) << "retried every few seconds";
    clock->advance(CloudSync::kRefreshIntervalSeconds * 3);
    const qsizetype before = saves().size();
    clock->advance(CloudSync::kRefreshIntervalSeconds * 3);
    EXPECT_LE(saves().size() - before, 4) << "retried more often than the refresh";

    backend->fail = nullptr;
    sync->refresh();
    EXPECT_EQ(onServer(script).value_or(Script{}).body, QStringLiteral("edited"));
    EXPECT_EQ(sync->status().kind, Kind::upToDate);
}

// The library folder goes from the server with every record in it (emptied by hand, a new
// server behind the same address): nothing goes here, and every script goes up again as new;
// the status says up to date only once they are all on the server.
TEST_F(CloudSyncTest, aLibraryFolderGoneFromTheServerIsFilledAgain) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay)};
    make(scripts);
    turnOn();
    ASSERT_EQ(server->records.size(), 2u);
    QList<std::size_t> onServerWhenUpToDate;
    QObject::connect(sync.get(), &CloudSync::statusChanged, sync.get(), [&] {
        if (sync->status().kind == Kind::upToDate) onServerWhenUpToDate.append(server->records.size());
    });
    *server = MemorySyncServer{};
    sync->refresh();
    clock->advance(CloudSync::kChangeDelaySeconds);
    for (const Script& script : scripts) {
        EXPECT_EQ(onServer(script), script);
        EXPECT_EQ(inLibrary(script.id), script);
    }
    EXPECT_EQ(sync->status().kind, Kind::upToDate);
    EXPECT_EQ(onServerWhenUpToDate, QList<std::size_t>{2});
}

// A run that ends with work left (here a change handed over while each send runs, which the
// server in memory answers at once) starts the next run from the event loop, never inside
// itself: however many follow one another, the stack does not grow, and all of it goes out.
TEST_F(CloudSyncTest, aRunThatEndsWithWorkLeftStartsTheNextFromTheEventLoop) {
    const Script script = makeScript(QStringLiteral("x"), kDay);
    make({script});
    turnOn();
    const int edits = 50;
    int edited = 0;
    backend->fail = [&](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::save && edited < edits)
            library->updateBody(script.id, QStringLiteral("edit %1").arg(++edited));
        return std::nullopt;
    };
    backend->requests.clear();
    library->updateBody(script.id, QStringLiteral("edit 0"));
    clock->advance(CloudSync::kChangeDelaySeconds);
    EXPECT_EQ(saves().size(), 1) << "the next run began inside the one that ended";
    for (int pass = 0; pass < 2 * edits && saves().size() <= edits; ++pass) QCoreApplication::processEvents();
    EXPECT_EQ(saves().size(), edits + 1);
    EXPECT_EQ(onServer(script).value_or(Script{}).body, QStringLiteral("edit 50"));
    EXPECT_EQ(sync->status().kind, Kind::upToDate);
}
