// Library sync against a WebDAV server that misbehaves in one way at a time (a loopback server
// of the test's own): what the WebDAV side makes of each answer, and what the user sees and
// the library keeps when sync meets it.
#include "Sync/CloudSync.h"
#include "Sync/CloudSyncSection.h"
#include "Sync/WebDavBackend.h"

#include "FakeClock.h"
#include "MemorySecretStore.h"
#include "MisbehavingDavServer.h"
#include "QtPrinting.h"
#include "ScriptsGoneFromTheServer.h"
#include "SkewedClock.h"
#include "SyncedLibrary.h"

#include "Platform/Localization.h"
#include "Scripts/ScriptCoding.h"
#include "Sync/ScriptPayload.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using Fault = MisbehavingDavServer::Fault;
using Kind = CloudSync::Status::Kind;

const QDateTime kDay(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);

Script makeScript(const QString& title, const QDateTime& updated) {
    return Script{QUuid::createUuid(), title, QStringLiteral("body of ") + title, TextDirection::ltr, {}, updated, updated};
}

QString nameOf(const Script& script) { return ScriptCoding::canonicalId(script.id); }

// A record file as another computer writes it.
QByteArray recordFile(const Script& script) {
    return WebDavProtocol::encodeRecordFile(SyncRecord{nameOf(script), {}, ScriptPayload::encode(script), script.updatedAt});
}

// The WebDAV side over the misbehaving server, signed in, on a clock the test steps.
struct Client {
    MisbehavingDavServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<WebDavBackend> backend;

    Client() {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        QString error;
        SyncAccountStore(secrets).save({server.folderUrl(), MisbehavingDavServer::kUser}, MisbehavingDavServer::kPassword, &error);
        backend = std::make_shared<WebDavBackend>(std::make_shared<SyncAccountStore>(secrets), clock);
    }
    ~Client() { Localization::setLanguage(QStringLiteral("he")); }

    // Runs `task` until it ends; for a server that keeps the answer back, steps the clock past
    // every deadline once the answer has begun. None when it did not end.
    template <typename T>
    std::optional<T> finish(QCoro::Task<T> task, bool stepClock) {
        if (stepClock) {
            TestSupport::waitUntil([&] { return server.headersSent > 0 && server.bytesTrickled >= (server.fault == Fault::trickle ? 3 : 0); },
                                    SyncedLibrary::kWaitMs);
            clock->advance(WebDavBackend::kRequestDeadlineSeconds);
        }
        if (!TestSupport::waitUntil([&] { return task.isReady(); }, SyncedLibrary::kWaitMs)) {
            backend->cancelAll();
            QCoro::waitFor(std::move(task));
            return std::nullopt;
        }
        return QCoro::waitFor(std::move(task));
    }
};

// A computer whose library syncs through the misbehaving server.
struct Computer : Client, SyncedLibrary {
    explicit Computer(const QList<Script>& scripts = {}, const SyncedLibraryOptions& options = {})
        : SyncedLibrary(scripts, clock, secrets, backend, QStringLiteral("hostile"), options) {}

    // Steps the clock a second at a time, letting what falls due here (and on the other
    // computers on this clock) run to its end, until `done` or `seconds` have passed; true
    // when done.
    bool stepUntil(const std::function<bool()>& done, int seconds, std::initializer_list<const SyncedLibrary*> others = {}) {
        for (int i = 0; i < seconds && !done(); ++i) {
            clock->advance(1);
            settle();
            for (const SyncedLibrary* other : others) other->settle();
        }
        return done();
    }
    // As settle(), where a request the server holds unanswered ends by its deadline: whenever
    // nothing else is under way, the clock passes it.
    void settleHeld() {
        for (;;) {
            if (!TestSupport::waitUntil([&] { return idle() || (server.held > 0 && backend->requestsUnderWay() == server.held); },
                                        kWaitMs) ||
                idle())
                return;
            // Given up on: their connections close (while the requests that follow them may be
            // held anew).
            const int closing = server.closedHeld + server.held;
            clock->advance(WebDavBackend::kRequestDeadlineSeconds);
            if (!TestSupport::waitUntil([&] { return server.closedHeld >= closing; }, kWaitMs)) return;
        }
    }
    bool upToDate() const { return sync->status().kind == Kind::upToDate; }
    // What the settings section shows.
    QString shown() const { return CloudSyncSection::statusText(sync->status()); }
    QByteArray scriptFile(const Script& script) const {
        QFile file(scriptsFolder() + QLatin1Char('/') + nameOf(script) + QStringLiteral(".json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Switches sync on, or refreshes, and waits for the end; true when it ended up to date.
    bool turnOn() {
        sync->setEnabled(true);
        settle();
        return sync->status().kind == Kind::upToDate;
    }
    bool refresh() {
        sync->refresh();
        settle();
        return sync->status().kind == Kind::upToDate;
    }
    std::optional<Script> onServer(const Script& script) const {
        const auto found = server.records.find(nameOf(script));
        if (found == server.records.end()) return std::nullopt;
        const QJsonValue payload = QJsonDocument::fromJson(found->second.body).object().value(QStringLiteral("payload"));
        return ScriptPayload::decode(QJsonDocument(payload.toObject()).toJson());
    }
};

// Another computer on the same server and account, with its library in files and its own
// WebDAV side, on the first one's clock, whose calendar may run ahead of the first one's (or
// behind it).
struct OtherComputer : SyncedLibrary {
    explicit OtherComputer(Computer& first, const QList<Script>& scripts = {}, qint64 clockAheadSeconds = 0)
        : SyncedLibrary(scripts, std::make_shared<SkewedClock>(first.clock, clockAheadSeconds), first.secrets,
                        std::make_shared<WebDavBackend>(std::make_shared<SyncAccountStore>(first.secrets), first.clock),
                        QStringLiteral("hostile-other"), {.scriptFiles = true}) {}
    bool upToDate() const { return sync->status().kind == Kind::upToDate; }
    QString shown() const { return CloudSyncSection::statusText(sync->status()); }
    bool refresh() {
        sync->refresh();
        settle();
        return upToDate();
    }
};

// Every status the settings section shows from now on.
QStringList& recordShown(const SyncedLibrary& computer, QStringList& shown) {
    QObject::connect(computer.sync.get(), &CloudSync::statusChanged, computer.sync.get(),
                     [&computer, &shown] { shown.append(CloudSyncSection::statusText(computer.sync->status())); });
    return shown;
}

const QString kNotKept = QStringLiteral("Sync failed: The sync server took scripts without keeping them; Cadenzo sends them again.");
const QString kWaiting = QStringLiteral("Changes made here wait to be sent…");
const QString kUnavailable = QStringLiteral("Sync failed: The sync server is not available right now.");
const QString kUnreadable = QStringLiteral("Sync failed: A script file on the sync server cannot be read.");
const QString kUnmarked = QStringLiteral("Sync failed: The sync server does not mark changed files, so Cadenzo cannot sync through it.");

QString recordPath(const Script& script) {
    return QLatin1String(MisbehavingDavServer::kZonePath) + nameOf(script) + QStringLiteral(".json");
}

// The scripts the server holds, by id.
QMap<QUuid, Script> scriptsOf(const MisbehavingDavServer& server) {
    QMap<QUuid, Script> scripts;
    for (const auto& [name, file] : server.records) {
        const QJsonValue payload = QJsonDocument::fromJson(file.body).object().value(QStringLiteral("payload"));
        if (const std::optional<Script> script = ScriptPayload::decode(QJsonDocument(payload.toObject()).toJson()))
            scripts.insert(script->id, *script);
    }
    return scripts;
}

QList<Script> withBody(const QList<Script>& scripts, const QString& body) {
    QList<Script> found;
    for (const Script& script : scripts)
        if (script.body == body) found.append(script);
    return found;
}

// The title of a conflicted copy made in `language` of a text of the script titled `title`,
// dated `date`.
QString conflictedCopyTitle(const QString& language, const QString& title, const QDateTime& date) {
    const QString when = QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return language == QLatin1String("he") ? QStringLiteral("%1 (עותק מתנגש %2)").arg(title, when)
                                           : QStringLiteral("%1 (conflicted copy %2)").arg(title, when);
}

bool saidUpToDate(const QStringList& shown) {
    return !shown.filter(QRegularExpression(QStringLiteral("^Up to date"))).isEmpty();
}

}  // namespace

// Each misbehaviour ends its request in a failure that says what happened, never in a record
// or a listing made of what did arrive.
TEST(HostileServer, eachMisbehaviourIsAFailureOfItsRequest) {
    const Script script = makeScript(QStringLiteral("x"), kDay);
    struct Case {
        Fault fault;
        bool fetch;  // fetch the record, else list the zone
        int code;
        const char* text;
    };
    const Case cases[] = {
        {Fault::cutBody, true, SyncCode::networkFailure, "The sync server's answer broke off before its end."},
        // Chunked, so without a length to compare: the connection closed before the last chunk
        // (which Qt does not always report).
        {Fault::cutChunked, true, SyncCode::networkFailure, "The sync server's answer broke off before its end."},
        // Chunked and ended as if whole: the record file or listing stops before its end.
        {Fault::endedEarly, true, SyncCode::networkFailure, "The sync server's answer broke off before its end."},
        {Fault::endedEarly, false, SyncCode::networkFailure, "The sync server's answer broke off before its end."},
        {Fault::trickle, false, SyncCode::networkFailure, "The sync server did not answer in time."},
        {Fault::stallAfterHeaders, false, SyncCode::networkFailure, "The sync server did not answer in time."},
        {Fault::stallAfterHeaders, true, SyncCode::networkFailure, "The sync server did not answer in time."},
        {Fault::entityExpansion, false, SyncCode::serverRejectedRequest, "The sync server refused the request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.fault) << (c.fetch ? " fetch" : " list"));
        Client client;
        client.server.put(nameOf(script), recordFile(script));
        client.server.fault = c.fault;
        const bool waits = c.fault == Fault::trickle || c.fault == Fault::stallAfterHeaders;
        // What the request ended with: none while it runs on, else its failure or "ok".
        std::optional<std::optional<SyncError>> ended;
        if (c.fetch) {
            if (const auto fetched = client.finish(client.backend->fetchRecord(nameOf(script)), waits))
                ended.emplace(fetched->ok() ? std::nullopt : std::optional<SyncError>(fetched->error()));
        } else {
            if (const auto listed = client.finish(client.backend->listZone(), waits))
                ended.emplace(listed->ok() ? std::nullopt : std::optional<SyncError>(listed->error()));
        }
        if (!ended || !*ended) {
            ADD_FAILURE() << (ended ? "a record or a listing was made of a broken answer" : "the request never ended");
            continue;
        }
        const std::optional<SyncError>& failure = *ended;
        EXPECT_EQ(failure->code, c.code) << failure->description.toStdString();
        EXPECT_EQ(failure->localizedDescription, QString::fromUtf8(c.text));
    }

    // A server that is not there at all could not be reached.
    Client gone;
    gone.server.close();
    const SyncResult<QList<SyncZoneEntry>> listed = QCoro::waitFor(gone.backend->listZone());
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().localizedDescription, QStringLiteral("The sync server could not be reached."));
}

// A chunked answer cut inside a chunk, which Qt at times hands over as if whole: whichever way
// it comes, it is a failure, never a record made of what came.
TEST(HostileServer, aChunkedAnswerCutInsideAChunkIsNoRecord) {
    const Script script = makeScript(QStringLiteral("x"), kDay);
    Client client;
    client.server.put(nameOf(script), recordFile(script));
    client.server.fault = Fault::cutInChunk;
    const std::optional<SyncResult<SyncRecord>> fetched = client.finish(client.backend->fetchRecord(nameOf(script)), false);
    ASSERT_TRUE(fetched.has_value());
    EXPECT_FALSE(fetched->ok());
}

// Only the members of the configured folder on the configured host are records of the zone.
TEST(HostileServer, aListingEntryAtAnotherHostIsNoRecord) {
    Client client;
    const Script script = makeScript(QStringLiteral("x"), kDay);
    client.server.put(nameOf(script), recordFile(script));
    client.server.fault = Fault::foreignHref;
    client.server.foreignName = ScriptCoding::canonicalId(QUuid::createUuid());
    const SyncResult<QList<SyncZoneEntry>> listed = QCoro::waitFor(client.backend->listZone());
    ASSERT_TRUE(listed.ok()) << listed.error().description.toStdString();
    EXPECT_EQ(listed.value(), (QList<SyncZoneEntry>{{nameOf(script), client.server.records.at(nameOf(script)).tag}}));
}

// Another computer changed a script; its download here breaks off half way. Nothing counts as
// fetched, so the next refresh asks again and brings the other computer's text.
TEST(HostileServer, aDownloadCutOffMidBodyIsFetchedAgainAndTheOtherEditArrives) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script});
    ASSERT_TRUE(computer.turnOn()) << computer.sync->status().text.toStdString();
    const QByteArray tagBefore = computer.sync->systemFields().value(nameOf(script));
    ASSERT_FALSE(tagBefore.isEmpty());

    Script other = script;
    other.body = QStringLiteral("the other computer's edit");
    other.updatedAt = kDay.addSecs(60);
    computer.server.put(nameOf(script), recordFile(other));
    computer.server.fault = Fault::cutBody;
    computer.lines.clear();
    EXPECT_FALSE(computer.refresh());
    EXPECT_EQ(computer.sync->status().text, QStringLiteral("The sync server's answer broke off before its end."));
    EXPECT_TRUE(computer.lines.filter(QStringLiteral("fetched")).isEmpty()) << computer.lines.join(u'\n').toStdString();
    EXPECT_TRUE(computer.lines.contains(QRegularExpression(QStringLiteral("^refresh failed: GET .*broke off")))) << computer.lines.join(u'\n').toStdString();
    EXPECT_EQ(computer.sync->systemFields().value(nameOf(script)), tagBefore) << "the tag of a copy never read";
    EXPECT_EQ(computer.script(script.id), script);

    computer.server.fault = Fault::none;
    EXPECT_TRUE(computer.refresh());
    EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, other.body);

    // An edit made now is made on the other computer's text and replaces it on the server.
    computer.library->updateBody(script.id, QStringLiteral("edited after the other computer"));
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    computer.settle();
    EXPECT_EQ(computer.onServer(script).value_or(Script{}).body, QStringLiteral("edited after the other computer"));
}

// A script made here and not sent yet, whose name the server lists without having it (its
// download answers 404) or lists at another host's address: it is no deletion, and the script
// stays and goes out.
TEST(HostileServer, aListedNameThatCannotBeFetchedDeletesNothingHere) {
    for (const Fault fault : {Fault::notFoundOnGet, Fault::foreignHref}) {
        SCOPED_TRACE(int(fault));
        Computer computer;
        ASSERT_TRUE(computer.turnOn());
        const Script mine = makeScript(QStringLiteral("mine"), kDay);
        computer.library->add(mine);  // its save is pending
        if (fault == Fault::notFoundOnGet) computer.server.put(nameOf(mine), recordFile(makeScript(QStringLiteral("other"), kDay)));
        computer.server.foreignName = nameOf(mine);
        computer.server.fault = fault;
        computer.refresh();
        EXPECT_EQ(computer.script(mine.id), mine);
        if (fault == Fault::foreignHref) {
            EXPECT_EQ(computer.onServer(mine), mine);
        }
    }
}

// A server that sends one byte every little while never finishes its answer: the request's
// deadline ends it, and the status says the server did not answer in time.
TEST(HostileServer, aTricklingServerIsReportedAsNotAnsweringInTime) {
    Computer computer;
    computer.server.fault = Fault::trickle;
    computer.sync->setEnabled(true);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return computer.server.bytesTrickled >= 3; }, SyncedLibrary::kWaitMs));
    EXPECT_EQ(computer.sync->status().kind, Kind::checking);
    computer.clock->advance(WebDavBackend::kRequestDeadlineSeconds);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return computer.idle(); }, SyncedLibrary::kWaitMs));
    EXPECT_EQ(computer.sync->status(), CloudSync::Status::failed(QStringLiteral("The sync server did not answer in time.")));
    EXPECT_TRUE(computer.lines.contains(QRegularExpression(QStringLiteral("^account status failed: PROPFIND .*in time"))))
        << computer.lines.join(u'\n').toStdString();
    computer.backend->cancelAll();
}

// The server answers every PUT as stored (201 with a new ETag, 204 for a replacement) and
// stores nothing. Sync takes a script as on the server only once a listing shows it there, so
// no listing without it deletes it here: each goes again as a new record and the status says
// the server did not keep it. Once the server keeps what it is sent, they are all there and
// the status says up to date.
TEST(HostileServer, aServerThatAnswersStoredAndKeepsNothingDeletesNothingHere) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay),
                                makeScript(QStringLiteral("c"), kDay)};
    Computer computer(scripts, {.scriptFiles = true});
    const QString notKept = QStringLiteral("Sync failed: The sync server took scripts without keeping them; Cadenzo sends them again.");
    computer.server.fault = Fault::putDiscarded;
    EXPECT_FALSE(computer.turnOn());
    EXPECT_EQ(computer.shown(), notKept);  // the listing after the saves lacks them
    computer.refresh();
    computer.stepUntil([] { return false; }, 90);  // every try for a while
    EXPECT_TRUE(computer.server.records.empty());
    EXPECT_GE(computer.server.requests.filter(QStringLiteral("PUT ")).size(), 4 * scripts.size());
    for (const Script& script : scripts) {
        EXPECT_EQ(computer.script(script.id), script);
        EXPECT_FALSE(computer.scriptFile(script).isEmpty());
    }
    EXPECT_EQ(computer.shown(), notKept);
    EXPECT_TRUE(computer.lines.filter(QRegularExpression(QStringLiteral("^fetched \\d+ changed, [1-9]"))).isEmpty())
        << computer.lines.join(u'\n').toStdString();
    EXPECT_TRUE(computer.removedFiles().isEmpty());

    computer.server.fault = Fault::none;
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
        << computer.shown().toStdString();
    for (const Script& script : scripts) {
        EXPECT_EQ(computer.onServer(script), script);
        EXPECT_EQ(computer.script(script.id), script);
    }
    EXPECT_TRUE(computer.removedFiles().isEmpty());
}

// One listing names none of the scripts (the server's storage not mounted for a moment, a proxy
// answering an empty folder): nothing is removed on its word, and the status says sync waits to
// confirm. A second listing after the pause decides: the scripts back, nothing goes; still
// gone, they go, each set aside in the Sync folder's Removed.
TEST(HostileServer, aListingThatLacksManyScriptsRemovesNothingUntilASecondOneAfterAPause) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay),
                                makeScript(QStringLiteral("c"), kDay), makeScript(QStringLiteral("d"), kDay)};
    Computer computer(scripts, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    const QString waiting = QStringLiteral("Scripts are missing from the server. Cadenzo keeps them here and looks again in a minute "
                                           "before it removes any.");

    computer.server.fault = Fault::emptyListing;
    EXPECT_FALSE(computer.refresh());
    EXPECT_EQ(computer.shown(), waiting);
    // Asked again before the pause is over (Sync Now, the window coming to the front): the same.
    computer.clock->advance(CloudSync::kDeletionConfirmSeconds - 10);
    computer.settle();
    EXPECT_FALSE(computer.refresh());
    EXPECT_EQ(computer.shown(), waiting);
    EXPECT_EQ(computer.library->scripts().size(), 4);

    // The storage is back when the pause ends: nothing is removed.
    computer.server.fault = Fault::none;
    const int listings = int(computer.server.requests.filter(QStringLiteral("PROPFIND /dav/cadenzo/Library/")).size());
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, 15)) << computer.shown().toStdString();
    EXPECT_GT(computer.server.requests.filter(QStringLiteral("PROPFIND /dav/cadenzo/Library/")).size(), listings);
    EXPECT_EQ(computer.library->scripts().size(), 4);
    for (const Script& script : scripts) EXPECT_EQ(computer.script(script.id), script);
    EXPECT_TRUE(computer.removedFiles().isEmpty());

    // This time they are gone for good (deleted on another computer): the first listing holds
    // them back, the one after the pause removes them, into Removed.
    QMap<QString, QByteArray> files;
    for (const Script& script : scripts) files.insert(nameOf(script), computer.scriptFile(script));
    computer.server.records.clear();
    EXPECT_FALSE(computer.refresh());
    EXPECT_EQ(computer.shown(), waiting);
    EXPECT_EQ(computer.library->scripts().size(), 4);
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kDeletionConfirmSeconds) + 5))
        << computer.shown().toStdString();
    EXPECT_TRUE(computer.library->scripts().isEmpty());
    QStringList expected;
    for (const Script& script : scripts) expected.append(QStringLiteral("2026-01-15/") + nameOf(script) + QStringLiteral(".json"));
    expected.sort();
    EXPECT_EQ(computer.removedFiles(), expected);
    for (const Script& script : scripts) EXPECT_TRUE(computer.scriptFile(script).isEmpty());
}

// A script another computer deleted goes here too, but its file is first moved, unchanged, to
// Sync/Removed/<day>, where it stays for 30 days. A script the user deletes here is not kept.
TEST(HostileServer, aScriptSyncRemovesIsSetAsideUnchangedForThirtyDays) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay),
                                makeScript(QStringLiteral("c"), kDay), makeScript(QStringLiteral("d"), kDay)};
    Computer computer(scripts, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    const Script& gone = scripts[1];
    const QByteArray file = computer.scriptFile(gone);
    ASSERT_FALSE(file.isEmpty());

    computer.server.records.erase(nameOf(gone));  // deleted on another computer
    EXPECT_TRUE(computer.refresh()) << computer.shown().toStdString();
    EXPECT_FALSE(computer.script(gone.id).has_value());
    EXPECT_TRUE(computer.scriptFile(gone).isEmpty());
    const QString setAside = QStringLiteral("2026-01-15/") + nameOf(gone) + QStringLiteral(".json");
    ASSERT_EQ(computer.removedFiles(), QStringList{setAside});
    QFile aside(computer.syncFolder() + QStringLiteral("/Removed/") + setAside);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), file);

    // Deleted by the user here: gone from the server, not set aside.
    computer.library->deleteScript(scripts[2].id);
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    computer.settle();
    EXPECT_EQ(computer.server.records.count(nameOf(scripts[2])), 0u);
    EXPECT_EQ(computer.removedFiles(), QStringList{setAside});

    // Where nothing can be set aside, nothing is removed.
    const Script& kept = scripts[3];
    const QString dayFolder = computer.syncFolder() + QStringLiteral("/Removed/2026-01-15");
    QFile::rename(dayFolder, dayFolder + QStringLiteral(".moved"));
    {
        QFile blocker(dayFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the day's folder belongs
    }
    computer.server.records.erase(nameOf(kept));
    computer.refresh();
    EXPECT_EQ(computer.script(kept.id), kept);
    EXPECT_FALSE(computer.scriptFile(kept).isEmpty());
    EXPECT_TRUE(computer.lines.contains(QRegularExpression(QStringLiteral("^kept %1 here, as it could not be set aside: .*").arg(nameOf(kept)))))
        << computer.lines.join(u'\n').toStdString();
    QFile::remove(dayFolder);
    QFile::rename(dayFolder + QStringLiteral(".moved"), dayFolder);

    // Still there 30 days on; gone after that.
    computer.sync->setEnabled(false);
    computer.clock->advance(30 * 86400.0);
    EXPECT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    EXPECT_EQ(computer.removedFiles(), QStringList{setAside});
    computer.sync->setEnabled(false);
    computer.clock->advance(86400.0);
    EXPECT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    EXPECT_TRUE(computer.removedFiles().isEmpty());
}

// The server refuses writes for 20 s (no room, not allowed): an edit, or a deletion made here,
// stays pending and is tried again less and less often; the status shows the refusal the whole
// time, never "Up to date", also through a refresh the user asks for; once the server takes
// writes again, the change is on it well within 40 s and the status says up to date.
TEST(HostileServer, aChangeTheServerRefusesStaysPendingAndShownUntilItIsOnTheServer) {
    const struct {
        int status;
        bool deletion;
        const char* shown;
    } cases[] = {
        {507, false, "Sync failed: The sync server has no room left."},
        {403, false, "Sync failed: The server does not let this account write to the folder."},
        {403, true, "Sync failed: The server does not let this account write to the folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << (c.deletion ? " deletion" : " edit"));
        const Script script = makeScript(QStringLiteral("talk"), kDay);
        Computer computer({script}, {.scriptFiles = true});
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        computer.server.fault = Fault::refuseWrites;
        computer.server.refuseStatus = c.status;
        computer.server.requests.clear();
        QStringList shown;  // every status the section shows from here on
        QObject::connect(computer.sync.get(), &CloudSync::statusChanged, computer.sync.get(),
                         [&] { shown.append(computer.shown()); });
        if (c.deletion) computer.library->deleteScript(script.id);
        else computer.library->updateBody(script.id, QStringLiteral("edited while the server refuses"));
        for (int second = 1; second <= 20; ++second) {
            computer.clock->advance(1);
            computer.settle();
            if (second == 8) computer.refresh();  // the window comes to the front
        }
        EXPECT_EQ(computer.shown(), QString::fromUtf8(c.shown));
        shown.removeDuplicates();
        EXPECT_EQ(shown, (QStringList{kWaiting, QStringLiteral("Syncing…"), QString::fromUtf8(c.shown)}));
        const qsizetype tries = computer.server.requests.filter(QRegularExpression(QStringLiteral("^(PUT|DELETE) "))).size();
        EXPECT_GE(tries, 3);
        EXPECT_LE(tries, 6) << "tried again more often than the pause allows";

        computer.server.fault = Fault::none;
        EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, 40)) << computer.shown().toStdString();
        if (c.deletion) {
            EXPECT_EQ(computer.server.records.count(nameOf(script)), 0u);
            EXPECT_TRUE(computer.removedFiles().isEmpty());
        } else {
            EXPECT_EQ(computer.onServer(script).value_or(Script{}).body, QStringLiteral("edited while the server refuses"));
            EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, QStringLiteral("edited while the server refuses"));
        }
    }
}

// The server lists a name this computer never knew and has no save of (here the practice
// script that stays on it), and answers 404 to its download: nothing is deleted.
TEST(HostileServer, aListedNameNeverKnownHereThatCannotBeFetchedDeletesNothing) {
    const Script practice = makeScript(QStringLiteral("practice"), kDay);
    const QList<Script> scripts{practice, makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay)};
    Computer computer(scripts, {.scriptFiles = true, .keepsHere = [&](const Script& script) { return script.id == practice.id; }});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    ASSERT_EQ(computer.server.records.size(), 2u);
    ASSERT_FALSE(computer.sync->engine()->hasPendingSave(nameOf(practice)));

    computer.server.put(nameOf(practice), recordFile(makeScript(QStringLiteral("not this one"), kDay)));
    computer.server.fault = Fault::notFoundOnGet;
    computer.refresh();
    computer.clock->advance(120);
    computer.settle();
    EXPECT_EQ(computer.script(practice.id), practice);
    EXPECT_FALSE(computer.scriptFile(practice).isEmpty());
    EXPECT_EQ(computer.library->scripts().size(), 3);
    EXPECT_TRUE(computer.removedFiles().isEmpty());
    EXPECT_TRUE(computer.lines.filter(QStringLiteral("did not know")).isEmpty()) << "the practice script stays here";
}

// Another computer writes a script just as this one sends its edit of it; the server's copy
// then cannot be read for a while (403, a file that is no record, a file larger than sync
// reads). The conflict cannot be decided, so the edit made here stays pending; once that copy
// can be read, the rule decides and the later edit, made here, wins on the server too.
TEST(HostileServer, anEditWhoseConflictCopyCannotBeReadStaysPending) {
    enum class Unreadable { forbidden, noRecord, tooLarge };
    for (const Unreadable unreadable : {Unreadable::forbidden, Unreadable::noRecord, Unreadable::tooLarge}) {
        SCOPED_TRACE(int(unreadable));
        const Script script = makeScript(QStringLiteral("talk"), kDay);
        Computer computer({script}, {.scriptFiles = true});
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        Script other = script;
        other.body = QStringLiteral("the other computer's earlier edit");
        other.updatedAt = kDay.addSecs(1);
        QByteArray otherFile = recordFile(other);
        if (unreadable == Unreadable::noRecord) otherFile = "this is no record";
        if (unreadable == Unreadable::tooLarge) otherFile = "{\"pad\":\"" + QByteArray(WebDavProtocol::kMaxRecordBytes, 'x') + "\"}";
        bool written = false;
        computer.server.beforeAnswer = [&](const QByteArray& verb, const QString&) {
            if (verb != "PUT" || std::exchange(written, true)) return;
            computer.server.put(nameOf(script), otherFile);
            if (unreadable == Unreadable::forbidden) computer.server.fault = Fault::forbiddenOnGet;
        };
        computer.library->updateBody(script.id, QStringLiteral("edited here"));
        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        computer.settle();
        ASSERT_TRUE(written);
        EXPECT_EQ(computer.sync->status().kind, Kind::failed);
        EXPECT_TRUE(computer.sync->engine()->hasPendingSave(nameOf(script)));
        // Still so after a few more tries.
        computer.clock->advance(30);
        computer.settle();
        EXPECT_TRUE(computer.sync->engine()->hasPendingSave(nameOf(script)));
        EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, QStringLiteral("edited here"));

        // The other computer's copy can be read now.
        computer.server.fault = Fault::none;
        computer.server.put(nameOf(script), recordFile(other));
        EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
            << computer.shown().toStdString();
        EXPECT_EQ(computer.onServer(script).value_or(Script{}).body, QStringLiteral("edited here"));
        EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, QStringLiteral("edited here"));
    }
}

// The server answers every PUT as stored and keeps nothing, and whatever is asked right after
// the PUTs is answered 503 (later answers are honest). What was sent is not seen on the server,
// so the status never says up to date: first the failure, then, with the next try a few
// seconds later, that the server did not keep the scripts; once it keeps them, up to date.
TEST(HostileServer, aSaveTheServerCannotBeAskedForAfterwardsIsNeverUpToDate) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay),
                                makeScript(QStringLiteral("c"), kDay)};
    Computer computer(scripts, {.scriptFiles = true});
    QStringList shown;
    recordShown(computer, shown);
    computer.server.fault = Fault::putDiscarded;
    bool afterPut = false, unavailable = true;
    computer.server.answerWith = [&](const QByteArray& verb, const QString&) {
        if (verb == "PUT") afterPut = true;
        return verb != "PUT" && afterPut && unavailable ? 503 : 0;
    };
    EXPECT_FALSE(computer.turnOn());
    EXPECT_EQ(computer.shown(), kUnreadable) << "each file asked for answered an error of its own";
    EXPECT_EQ(computer.server.requests.filter(QStringLiteral("PUT ")).size(), scripts.size());

    unavailable = false;
    EXPECT_TRUE(computer.stepUntil([&] { return computer.shown() == kNotKept; }, 10)) << computer.shown().toStdString();
    EXPECT_FALSE(saidUpToDate(shown)) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(computer.server.records.empty());
    for (const Script& script : scripts) EXPECT_EQ(computer.script(script.id), script);

    computer.server.fault = Fault::none;
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
        << computer.shown().toStdString();
    for (const Script& script : scripts) EXPECT_EQ(computer.onServer(script), script);
    EXPECT_TRUE(computer.removedFiles().isEmpty());
}

// A script another computer deleted is set aside here; the user puts its file back into the
// library while Cadenzo is closed, as the README says. At the next start it goes up again and
// the other computer gets it back. The same for one that could not be set aside and stayed.
TEST(HostileServer, aScriptPutBackIntoTheLibraryGoesUpAgainAndReachesTheOtherComputer) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay),
                                makeScript(QStringLiteral("c"), kDay), makeScript(QStringLiteral("d"), kDay)};
    const Script& back = scripts[1];
    Computer computer(scripts, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    OtherComputer other(computer);
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    ASSERT_EQ(other.script(back.id), back);

    const auto deleteThere = [&] {
        other.library->deleteScript(back.id);
        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        other.settle();
        return computer.server.records.count(nameOf(back)) == 0;
    };
    ASSERT_TRUE(deleteThere());
    EXPECT_TRUE(computer.refresh()) << computer.shown().toStdString();
    ASSERT_FALSE(computer.script(back.id).has_value());
    const QStringList setAside = computer.removedFiles();
    ASSERT_EQ(setAside.size(), 1);

    computer.relaunch([&] {
        QFile::rename(computer.syncFolder() + QStringLiteral("/Removed/") + setAside[0],
                      computer.scriptsFolder() + QLatin1Char('/') + nameOf(back) + QStringLiteral(".json"));
    });
    computer.settle();
    EXPECT_EQ(computer.script(back.id), back);
    EXPECT_EQ(computer.onServer(back), back);
    EXPECT_TRUE(computer.upToDate()) << computer.shown().toStdString();
    EXPECT_TRUE(other.refresh()) << other.shown().toStdString();
    EXPECT_EQ(other.script(back.id), back);

    // Deleted on the other computer again, where this one cannot set it aside: it stays here,
    // and so it goes up again too.
    ASSERT_TRUE(deleteThere());
    const QString removed = computer.syncFolder() + QStringLiteral("/Removed");
    QDir(removed).removeRecursively();
    {
        QFile blocker(removed);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder belongs
    }
    EXPECT_TRUE(computer.refresh()) << computer.shown().toStdString();
    EXPECT_EQ(computer.script(back.id), back);
    EXPECT_EQ(computer.onServer(back), back);
    EXPECT_TRUE(other.refresh()) << other.shown().toStdString();
    EXPECT_EQ(other.script(back.id), back);
    QFile::remove(removed);
}

// The listing leaves out records the server still serves (a listing limit, a caching proxy):
// a script goes here only when its record itself answers that it is not there (404 or 410,
// here for records another computer deleted); any other answer keeps it, and it is asked for
// again at the next refresh. One another computer changed arrives as it is served.
TEST(HostileServer, aScriptTheListingLeavesOutGoesOnlyWhenItsRecordSaysItIsGone) {
    struct Case {
        int answer;  // to a GET of a left-out record; 0: it is served
        bool removed;
        const char* shown;  // how the status begins
        bool changedThere = false;  // another computer changed the left-out records
    };
    const Case cases[] = {
        {0, false, "Up to date"},
        {0, false, "Up to date", true},
        {503, false, "Sync failed: A script file on the sync server cannot be read."},
        {403, false, "Sync failed: The server does not let this account read a script file in the folder."},
        {404, true, "Up to date"},
        {410, true, "Up to date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << (c.changedThere ? ", changed there" : ""));
        QList<Script> scripts;
        for (int i = 0; i < 10; ++i) scripts.append(makeScript(QStringLiteral("s%1").arg(i), kDay));
        Computer computer(scripts, {.scriptFiles = true});
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        // One listing leaves out 4 of the 10, and the later ones keep leaving out the first.
        QSet<QString> leftOut;
        for (int i = 0; i < 4; ++i) leftOut.insert(nameOf(scripts[i]));
        computer.server.leftOutOfListing = leftOut;
        if (c.removed)
            for (const QString& name : std::as_const(leftOut)) computer.server.records.erase(name);
        if (c.changedThere) {
            for (int i = 0; i < 4; ++i) {
                scripts[i].body = QStringLiteral("changed there");
                scripts[i].updatedAt = kDay.addSecs(60);
                computer.server.put(nameOf(scripts[i]), recordFile(scripts[i]));
            }
        }
        computer.server.answerWith = [&](const QByteArray& verb, const QString& path) {
            for (const QString& name : std::as_const(computer.server.leftOutOfListing))
                if (verb == "GET" && path.endsWith(name + QStringLiteral(".json"))) return c.answer;
            return 0;
        };
        computer.refresh();
        EXPECT_TRUE(computer.shown().startsWith(QString::fromUtf8(c.shown))) << computer.shown().toStdString();
        computer.server.leftOutOfListing = {nameOf(scripts[0])};
        computer.stepUntil([] { return false; }, int(CloudSync::kRefreshIntervalSeconds) * 2);
        EXPECT_EQ(computer.library->scripts().size(), c.removed ? 6 : 10);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(computer.script(scripts[i].id).has_value(), !c.removed);
            EXPECT_EQ(computer.scriptFile(scripts[i]).isEmpty(), c.removed);
            if (!c.removed) {
                EXPECT_EQ(computer.script(scripts[i].id), scripts[i]);
            }
        }
        EXPECT_EQ(computer.removedFiles().size(), c.removed ? 4 : 0);
        EXPECT_EQ(computer.server.records.size(), c.removed ? 6u : 10u) << "nothing is deleted on the server";
    }
}

// A record that cannot be read, though its answer is complete, is reported as that (not as an
// answer that broke off), and the changes made here go out all the same. The server keeps
// only the first 100 bytes of each PUT: the computer that writes is not up to date, as what
// it reads back is not what it sent; the other computer's own edit still leaves. Once the
// server keeps what it is sent, both are up to date and every record reads whole.
TEST(HostileServer, aRecordThatCannotBeReadStopsNoChangeMadeHere) {
    const QString unreadable = QStringLiteral("Sync failed: A script file on the sync server cannot be read.");
    const QString brokeOff = QStringLiteral("Sync failed: The sync server's answer broke off before its end.");
    const Script mine = makeScript(QStringLiteral("mine"), kDay), theirs = makeScript(QStringLiteral("theirs"), kDay);
    Computer computer({mine}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    OtherComputer other(computer, {theirs});
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    QStringList shown, shownThere;
    recordShown(computer, shown);
    recordShown(other, shownThere);
    const auto puts = [&](const Script& script) {
        return computer.server.requests.filter(QStringLiteral("PUT ") + QLatin1String(MisbehavingDavServer::kZonePath) + nameOf(script)).size();
    };

    computer.server.fault = Fault::truncatePut;
    computer.library->updateBody(mine.id, QStringLiteral("edited here"));
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    computer.settle();
    EXPECT_EQ(computer.shown(), kNotKept);
    other.library->updateBody(theirs.id, QStringLiteral("edited there"));
    const qsizetype theirPuts = puts(theirs);
    other.refresh();
    EXPECT_EQ(other.shown(), unreadable);
    EXPECT_GT(puts(theirs), theirPuts) << "the edit made there did not leave";
    computer.stepUntil([] { return false; }, 60, {&other});
    EXPECT_FALSE(saidUpToDate(shown)) << shown.join(u'\n').toStdString();
    EXPECT_FALSE(shownThere.contains(brokeOff)) << shownThere.join(u'\n').toStdString();

    computer.server.fault = Fault::none;
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate() && other.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5,
                                   {&other}))
        << computer.shown().toStdString() << " / " << other.shown().toStdString();
    EXPECT_TRUE(other.refresh()) << other.shown().toStdString();
    EXPECT_TRUE(computer.refresh()) << computer.shown().toStdString();
    for (const Script& script : {mine, theirs}) {
        const std::optional<Script> stored = computer.onServer(script);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(computer.script(script.id), stored);
        EXPECT_EQ(other.script(script.id), stored);
    }
    EXPECT_EQ(computer.script(mine.id).value_or(Script{}).body, QStringLiteral("edited here"));
    EXPECT_EQ(computer.script(theirs.id).value_or(Script{}).body, QStringLiteral("edited there"));

    // A dozen record files that are no records at all: a refresh says so, and sends the edit
    // made here all the same.
    for (int i = 0; i < 12; ++i) computer.server.put(ScriptCoding::canonicalId(QUuid::createUuid()), "{\"recordType\":\"Script\",");
    shownThere.clear();
    other.library->updateBody(theirs.id, QStringLiteral("edited there again"));
    other.refresh();
    EXPECT_EQ(other.shown(), unreadable);
    EXPECT_FALSE(shownThere.contains(brokeOff)) << shownThere.join(u'\n').toStdString();
    EXPECT_EQ(computer.onServer(theirs).value_or(Script{}).body, QStringLiteral("edited there again"));
}

// A save the server answered and a read of the record after it that shows another copy. The
// copy's content says whose it is, never its date, nor its tag where the content is at hand:
// the other computer's clock runs 10 minutes ahead, so the copy this computer had before its
// edit is dated after the edit. A copy this computer had (the server kept it in place of the
// save, under the old tag, the answer's tag, a tag of its own, after an answer without a tag, or
// a cache showed it for a while) means the save was not kept: it goes again until it is there. A
// copy written in between by someone else is a conflict, also when the server gives it the tag
// of this computer's save (its tags are the file's size and its time in whole seconds, and the
// two texts have one length): the later edit wins (a tie goes to the server's copy), and the
// text that loses stays in the library as a conflicted copy, which the log names and which goes
// up. The other computer then takes what the server holds, whatever its date.
TEST(HostileServer, aCopyReadBackInPlaceOfASaveIsJudgedByItsContentNotItsDate) {
    enum class Between { nothing, earlier, same, later };
    using Tags = MisbehavingDavServer::Tags;
    struct Case {
        const char* name;
        Fault fault;
        bool answerTag;     // a PUT's answer names the new tag
        Tags tags;
        Between written;
        const char* writtenText;
        const char* endsWith;  // the text on both computers and the server once the server behaves
        const char* kept;      // the text kept as a conflicted copy ("" none)
    };
    const Case cases[] = {
        {"old copy kept under its old tag", Fault::putDiscarded, true, Tags::counter, Between::nothing, "", "edited here", ""},
        {"old copy kept under the answer's tag", Fault::putRetagged, true, Tags::counter, Between::nothing, "", "edited here", ""},
        {"old copy kept under a third tag", Fault::putRetaggedAnew, true, Tags::counter, Between::nothing, "", "edited here", ""},
        {"old copy kept, the answer without a tag", Fault::putDiscarded, false, Tags::counter, Between::nothing, "", "edited here", ""},
        {"old copy read from a stale cache", Fault::staleRead, true, Tags::counter, Between::nothing, "", "edited here", ""},
        {"another copy written in between, dated before the edit", Fault::none, true, Tags::counter, Between::earlier, "written there",
         "edited here", "written there"},
        {"another copy written in between, dated as the edit", Fault::none, true, Tags::counter, Between::same, "written there",
         "written there", "edited here"},
        {"another copy written in between, dated after the edit", Fault::none, true, Tags::counter, Between::later, "written there",
         "written there", "edited here"},
        {"another copy under the save's own tag, dated before the edit", Fault::none, true, Tags::sizeAndSeconds, Between::earlier,
         "edited away", "edited here", "edited away"},
        {"another copy under the save's own tag, dated after the edit", Fault::none, true, Tags::sizeAndSeconds, Between::later,
         "edited away", "edited away", "edited here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Script script = makeScript(QStringLiteral("talk"), kDay);
        Computer computer({script}, {.scriptFiles = true});
        computer.server.tags = c.tags;
        computer.server.now = [&computer] { return computer.clock->now(); };
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        OtherComputer ahead(computer, {}, 600);
        ASSERT_TRUE(ahead.refresh()) << ahead.shown().toStdString();
        // The other computer wrote the script last, on its clock.
        ahead.library->updateBody(script.id, QStringLiteral("written ahead"));
        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        ahead.settle();
        ASSERT_TRUE(computer.refresh()) << computer.shown().toStdString();
        ASSERT_EQ(computer.script(script.id).value_or(Script{}).body, QStringLiteral("written ahead"));
        const std::optional<Script> before = computer.onServer(script);

        // At each "Up to date": whether the server held what the library holds.
        QList<bool> inStepWhenUpToDate;
        QObject::connect(computer.sync.get(), &CloudSync::statusChanged, computer.sync.get(), [&] {
            if (computer.upToDate()) inStepWhenUpToDate.append(computer.onServer(script) == computer.script(script.id));
        });
        QStringList shown;
        recordShown(computer, shown);
        computer.lines.clear();
        computer.server.fault = c.fault;
        computer.server.putAnswersTag = c.answerTag;
        computer.server.requests.clear();
        bool saved = false, written = false;
        computer.server.beforeAnswer = [&](const QByteArray& verb, const QString&) {
            saved = saved || verb == "PUT";
            if (c.written == Between::nothing || verb != "GET" || !saved || std::exchange(written, true)) return;
            Script there = script;
            there.body = QString::fromUtf8(c.writtenText);
            const int laterBySeconds[] = {0, -60, 0, 60};
            there.updatedAt = computer.script(script.id).value_or(Script{}).updatedAt.addSecs(laterBySeconds[int(c.written)]);
            computer.server.put(nameOf(script), recordFile(there));
        };
        computer.library->updateBody(script.id, QStringLiteral("edited here"));
        ASSERT_LT(computer.script(script.id)->updatedAt, before.value_or(Script{}).updatedAt) << "dated before the copy it replaces";
        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        computer.settle();
        if (c.fault != Fault::none) {
            EXPECT_EQ(computer.shown(), kNotKept);
            computer.stepUntil([] { return false; }, 30);  // tried again meanwhile
            EXPECT_EQ(computer.shown(), kNotKept);
            EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, QStringLiteral("edited here"));
            if (c.fault != Fault::staleRead) {
                EXPECT_EQ(computer.onServer(script), before) << "the server kept its old copy";
            }
            EXPECT_GE(computer.server.requests.filter(QStringLiteral("PUT ")).size(), 3);
            computer.server.fault = Fault::none;
        } else {
            EXPECT_FALSE(shown.contains(kNotKept)) << "the server kept what it was sent";
        }
        EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
            << computer.shown().toStdString();
        const QString endsWith = QString::fromUtf8(c.endsWith);
        EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, endsWith);
        EXPECT_EQ(computer.onServer(script).value_or(Script{}).body, endsWith);
        EXPECT_FALSE(inStepWhenUpToDate.contains(false)) << "up to date while the server held another copy";
        EXPECT_TRUE(ahead.refresh()) << ahead.shown().toStdString();
        EXPECT_EQ(ahead.script(script.id).value_or(Script{}).body, endsWith);

        EXPECT_TRUE(computer.removedFiles().isEmpty());
        const QMap<QUuid, Script> here = scriptsOf(*computer.library);
        EXPECT_EQ(scriptsOf(*ahead.library), here);
        EXPECT_EQ(scriptsOf(computer.server), here);
        if (*c.kept == 0) {
            EXPECT_EQ(here.size(), 1);
            continue;
        }
        const QList<Script> copies = withBody(here.values(), QString::fromUtf8(c.kept));
        ASSERT_EQ(copies.size(), 1) << "the losing text " << (copies.isEmpty() ? "is in no library" : "is kept twice");
        EXPECT_NE(copies[0].id, script.id);
        EXPECT_TRUE(copies[0].title.startsWith(QStringLiteral("talk (conflicted copy "))) << copies[0].title.toStdString();
        EXPECT_EQ(computer.lines.filter(nameOf(script)).filter(QStringLiteral("is kept as ") + nameOf(copies[0])).size(), 1)
            << computer.lines.join(u'\n').toStdString();
    }
}

// A save the server answered and did not keep, whose read-back never came: it answered a
// server error, or Cadenzo quit while it was under way. A refresh then downloads the copy the
// server kept — the copy this computer had before its edit. That copy confirms nothing: the save
// goes again until the server holds it, and the status never says up to date meanwhile.
TEST(HostileServer, aDownloadedCopyConfirmsOnlyTheSaveItShows) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart before the read-back" : "read-back answered 500");
        const Script script = makeScript(QStringLiteral("talk"), kDay);
        Computer computer({script}, {.scriptFiles = true});
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        const std::optional<Script> before = computer.onServer(script);
        computer.server.fault = Fault::putDiscarded;
        bool saved = false;
        const auto readBack = [&](const QByteArray& verb, const QString&) {
            saved = saved || verb == "PUT";
            return saved && verb == "GET";
        };
        if (restart) computer.server.holdWhen = readBack;
        else computer.server.answerWith = [&](const QByteArray& verb, const QString& path) { return readBack(verb, path) ? 500 : 0; };
        computer.library->updateBody(script.id, QStringLiteral("edited here"));
        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        if (restart) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return computer.server.held > 0; }, SyncedLibrary::kWaitMs));
            computer.server.holdWhen = nullptr;
            computer.relaunch();
        } else {
            computer.settle();
            computer.server.answerWith = nullptr;
            computer.sync->refresh();  // before the save is tried again
        }
        // At each "Up to date": whether the server held what the library holds.
        QList<bool> inStepWhenUpToDate;
        QObject::connect(computer.sync.get(), &CloudSync::statusChanged, computer.sync.get(), [&] {
            if (computer.upToDate()) inStepWhenUpToDate.append(computer.onServer(script) == computer.script(script.id));
        });
        computer.settle();
        EXPECT_EQ(computer.shown(), kNotKept);
        EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, QStringLiteral("edited here"));
        EXPECT_EQ(computer.onServer(script), before);
        computer.server.fault = Fault::none;
        EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
            << computer.shown().toStdString();
        EXPECT_FALSE(inStepWhenUpToDate.contains(false)) << "up to date while the server held another copy";
        EXPECT_EQ(computer.onServer(script).value_or(Script{}).body, QStringLiteral("edited here"));
        EXPECT_TRUE(computer.removedFiles().isEmpty());
    }
}

// Both computers edit one script; the other computer's copy reaches the server first, and this
// computer meets it when a refresh fetches it before its own edit goes out, when its save is
// refused because the server's copy changed, or both computers meet it: the other one's save is
// refused and it writes its text over this one's before this one reads its save back. The later
// edit wins by the dates the two computers wrote (the other one's clock runs 10 minutes ahead or
// behind), and the text that loses stays in the library as a conflicted copy, a script of its
// own titled as the script with the marker and the losing text's date, which reaches the other
// computer too; made once however many computers decide (the two in different interface
// languages, the copy perhaps changed on the first before the second decides), never a copy of
// the copy, nothing in Sync/Removed, and the log names the script and the copy.
TEST(HostileServer, theTextThatLosesAConflictIsKept) {
    enum class Met { byFetch, byRefusedSave, onBoth };
    struct Case {
        const char* name;
        Met met;
        qint64 otherAheadSeconds;
        const char* winner;
        const char* loser;
        const char* copyChangedTo = nullptr;  // the copy's text as the user changed it where it was made first
        const char* title = "talk";
        bool removedBlocked = false;  // Sync/Removed cannot be made on either computer
    };
    const Case cases[] = {
        {"found by a fetch, the other clock ahead", Met::byFetch, 600, "their edit", "my edit"},
        {"found by a fetch, the other clock behind", Met::byFetch, -600, "my edit", "their edit"},
        {"a refused save, the other clock ahead", Met::byRefusedSave, 600, "their edit", "my edit"},
        {"a refused save, the other clock behind", Met::byRefusedSave, -600, "my edit", "their edit"},
        {"decided on both computers, one in Hebrew", Met::onBoth, 600, "their edit", "my edit"},
        {"decided on both computers, the copy changed on the first", Met::onBoth, 600, "their edit", "my edit",
         "my edit, read and changed there"},
        {"decided on both computers, Removed not writable on either", Met::onBoth, 600, "their edit", "my edit", nullptr, "talk", true},
        {"an untitled script, found by a fetch", Met::byFetch, 600, "their edit", "my edit", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Script script = makeScript(QString::fromUtf8(c.title), kDay);
        Computer computer({script}, {.scriptFiles = true});
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        OtherComputer other(computer, {}, c.otherAheadSeconds);
        ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
        computer.lines.clear();
        if (c.removedBlocked) {
            // A file where the folder would be: nothing can be set aside in it.
            for (const SyncedLibrary* blocked : {static_cast<const SyncedLibrary*>(&computer), static_cast<const SyncedLibrary*>(&other)}) {
                QFile blocker(blocked->syncFolder() + QStringLiteral("/Removed"));
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            }
        }
        // The script's title as a computer in `language` names it.
        const auto titleIn = [&](const QString& language) {
            return script.title.isEmpty() ? Localization::textIn(language, QStringLiteral("script.untitled")) : script.title;
        };
        const auto bodyOf = [&](const SyncedLibrary& library) { return library.script(script.id).value_or(Script{}).body; };
        QDateTime myDate, theirDate;  // of each edit, as its computer dated it
        const auto edit = [&](SyncedLibrary& library, const QString& body, QDateTime& date) {
            library.library->updateBody(script.id, body);
            date = library.script(script.id).value_or(Script{}).updatedAt;
        };

        if (c.met == Met::onBoth) {
            // This computer's read-back waits until the other computer has written its text over
            // this one's save.
            bool saved = false, held = false;
            computer.server.holdWhen = [&](const QByteArray& verb, const QString&) {
                saved = saved || verb == "PUT";
                return saved && verb == "GET" && !std::exchange(held, true);
            };
            edit(computer, QStringLiteral("my edit"), myDate);
            computer.clock->advance(CloudSync::kChangeDelaySeconds);
            ASSERT_TRUE(TestSupport::waitUntil([&] { return computer.server.held > 0; }, SyncedLibrary::kWaitMs));
            Localization::setLanguage(QStringLiteral("he"));
            edit(other, QStringLiteral("their edit"), theirDate);
            computer.clock->advance(CloudSync::kChangeDelaySeconds);
            other.settle();
            Localization::setLanguage(QStringLiteral("en"));
            ASSERT_EQ(computer.onServer(script).value_or(Script{}).body, QStringLiteral("their edit"));
            if (c.copyChangedTo) {
                const QList<Script> made = withBody(other.library->scripts(), QString::fromUtf8(c.loser));
                ASSERT_EQ(made.size(), 1);
                other.library->updateBody(made[0].id, QString::fromUtf8(c.copyChangedTo));
                computer.clock->advance(CloudSync::kChangeDelaySeconds);
                other.settle();
            }
            computer.server.holdWhen = nullptr;  // it holds flags of this block only
            computer.server.answerHeld();
            computer.settle();
        } else {
            edit(other, QStringLiteral("their edit"), theirDate);
            computer.clock->advance(CloudSync::kChangeDelaySeconds);
            other.settle();
            ASSERT_EQ(computer.onServer(script).value_or(Script{}).body, QStringLiteral("their edit"));
            edit(computer, QStringLiteral("my edit"), myDate);
            if (c.met == Met::byFetch) computer.sync->refresh();
            else computer.clock->advance(CloudSync::kChangeDelaySeconds);
        }
        const QString loser = QString::fromUtf8(c.loser);
        const QDateTime loserDate = loser == QLatin1String("my edit") ? myDate : theirDate;
        EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate() && other.refresh(); }, 30, {&other}))
            << computer.shown().toStdString() << " / " << other.shown().toStdString();
        ASSERT_TRUE(computer.refresh()) << computer.shown().toStdString();
        const QString winner = QString::fromUtf8(c.winner);
        EXPECT_EQ(bodyOf(computer), winner);
        EXPECT_EQ(bodyOf(other), winner);
        EXPECT_EQ(computer.onServer(script).value_or(Script{}).body, winner);

        // The loser: one script, the same in both libraries and on the server.
        const QMap<QUuid, Script> here = scriptsOf(*computer.library), there = scriptsOf(*other.library);
        EXPECT_EQ(here, there);
        EXPECT_EQ(here, scriptsOf(computer.server));
        const QList<Script> copies = withBody(here.values(), c.copyChangedTo ? QString::fromUtf8(c.copyChangedTo) : loser);
        ASSERT_EQ(copies.size(), 1) << "the losing text " << (copies.isEmpty() ? "is in no library" : "is kept twice");
        const Script& copy = copies[0];
        EXPECT_NE(copy.id, script.id);
        EXPECT_EQ(here.size(), 2) << "no copy of the copy";
        if (!c.copyChangedTo) {
            EXPECT_EQ(copy.updatedAt.toSecsSinceEpoch(), loserDate.toSecsSinceEpoch());
        }
        const QString madeIn = c.met == Met::onBoth ? QStringLiteral("he") : QStringLiteral("en");
        EXPECT_EQ(copy.title, conflictedCopyTitle(madeIn, titleIn(madeIn), loserDate));
        EXPECT_TRUE(computer.removedFiles().isEmpty());
        EXPECT_TRUE(other.removedFiles().isEmpty());
        QList<const SyncedLibrary*> deciders{&computer};
        if (c.met == Met::onBoth) deciders.append(&other);
        for (const SyncedLibrary* decided : deciders) {
            const QString language = decided == &other ? madeIn : QStringLiteral("en");
            EXPECT_EQ(decided->lines.filter(nameOf(script) + QStringLiteral(" \"%1\" was changed here and on another computer").arg(titleIn(language)))
                          .filter(QStringLiteral("is kept as ") + nameOf(copy))
                          .size(),
                      1)
                << decided->lines.join(u'\n').toStdString();
        }
    }
}

// The server's tags are a file's size and its time in whole seconds. Both computers edit one
// script, with texts of one length; this computer's save goes first, the other's is refused,
// the other wins the conflict (its clock runs ahead) and sends its text again within the same
// second, so the server gives it the very tag this computer holds for its own text. That save
// is not done until the server holds it under another tag, however the other computer learns
// the tag (the answer names it; the answer names none and the copy is read at once; or that
// read fails and the copy is read back after): the other computer says a change waits, never
// "Up to date" meanwhile, sends it again once the server's clock has moved on (not sooner, a
// refresh asked for meanwhile aside), and this computer then takes it, so its next edit builds
// on it. The text that lost stays a conflicted copy on both.
TEST(HostileServer, aSaveTheServerTagsAsTheCopyItReplacedGoesAgainUntilItsTagChanges) {
    struct Case {
        const char* name;
        bool answerTag;        // a PUT's answer names the new tag
        bool readAfterFails;   // the read right after the other computer's second save answers 500
    };
    const Case cases[] = {
        {"the answer names the tag", true, false},
        {"the answer names no tag, the copy read at once", false, false},
        {"the answer names no tag, the read right after the save failing", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Script script = makeScript(QStringLiteral("talk"), kDay);
        Computer computer({script}, {.scriptFiles = true});
        computer.server.tags = MisbehavingDavServer::Tags::sizeAndSeconds;
        computer.server.now = [&computer] { return computer.clock->now(); };
        computer.server.putAnswersTag = c.answerTag;
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        OtherComputer other(computer, {}, 600);
        ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
        const QString name = nameOf(script);
        const auto bodyOf = [&](const SyncedLibrary& library) { return library.script(script.id).value_or(Script{}).body; };
        const auto puts = [&] { return computer.server.requests.filter(QStringLiteral("PUT ")).size(); };
        const auto putsOfScript = [&] { return computer.server.requests.count(QStringLiteral("PUT ") + recordPath(script)); };
        // The server's tag each time the other computer says it is up to date.
        QList<QByteArray> tagsWhenUpToDate;
        QObject::connect(other.sync.get(), &CloudSync::statusChanged, other.sync.get(), [&] {
            if (other.upToDate()) tagsWhenUpToDate.append(computer.server.records.at(name).tag);
        });
        // The script's third save from here on is the other computer's second.
        const qsizetype savesBefore = putsOfScript();
        bool failRead = false;
        computer.server.answerWith = [&](const QByteArray& verb, const QString& path) {
            if (verb == "PUT") failRead = c.readAfterFails && path == recordPath(script) && putsOfScript() == savesBefore + 3;
            else if (verb == "GET" && path == recordPath(script) && std::exchange(failRead, false)) return 500;
            return 0;
        };

        // A tenth into a second of the server's clock: the two sends, 0.3 s apart, fall in one second.
        computer.clock->advance(std::ceil(computer.clock->now()) + 0.1 - computer.clock->now());
        computer.library->updateBody(script.id, QStringLiteral("one's edit"));
        computer.clock->advance(0.3);
        other.library->updateBody(script.id, QStringLiteral("two's edit"));
        computer.clock->advance(CloudSync::kChangeDelaySeconds - 0.3);
        computer.settle();
        ASSERT_TRUE(computer.upToDate()) << computer.shown().toStdString();
        const QByteArray tagHere = computer.server.records.at(name).tag;
        computer.clock->advance(0.3);
        other.settle();
        ASSERT_EQ(computer.onServer(script).value_or(Script{}).body, QStringLiteral("two's edit"));
        ASSERT_EQ(computer.server.records.at(name).tag, tagHere) << "the race this test stages did not happen";
        EXPECT_EQ(other.shown(), kWaiting);
        // A refresh asked for within the second sends nothing: the server's clock has not moved on.
        const qsizetype racedPuts = puts();
        other.sync->refresh();
        other.settle();
        EXPECT_EQ(puts(), racedPuts);
        EXPECT_EQ(other.shown(), kWaiting);

        EXPECT_TRUE(computer.stepUntil([&] { return computer.refresh() && bodyOf(computer) == QStringLiteral("two's edit"); }, 10, {&other}))
            << bodyOf(computer).toStdString();
        EXPECT_NE(computer.server.records.at(name).tag, tagHere);
        EXPECT_TRUE(other.refresh()) << other.shown().toStdString();
        EXPECT_FALSE(tagsWhenUpToDate.contains(tagHere)) << "up to date while its text was under the tag the other computer held";

        computer.library->updateBody(script.id, bodyOf(computer) + QStringLiteral(", then one's"));
        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        computer.settle();
        EXPECT_TRUE(computer.stepUntil([&] { return computer.refresh() && other.refresh(); }, 10, {&other}));
        const QMap<QUuid, Script> here = scriptsOf(*computer.library);
        EXPECT_EQ(scriptsOf(*other.library), here);
        EXPECT_EQ(scriptsOf(computer.server), here);
        EXPECT_EQ(bodyOf(computer), QStringLiteral("two's edit, then one's"));
        EXPECT_EQ(withBody(here.values(), QStringLiteral("one's edit")).size(), 1) << "the text that lost, once";
        EXPECT_EQ(here.size(), 2);
    }
}

// A server that gives every file one tag, forever. A computer that edits finds its save under
// the tag it replaced, sends it again after a pause, finds the same again and says the server
// does not mark changes; from its edit on it never says "Up to date". From then on its saves go
// only after the server's copy was read and judged: a text another computer wrote there (one
// that had not found the server out), over an edit of this computer's waiting to be seen there
// or before its next edit, is not written over but settled by the conflict rule, the loser kept
// as a conflicted copy. Every typed text ends in a file, once.
TEST(HostileServer, aServerWhoseTagsNeverChangeIsShownAndNothingIsWrittenOverOnItsWord) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script}, {.scriptFiles = true});
    computer.server.tags = MisbehavingDavServer::Tags::constant;
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    OtherComputer other(computer, {}, 600);
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    QStringList shownHere, shownThere;
    recordShown(computer, shownHere);

    computer.library->updateBody(script.id, QStringLiteral("one's edit"));
    EXPECT_TRUE(computer.stepUntil([&] { return computer.shown() == kUnmarked; }, 20)) << computer.shown().toStdString();
    // Another computer writes there meanwhile, under the one tag.
    Script written = script;
    written.body = QStringLiteral("written there");
    written.updatedAt = computer.script(script.id).value_or(Script{}).updatedAt.addSecs(60);
    computer.server.put(nameOf(script), recordFile(written));
    computer.stepUntil([] { return false; }, 30);
    EXPECT_EQ(computer.script(script.id), written);
    EXPECT_EQ(withBody(computer.library->scripts(), QStringLiteral("one's edit")).size(), 1);
    // Once more, now that nothing of this computer's waits there: a text lands under the one tag,
    // and this computer's next edit is made on the copy it knows.
    Script again = script;
    again.body = QStringLiteral("written again");
    computer.server.put(nameOf(script), recordFile(again));
    computer.library->updateBody(script.id, QStringLiteral("one's next edit"));
    computer.stepUntil([] { return false; }, 30);
    EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, QStringLiteral("one's next edit"));
    EXPECT_EQ(withBody(computer.library->scripts(), QStringLiteral("written again")).size(), 1);

    // The other computer, which has not found the server out, edits too.
    recordShown(other, shownThere);
    other.library->updateBody(script.id, QStringLiteral("two's edit"));
    EXPECT_TRUE(computer.stepUntil([&] { return other.shown() == kUnmarked; }, 20, {&other})) << other.shown().toStdString();
    computer.stepUntil([] { return false; }, 60, {&other});
    computer.refresh();
    other.refresh();

    EXPECT_EQ(computer.shown(), kUnmarked);
    EXPECT_EQ(other.shown(), kUnmarked);
    EXPECT_FALSE(saidUpToDate(shownHere)) << shownHere.join(u'\n').toStdString();
    EXPECT_FALSE(saidUpToDate(shownThere)) << shownThere.join(u'\n').toStdString();
    QList<Script> everywhere = computer.library->scripts() + other.library->scripts() + scriptsOf(computer.server).values();
    // ("written there" was the script here when the next edit was made on it.)
    for (const QString& text :
         {QStringLiteral("one's edit"), QStringLiteral("one's next edit"), QStringLiteral("written again"), QStringLiteral("two's edit")}) {
        QSet<QUuid> holding;
        for (const Script& kept : withBody(everywhere, text)) holding.insert(kept.id);
        EXPECT_EQ(holding.size(), 1) << text.toStdString() << (holding.isEmpty() ? " is in no file" : " is kept twice");
    }
    EXPECT_TRUE(computer.removedFiles().isEmpty());
}

// Two computers: the first edits a script while the server answers saves and keeps its old
// copies; the second edits the same script later, on what it fetched; the first restarts. The
// first never said up to date before its edit was on the server, so the second edited on top
// of it, and both computers and the server end with both edits.
TEST(HostileServer, anEditTheServerDidNotKeepIsNotLostWhenAnotherComputerEditsLater) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    OtherComputer other(computer);
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    QStringList shown;
    recordShown(computer, shown);

    computer.server.fault = Fault::putDiscarded;
    computer.library->updateBody(script.id, QStringLiteral("the first computer's edit"));
    computer.stepUntil([] { return false; }, 20);
    EXPECT_EQ(computer.shown(), kNotKept);
    computer.server.fault = Fault::none;
    EXPECT_FALSE(saidUpToDate(shown)) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
        << computer.shown().toStdString();

    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    other.library->updateBody(script.id, other.script(script.id).value_or(Script{}).body + QStringLiteral(", and the second's"));
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    other.settle();
    computer.relaunch();
    computer.settle();
    const QString both = QStringLiteral("the first computer's edit, and the second's");
    EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, both);
    EXPECT_EQ(other.script(script.id).value_or(Script{}).body, both);
    EXPECT_EQ(computer.onServer(script).value_or(Script{}).body, both);
    EXPECT_TRUE(computer.upToDate()) << computer.shown().toStdString();
}

// One record on the server (another computer's script) answers its download with a server
// error, or never answers, while everything else works. That is the record's own failure: the
// fetch goes on past it and this computer's own changes go out in the same run — a first upload,
// an edit made just before a refresh, an edit pending from before a restart, a script put back
// into the library while Cadenzo was closed. The status says why, never "Up to date", until the
// record can be read; then it arrives.
TEST(HostileServer, aRecordThatFailsOrNeverAnswersStopsNoChangeMadeHere) {
    struct Case {
        const char* name;
        int status;  // the answer to its download; 0: none ever
        const char* shown;
    };
    const Case cases[] = {
        {"server error", 500, "Sync failed: A script file on the sync server cannot be read."},
        {"no answer", 0, "Sync failed: The sync server did not answer in time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay),
                                    makeScript(QStringLiteral("c"), kDay)};
        Computer computer(scripts, {.scriptFiles = true});
        const Script theirs = makeScript(QStringLiteral("theirs"), kDay);
        computer.server.put(nameOf(theirs), recordFile(theirs));
        const QString theirPath = QLatin1String(MisbehavingDavServer::kZonePath) + nameOf(theirs) + QStringLiteral(".json");
        bool misbehaves = true;
        const auto isTheirs = [&](const QByteArray& verb, const QString& path) { return misbehaves && verb == "GET" && path == theirPath; };
        computer.server.answerWith = [&](const QByteArray& verb, const QString& path) { return isTheirs(verb, path) ? c.status : 0; };
        if (c.status == 0) computer.server.holdWhen = isTheirs;
        QStringList shown;
        recordShown(computer, shown);
        const auto bodyThere = [&](const Script& script) { return computer.onServer(script).value_or(Script{}).body; };

        computer.sync->setEnabled(true);
        computer.settleHeld();
        for (const Script& script : scripts) EXPECT_EQ(computer.onServer(script), script) << "first upload";
        EXPECT_EQ(computer.shown(), QString::fromUtf8(c.shown));

        computer.library->updateBody(scripts[0].id, QStringLiteral("edited just before a refresh"));
        computer.sync->refresh();
        computer.settleHeld();
        EXPECT_EQ(bodyThere(scripts[0]), QStringLiteral("edited just before a refresh"));

        computer.library->updateBody(scripts[1].id, QStringLiteral("edited before quitting"));
        const Script back = makeScript(QStringLiteral("put back"), kDay);
        computer.relaunch([&] {
            QFile file(computer.scriptsFolder() + QLatin1Char('/') + nameOf(back) + QStringLiteral(".json"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(ScriptCoding::encode(back).value_or(QByteArray()));
        });
        recordShown(computer, shown);
        computer.settleHeld();
        EXPECT_EQ(bodyThere(scripts[1]), QStringLiteral("edited before quitting"));
        EXPECT_EQ(computer.onServer(back), back);
        EXPECT_EQ(computer.shown(), QString::fromUtf8(c.shown));
        EXPECT_FALSE(saidUpToDate(shown)) << shown.join(u'\n').toStdString();
        EXPECT_FALSE(computer.script(theirs.id).has_value());

        misbehaves = false;
        EXPECT_TRUE(computer.refresh()) << computer.shown().toStdString();
        EXPECT_EQ(computer.script(theirs.id), theirs);
    }
}

// A refresh that ends early (the server away: its listing answered 503) leaves an edit made
// just before it, whose send the refresh took over, to go after the pause, not minutes later;
// that try lists the server too, so the status no longer shows the listing's failure.
TEST(HostileServer, anEditMadeJustBeforeARefreshThatEndsEarlyGoesAfterThePause) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    int unavailable = 1;
    computer.server.answerWith = [&](const QByteArray& verb, const QString& path) {
        return verb == "PROPFIND" && path == QLatin1String(MisbehavingDavServer::kZonePath) && unavailable-- > 0 ? 503 : 0;
    };
    computer.library->updateBody(script.id, QStringLiteral("edited just before a refresh"));
    EXPECT_FALSE(computer.refresh());
    EXPECT_EQ(computer.shown(), kUnavailable);
    EXPECT_TRUE(computer.stepUntil([&] { return computer.onServer(script).value_or(Script{}).body == QStringLiteral("edited just before a refresh"); },
                                   2 * int(CloudSync::kChangeDelaySeconds)));
    EXPECT_TRUE(computer.upToDate()) << computer.shown().toStdString();
    EXPECT_TRUE(computer.refresh()) << computer.shown().toStdString();
}

// A refresh that cannot read another computer's script (403, 500) says so, and neither the
// change made here afterwards, while it waits to be sent, nor its send turns that into "Up to
// date": the script is still missing here. The failure stays on show until a fetch reads it.
// A 403 on reading says so; a server error on reading one file says that file cannot be read.
TEST(HostileServer, aScriptThatCouldNotBeFetchedStaysShownUntilAFetchReadsIt) {
    const struct {
        int status;
        const char* shown;
    } cases[] = {
        {403, "Sync failed: The server does not let this account read a script file in the folder."},
        {500, "Sync failed: A script file on the sync server cannot be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const Script mine = makeScript(QStringLiteral("mine"), kDay), theirs = makeScript(QStringLiteral("theirs"), kDay);
        Computer computer({mine}, {.scriptFiles = true});
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        computer.server.put(nameOf(theirs), recordFile(theirs));  // another computer's
        bool refused = true;
        computer.server.answerWith = [&](const QByteArray& verb, const QString& path) {
            return refused && verb == "GET" && path.endsWith(nameOf(theirs) + QStringLiteral(".json")) ? c.status : 0;
        };
        QStringList shown;
        recordShown(computer, shown);
        EXPECT_FALSE(computer.refresh());
        EXPECT_EQ(computer.shown(), QString::fromUtf8(c.shown));

        computer.library->updateBody(mine.id, QStringLiteral("edited here"));
        EXPECT_EQ(computer.shown(), QString::fromUtf8(c.shown)) << "the failure stays on show while the change waits";
        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        computer.settle();
        EXPECT_EQ(computer.onServer(mine).value_or(Script{}).body, QStringLiteral("edited here"));
        EXPECT_EQ(computer.shown(), QString::fromUtf8(c.shown));
        EXPECT_FALSE(saidUpToDate(shown)) << shown.join(u'\n').toStdString();

        refused = false;
        EXPECT_TRUE(computer.refresh()) << computer.shown().toStdString();
        EXPECT_EQ(computer.script(theirs.id), theirs);
    }
}

// Between a change made here and its send (the few seconds of the delay), the status says a
// change waits to be sent: the server still holds the older copy. The edit then costs two
// requests: its save and the read of it.
TEST(HostileServer, aChangeWaitingToBeSentIsShownAsWaiting) {
    const Script edited = makeScript(QStringLiteral("edited"), kDay), deleted = makeScript(QStringLiteral("deleted"), kDay);
    Computer computer({edited, deleted}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();

    computer.library->updateBody(edited.id, QStringLiteral("edited here"));
    EXPECT_EQ(computer.shown(), kWaiting);
    EXPECT_EQ(computer.onServer(edited), edited);
    const qsizetype asked = computer.server.requests.size();
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    computer.settle();
    EXPECT_TRUE(computer.upToDate()) << computer.shown().toStdString();
    EXPECT_EQ(computer.onServer(edited).value_or(Script{}).body, QStringLiteral("edited here"));
    EXPECT_EQ(computer.server.requests.mid(asked), (QStringList{QStringLiteral("PUT ") + recordPath(edited), QStringLiteral("GET ") + recordPath(edited)}));

    computer.library->deleteScript(deleted.id);
    EXPECT_EQ(computer.shown(), kWaiting);
    EXPECT_EQ(computer.server.records.count(nameOf(deleted)), 1u);
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    computer.settle();
    EXPECT_TRUE(computer.upToDate()) << computer.shown().toStdString();
    EXPECT_EQ(computer.server.records.count(nameOf(deleted)), 0u);
}

// Six of ten scripts go from the server (deleted on another computer), then, 30 s later, three
// more while the six wait for their second look: each wave waits its own full pause, the six a
// minute after they went missing, the three a minute after theirs, each script set aside in
// Removed. A second look the server does not answer is taken again after another pause.
TEST(HostileServer, eachWaveOfMissingScriptsWaitsItsOwnPause) {
    const QString confirming = QStringLiteral("Scripts are missing from the server. Cadenzo keeps them here and looks again in a "
                                              "minute before it removes any.");
    QList<Script> scripts;
    for (int i = 0; i < 10; ++i) scripts.append(makeScript(QStringLiteral("s%1").arg(i), kDay));
    Computer computer(scripts, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    const auto goFromTheServer = [&](int from, int to) {
        for (int i = from; i < to; ++i) computer.server.records.erase(nameOf(scripts[i]));
    };
    const auto here = [&] { return computer.library->scripts().size(); };
    const int pause = int(CloudSync::kDeletionConfirmSeconds);

    goFromTheServer(0, 6);
    EXPECT_FALSE(computer.refresh());
    EXPECT_EQ(computer.shown(), confirming);
    computer.stepUntil([] { return false; }, pause / 2);
    goFromTheServer(6, 9);
    EXPECT_FALSE(computer.refresh());
    EXPECT_EQ(computer.shown(), confirming);
    EXPECT_EQ(here(), 10);

    // The first wave's pause ends.
    computer.stepUntil([] { return false; }, pause / 2 - 1);
    EXPECT_EQ(here(), 10);
    EXPECT_TRUE(computer.stepUntil([&] { return here() < 10; }, 2));
    EXPECT_EQ(here(), 4);
    EXPECT_EQ(computer.removedFiles().size(), 6);
    EXPECT_EQ(computer.shown(), confirming);

    // The second wave's pause ends, and its listing is answered 503 once.
    bool unavailable = false;
    computer.server.answerWith = [&](const QByteArray& verb, const QString& path) {
        if (unavailable || verb != "PROPFIND" || path != QLatin1String(MisbehavingDavServer::kZonePath)) return 0;
        unavailable = true;
        return 503;
    };
    computer.stepUntil([] { return false; }, pause / 2 - 1);
    EXPECT_EQ(here(), 4);
    EXPECT_TRUE(computer.stepUntil([&] { return unavailable; }, 2));
    EXPECT_EQ(computer.shown(), kUnavailable);
    EXPECT_EQ(here(), 4);
    EXPECT_FALSE(computer.stepUntil([&] { return here() < 4; }, pause - 2)) << "asked again only after another pause";
    EXPECT_TRUE(computer.stepUntil([&] { return here() < 4; }, 4));
    EXPECT_EQ(here(), 1);
    EXPECT_EQ(computer.removedFiles().size(), 9);
    EXPECT_TRUE(computer.upToDate()) << computer.shown().toStdString();
    EXPECT_EQ(computer.script(scripts[9].id), scripts[9]);
}

// The server answers a save without a tag (as Apache does) and keeps only its first 100 bytes.
// The copy read right after the save is not the record sent, so the script does not count as on
// the server: it is shown not kept and goes again, until the server keeps it whole.
TEST(HostileServer, aSaveAnsweredWithoutATagWhoseCopyIsCutIsSentAgain) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    QStringList shown;
    recordShown(computer, shown);
    computer.server.fault = Fault::truncatePut;
    computer.server.putAnswersTag = false;
    computer.library->updateBody(script.id, QStringLiteral("edited here"));
    computer.stepUntil([] { return false; }, 10);
    EXPECT_EQ(computer.shown(), kNotKept);
    EXPECT_FALSE(saidUpToDate(shown)) << shown.join(u'\n').toStdString();

    computer.server.fault = Fault::none;
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
        << computer.shown().toStdString();
    EXPECT_EQ(computer.onServer(script).value_or(Script{}).body, QStringLiteral("edited here"));
}

// A deletion the server answers with 404 or 410 (the record is gone already, deleted on another
// computer) is done: it is not sent again, and the status says up to date.
TEST(HostileServer, aDeletionOfARecordGoneAlreadyIsDone) {
    for (const int status : {404, 410}) {
        SCOPED_TRACE(status);
        const Script script = makeScript(QStringLiteral("talk"), kDay), kept = makeScript(QStringLiteral("kept"), kDay);
        Computer computer({script, kept}, {.scriptFiles = true});
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        computer.server.answerWith = [&](const QByteArray& verb, const QString&) {
            if (verb != "DELETE") return 0;
            computer.server.records.erase(nameOf(script));
            return status;
        };
        computer.library->deleteScript(script.id);
        computer.stepUntil([] { return false; }, 30);
        EXPECT_TRUE(computer.upToDate()) << computer.shown().toStdString();
        EXPECT_EQ(computer.server.requests.filter(QStringLiteral("DELETE ")).size(), 1);
        EXPECT_FALSE(computer.sync->engine()->hasPendingDeletion(nameOf(script)));
    }
}

// One script's save answers a server error (500), no room (507), its file locked (423), or
// never: that is the script's own failure. Every other change made here goes out in the same
// run (more than two groups of them, the failing one first) and is read back in it; the status
// says why the one did not go, and once the server takes it, it goes too.
TEST(HostileServer, oneScriptsFailedSaveStopsNoOtherChange) {
    struct Case {
        int status;  // 0: no answer ever
        const char* shown;
    };
    const Case cases[] = {
        {500, "Sync failed: The sync server could not write a script file; Cadenzo tries again."},
        {507, "Sync failed: The sync server has no room left."},
        {423, "Sync failed: The sync server is busy; Cadenzo tries again later."},
        {0, "Sync failed: The sync server did not answer in time."},
    };
    const int count = 2 * SyncEngine::kGroupSize + 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        QList<Script> scripts;
        for (int i = 0; i < count; ++i) scripts.append(makeScript(QStringLiteral("s%1").arg(i), kDay));
        Computer computer(scripts, {.scriptFiles = true});
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        bool misbehaves = true;
        const auto isFailing = [&](const QByteArray& verb, const QString& path) {
            return misbehaves && verb == "PUT" && path == recordPath(scripts[0]);
        };
        computer.server.answerWith = [&](const QByteArray& verb, const QString& path) { return isFailing(verb, path) ? c.status : 0; };
        if (c.status == 0) computer.server.holdWhen = isFailing;
        const auto edited = [](const Script& script) { return QStringLiteral("edited ") + script.title; };
        for (const Script& script : scripts) computer.library->updateBody(script.id, edited(script));
        computer.server.requests.clear();

        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        computer.settleHeld();
        int there = 0;
        for (const Script& script : scripts) there += computer.onServer(script).value_or(Script{}).body == edited(script) ? 1 : 0;
        EXPECT_EQ(there, count - 1) << "in one run";
        EXPECT_EQ(computer.onServer(scripts[0]), scripts[0]);
        EXPECT_EQ(computer.server.requests.filter(QStringLiteral("GET ")).size(), count - 1) << "each read back in that run";
        EXPECT_EQ(computer.shown(), QString::fromUtf8(c.shown));

        misbehaves = false;
        EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, 30)) << computer.shown().toStdString();
        EXPECT_EQ(computer.onServer(scripts[0]).value_or(Script{}).body, edited(scripts[0]));
    }
}

// The server answers a save 204 with a new tag and keeps the copy it had, now under that tag;
// another script's save, sent beside it, answers 500. The first is read back in the same run,
// found not kept and sent again; a refresh whose listing shows it under its new tag does not
// take it as kept. "Up to date" shows only once the server holds what the library holds.
TEST(HostileServer, aSaveSentBesideAFailingOneIsReadBackInTheSameRun) {
    const Script kept = makeScript(QStringLiteral("kept"), kDay), failing = makeScript(QStringLiteral("failing"), kDay);
    Computer computer({kept, failing}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    // At each "Up to date": whether the server held what the library holds.
    QList<bool> inStepWhenUpToDate;
    QObject::connect(computer.sync.get(), &CloudSync::statusChanged, computer.sync.get(), [&] {
        if (computer.upToDate())
            inStepWhenUpToDate.append(computer.onServer(kept) == computer.script(kept.id) &&
                                      computer.onServer(failing) == computer.script(failing.id));
    });
    computer.server.fault = Fault::putRetagged;
    bool misbehaves = true;
    computer.server.answerWith = [&](const QByteArray& verb, const QString& path) {
        return misbehaves && verb == "PUT" && path == recordPath(failing) ? 500 : 0;
    };
    computer.server.requests.clear();
    computer.library->updateBody(kept.id, QStringLiteral("edited here"));
    computer.library->updateBody(failing.id, QStringLiteral("edited here too"));
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    computer.settle();
    EXPECT_EQ(computer.server.requests.filter(QStringLiteral("GET ") + recordPath(kept)).size(), 1) << "read back in the same run";
    EXPECT_FALSE(computer.refresh());
    computer.stepUntil([] { return false; }, 20);  // tried again meanwhile
    EXPECT_EQ(computer.onServer(kept), kept) << "the server kept its old copy";

    computer.server.fault = Fault::none;
    misbehaves = false;
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
        << computer.shown().toStdString();
    EXPECT_EQ(computer.onServer(kept).value_or(Script{}).body, QStringLiteral("edited here"));
    EXPECT_EQ(computer.onServer(failing).value_or(Script{}).body, QStringLiteral("edited here too"));
    EXPECT_FALSE(inStepWhenUpToDate.contains(false)) << "up to date while the server held another copy";
}

namespace {

// `count` scripts synced through the server, up to date, whose files `play` has another
// computer delete there.
void playScriptsGone(int count, const SyncedLibraryOptions& options,
                     const std::function<void(const ScriptsGoneFromTheServer&, const QList<Script>&)>& play) {
    QList<Script> scripts;
    for (int i = 0; i < count; ++i) scripts.append(makeScript(QStringLiteral("s%1").arg(i), kDay));
    Computer computer(scripts, options);
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    play({computer, *computer.clock, [&](const Script& script) { computer.server.records.erase(nameOf(script)); },
          [&](const Script& script) { return computer.onServer(script).has_value(); }},
         scripts);
}

}  // namespace

TEST(HostileServer, aWaveFirstSeenAtTheListingThatEndsAnotherWavesPauseWaitsItsOwn) {
    playScriptsGone(10, {.scriptFiles = true},
                    [](const ScriptsGoneFromTheServer& going, const QList<Script>& scripts) { going.eachWaveWaitsItsOwnPause(scripts); });
}

// On timers that fire a moment early, as the system's did.
TEST(HostileServer, aHeldWaveIsDecidedOnceItsPauseHasPassedHoweverOftenTheServerIsListed) {
    playScriptsGone(3, {.scriptFiles = true, .timersFireEarly = true},
                    [](const ScriptsGoneFromTheServer& going, const QList<Script>& scripts) {
                        going.aHeldWaveIsDecidedOnceItsPauseHasPassed(scripts);
                    });
}

// On timers that have their turn a moment after their time, as every timer of a busy event loop.
TEST(HostileServer, eachWaveGoesAfterItsOwnPauseWhateverListingsEndAroundIt) {
    playScriptsGone(10, {.scriptFiles = true, .timersFireLate = true}, [](const ScriptsGoneFromTheServer& going, const QList<Script>& scripts) {
        going.eachWaveGoesAfterItsOwnPauseWhateverListingsEndAroundIt(scripts);
    });
}

// The server loses every script, and both computers set them aside after the pause. Put back on
// one computer as the README says, they go up again and come back on the other as well: a
// copy the other computer once had, and removed, is news to it again.
TEST(HostileServer, scriptsPutBackOnOneComputerAfterTheServerLostThemComeBackOnTheOther) {
    QList<Script> scripts;
    for (int i = 0; i < 3; ++i) scripts.append(makeScript(QStringLiteral("s%1").arg(i), kDay));
    Computer computer(scripts, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    OtherComputer other(computer);
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    ASSERT_EQ(other.library->scripts().size(), scripts.size());

    computer.server.records.clear();
    computer.sync->refresh();
    other.sync->refresh();
    const auto bothEmpty = [&] { return computer.library->scripts().isEmpty() && other.library->scripts().isEmpty(); };
    ASSERT_TRUE(computer.stepUntil(bothEmpty, int(CloudSync::kDeletionConfirmSeconds) + 10, {&other}));
    const QStringList removed = computer.removedFiles();
    ASSERT_EQ(removed.size(), scripts.size());
    EXPECT_EQ(other.removedFiles().size(), scripts.size());

    computer.relaunch([&] {
        for (const QString& file : removed)
            QFile::rename(computer.syncFolder() + QStringLiteral("/Removed/") + file,
                          computer.scriptsFolder() + QLatin1Char('/') + QFileInfo(file).fileName());
    });
    computer.settle();
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    for (const Script& script : scripts) {
        EXPECT_EQ(computer.onServer(script), script);
        EXPECT_EQ(other.script(script.id), script) << script.title.toStdString();
    }
}

// The server goes away in the middle of a fetch (another computer's changed script answers
// 429, and from then on the proxy in front of it answers every download "not found"): the
// scripts the fetch had still to ask for are not asked for, and are kept, though the listing
// lacked them (three that a listing limit leaves out), and asked for at the next fetch.
TEST(HostileServer, aScriptNotAskedForOnceTheServerIsAwayIsKept) {
    QList<Script> scripts;
    for (int i = 0; i < 10; ++i) scripts.append(makeScript(QStringLiteral("s%1").arg(i), kDay));
    Computer computer(scripts, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    Script theirs = scripts[9];
    theirs.body = QStringLiteral("edited there");
    theirs.updatedAt = kDay.addSecs(60);
    computer.server.put(nameOf(theirs), recordFile(theirs));
    for (int i = 0; i < 3; ++i) computer.server.leftOutOfListing.insert(nameOf(scripts[i]));
    bool away = true, busy = false;
    computer.server.answerWith = [&](const QByteArray& verb, const QString& path) {
        if (!away || verb != "GET") return 0;
        if (path != recordPath(theirs)) return busy ? 404 : 0;
        busy = true;
        return 429;
    };
    EXPECT_FALSE(computer.refresh());
    EXPECT_EQ(computer.shown(), QStringLiteral("Sync failed: The sync server is busy; Cadenzo tries again later."));
    EXPECT_EQ(computer.library->scripts().size(), 10);
    EXPECT_TRUE(computer.removedFiles().isEmpty());

    away = false;
    computer.server.leftOutOfListing.clear();
    EXPECT_TRUE(computer.refresh()) << computer.shown().toStdString();
    EXPECT_EQ(computer.library->scripts().size(), 10);
    EXPECT_EQ(computer.script(theirs.id), theirs);
}

// Every script is missing from one listing (held), back at the next, and missing again 20 s
// later: the second absence waits a full pause of its own, not what was left of the first.
TEST(HostileServer, aScriptMissingAgainAfterItCameBackWaitsAFullPauseAgain) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay),
                                makeScript(QStringLiteral("c"), kDay), makeScript(QStringLiteral("d"), kDay)};
    Computer computer(scripts, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    const auto stored = computer.server.records;
    const auto here = [&] { return computer.library->scripts().size(); };
    const int pause = int(CloudSync::kDeletionConfirmSeconds);

    computer.server.records.clear();
    EXPECT_FALSE(computer.refresh());
    computer.stepUntil([] { return false; }, 30);
    computer.server.records = stored;
    EXPECT_TRUE(computer.refresh()) << computer.shown().toStdString();
    computer.stepUntil([] { return false; }, 20);
    computer.server.records.clear();
    EXPECT_FALSE(computer.refresh());
    EXPECT_EQ(computer.sync->status().kind, Kind::confirming);
    EXPECT_FALSE(computer.stepUntil([&] { return here() < 4; }, pause - 1));
    EXPECT_TRUE(computer.stepUntil([&] { return here() == 0; }, 2));
    EXPECT_EQ(computer.removedFiles().size(), 4);
}

// A refresh asked for while a send runs (the window comes to the front a few seconds after an
// edit) still fetches once the send is done: another computer's new script arrives at once,
// not with the refresh minutes later.
TEST(HostileServer, aRefreshAskedForWhileASendRunsStillFetches) {
    const Script mine = makeScript(QStringLiteral("mine"), kDay), theirs = makeScript(QStringLiteral("theirs"), kDay);
    Computer computer({mine}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    computer.server.put(nameOf(theirs), recordFile(theirs));
    computer.library->updateBody(mine.id, QStringLiteral("edited here"));
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    ASSERT_EQ(computer.sync->status().kind, Kind::syncing) << "the send runs";
    computer.sync->refresh();
    computer.settle();
    EXPECT_EQ(computer.script(theirs.id), theirs);
    EXPECT_EQ(computer.onServer(mine).value_or(Script{}).body, QStringLiteral("edited here"));
    EXPECT_TRUE(computer.upToDate()) << computer.shown().toStdString();
}

// The server goes away (switched off, cut off the network) just as a refresh begins, and stays
// away for the tries after it or not; an edit made here waits meanwhile, and another computer
// writes a script there. The first try after the server answers again reads what it has as well
// as sending: the edit goes up, the other computer's script comes, and the status says "Up to
// date", never while either is missing, instead of the outage.
TEST(HostileServer, onceTheServerAnswersAgainTheNextTryFetchesTooAndTheStatusSaysSo) {
    const QString unreachable = QStringLiteral("Sync failed: The sync server could not be reached.");
    const QString edit = QStringLiteral("edited while the server was away");
    for (const int awaySeconds : {0, 10}) {  // back before the first try after the refresh, or after two
        SCOPED_TRACE(awaySeconds);
        const Script mine = makeScript(QStringLiteral("mine"), kDay), theirs = makeScript(QStringLiteral("theirs"), kDay);
        Computer computer({mine}, {.scriptFiles = true});
        ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
        // At each "Up to date": whether the edit was on the server and the other script here.
        QList<bool> trueWhenUpToDate;
        QObject::connect(computer.sync.get(), &CloudSync::statusChanged, computer.sync.get(), [&] {
            if (computer.upToDate())
                trueWhenUpToDate.append(computer.onServer(mine).value_or(Script{}).body == edit && computer.script(theirs.id).has_value());
        });

        computer.server.goAway();
        computer.library->updateBody(mine.id, edit);
        EXPECT_FALSE(computer.refresh());
        EXPECT_EQ(computer.shown(), unreachable);
        computer.stepUntil([] { return false; }, awaySeconds);
        EXPECT_EQ(computer.shown(), unreachable);

        ASSERT_TRUE(computer.server.comeBack());
        computer.server.put(nameOf(theirs), recordFile(theirs));
        EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, 20)) << computer.shown().toStdString();
        EXPECT_EQ(computer.onServer(mine).value_or(Script{}).body, edit);
        EXPECT_EQ(computer.script(theirs.id), theirs);
        EXPECT_FALSE(trueWhenUpToDate.contains(false)) << "up to date while something was missing";
    }
}

// Six scripts another computer wrote, whose downloads never get an answer: as many as a fetch
// lets go unanswered in a row before it counts the server away, so the refresh that meets them
// ends there, and so does every fetch while they stay so. An edit made here goes out all the
// same with the try after that refresh, which sends before it looks at the server again; the
// status says the server did not answer in time, never "Up to date", until they can be read.
TEST(HostileServer, downloadsThatNeverAnswerKeepNoEditMadeHereBack) {
    const Script mine = makeScript(QStringLiteral("mine"), kDay);
    Computer computer({mine}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    QList<Script> theirs;
    QSet<QString> theirPaths;
    for (int i = 0; i < SyncEngine::kParallelRequests; ++i) {
        theirs.append(makeScript(QStringLiteral("theirs %1").arg(i), kDay));
        computer.server.put(nameOf(theirs.last()), recordFile(theirs.last()));
        theirPaths.insert(recordPath(theirs.last()));
    }
    bool misbehaves = true;
    computer.server.holdWhen = [&](const QByteArray& verb, const QString& path) {
        return misbehaves && verb == "GET" && theirPaths.contains(path);
    };
    QStringList shown;
    recordShown(computer, shown);
    const QString edit = QStringLiteral("edited here");
    computer.library->updateBody(mine.id, edit);
    computer.sync->refresh();
    computer.settleHeld();
    const QString unanswered = QStringLiteral("Sync failed: The sync server did not answer in time.");
    EXPECT_EQ(computer.shown(), unanswered);
    for (int second = 0; second < 2 * int(CloudSync::kChangeDelaySeconds); ++second) {
        computer.clock->advance(1);
        computer.settleHeld();
    }
    EXPECT_EQ(computer.onServer(mine).value_or(Script{}).body, edit);
    EXPECT_EQ(computer.shown(), unanswered);
    EXPECT_FALSE(saidUpToDate(shown)) << shown.join(u'\n').toStdString();

    misbehaves = false;
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
        << computer.shown().toStdString();
    for (const Script& script : theirs) EXPECT_EQ(computer.script(script.id), script);
}

// A first upload of 120 scripts, where the saves of seven of them (or five) never get an answer
// and those lead the library's order, so every try. The server answers everything else: it is
// not away. Every other script is stored and read back within the first two tries, the status
// says why the few are missing (never "Up to date"), and once the server takes them they go too.
TEST(HostileServer, savesThatNeverAnswerHoldNoOtherScriptOfAFirstUploadBack) {
    const int count = 120;
    for (const int silent : {7, 5}) {
        SCOPED_TRACE(silent);
        QList<Script> scripts;
        for (int i = 0; i < count; ++i) scripts.append(makeScript(QStringLiteral("s%1").arg(i), kDay.addSecs(-i)));
        Computer computer(scripts, {.scriptFiles = true});
        ASSERT_EQ(computer.library->scripts().first(), scripts.first()) << "the newest first, as they are sent";
        QSet<QString> silentPaths;
        for (int i = 0; i < silent; ++i) silentPaths.insert(recordPath(scripts[i]));
        bool misbehaves = true;
        computer.server.holdWhen = [&](const QByteArray& verb, const QString& path) {
            return misbehaves && verb == "PUT" && silentPaths.contains(path);
        };
        QStringList shown;
        recordShown(computer, shown);
        const auto stored = [&] {
            int there = 0;
            for (const Script& script : scripts) there += computer.onServer(script) == script ? 1 : 0;
            return there;
        };

        computer.sync->setEnabled(true);
        computer.settleHeld();
        // The first try, and the one a few seconds after it, each ending by the requests' deadline.
        for (int second = 0; second < int(CloudSync::kChangeDelaySeconds) && stored() < count - silent; ++second) {
            computer.clock->advance(1);
            computer.settleHeld();
        }
        EXPECT_EQ(stored(), count - silent);
        int readBack = 0;
        for (int i = silent; i < count; ++i) readBack += computer.sync->engine()->state().unconfirmed.contains(nameOf(scripts[i])) ? 0 : 1;
        EXPECT_EQ(readBack, count - silent);
        EXPECT_EQ(computer.shown(), QStringLiteral("Sync failed: The sync server did not answer in time."));
        EXPECT_FALSE(saidUpToDate(shown)) << shown.join(u'\n').toStdString();

        misbehaves = false;
        EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
            << computer.shown().toStdString();
        EXPECT_EQ(stored(), count);
    }
}

// A text that loses a conflict is kept as a conflicted copy, which the user then changes; typed
// into the script again, the same text loses a second conflict. The changed copy no longer holds
// it, so it is kept in a copy of its own, titled with its new date, on both computers.
TEST(HostileServer, aTextThatLosesAgainAfterItsCopyWasChangedGetsACopyOfItsOwn) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    OtherComputer other(computer, {}, 600);  // its edits are dated later: they win
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    const QString mine = QStringLiteral("my edit");
    QDateTime lostAt;
    // The other computer's edit reaches the server; this computer's, dated earlier, is refused.
    const auto lose = [&](const QString& theirs) {
        other.library->updateBody(script.id, theirs);
        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        other.settle();
        computer.library->updateBody(script.id, mine);
        lostAt = computer.script(script.id).value_or(Script{}).updatedAt;
        computer.clock->advance(CloudSync::kChangeDelaySeconds);
        computer.settle();
    };
    lose(QStringLiteral("their edit"));
    computer.clock->advance(CloudSync::kChangeDelaySeconds);  // the copy goes up
    computer.settle();
    const QList<Script> first = withBody(computer.library->scripts(), mine);
    ASSERT_EQ(first.size(), 1) << "the first loss is kept";
    computer.library->updateBody(first[0].id, QStringLiteral("my edit, changed in its copy"));
    computer.clock->advance(60);
    computer.settle();
    lose(QStringLiteral("their second edit"));

    EXPECT_TRUE(computer.stepUntil([&] { return computer.refresh() && other.refresh(); }, 30, {&other}))
        << computer.shown().toStdString() << " / " << other.shown().toStdString();
    const QMap<QUuid, Script> here = scriptsOf(*computer.library);
    EXPECT_EQ(scriptsOf(*other.library), here);
    EXPECT_EQ(scriptsOf(computer.server), here);
    EXPECT_EQ(computer.script(script.id).value_or(Script{}).body, QStringLiteral("their second edit"));
    EXPECT_EQ(withBody(here.values(), QStringLiteral("my edit, changed in its copy")).size(), 1);
    const QList<Script> kept = withBody(here.values(), mine);
    ASSERT_EQ(kept.size(), 1) << (kept.isEmpty() ? "the text typed again is in no file" : "kept twice");
    EXPECT_EQ(kept[0].title, conflictedCopyTitle(QStringLiteral("en"), script.title, lostAt));
    EXPECT_EQ(here.size(), 3);  // the script, the changed copy and the new one
}

// A server that gives no tags at all (no ETag, no getetag) holds three scripts of one computer.
// A computer joining takes all three, and says, as the first one does, that the server does
// not mark changed files, never "Up to date". An edit made on the first cannot name the copy it
// replaces: it waits, and is tried again at a pace that slows, never sent in a loop; the
// scripts not changed are not sent again.
TEST(HostileServer, aServerThatGivesNoTagsIsSaidOnEveryComputerAndNothingGoesInALoop) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay),
                                makeScript(QStringLiteral("c"), kDay)};
    Computer computer(scripts, {.scriptFiles = true});
    computer.server.tags = MisbehavingDavServer::Tags::none;
    QStringList shownHere, shownThere;
    recordShown(computer, shownHere);
    computer.turnOn();
    computer.refresh();
    for (const Script& script : scripts) EXPECT_EQ(computer.onServer(script), script);
    EXPECT_EQ(computer.shown(), kUnmarked);

    OtherComputer other(computer);
    recordShown(other, shownThere);
    other.refresh();
    EXPECT_EQ(scriptsOf(*other.library), scriptsOf(*computer.library));
    EXPECT_EQ(other.shown(), kUnmarked);

    // When each request for the edited script came, on the clock.
    QList<double> asked;
    computer.server.beforeAnswer = [&](const QByteArray&, const QString& path) {
        if (path == recordPath(scripts[0])) asked.append(computer.clock->now());
    };
    const qsizetype before = computer.server.requests.size();
    computer.library->updateBody(scripts[0].id, QStringLiteral("edited here"));
    computer.stepUntil([] { return false; }, 150, {&other});
    const QStringList since = computer.server.requests.mid(before);
    for (const Script& unchanged : {scripts[1], scripts[2]}) EXPECT_EQ(since.count(QStringLiteral("PUT ") + recordPath(unchanged)), 0);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_LE(asked.size(), 8) << "tries within 150 s";
    for (qsizetype i = 2; i < asked.size(); ++i) EXPECT_GE(asked[i] - asked[i - 1], asked[i - 1] - asked[i - 2]) << "try " << i;
    EXPECT_EQ(computer.shown(), kUnmarked);
    EXPECT_EQ(other.shown(), kUnmarked);
    EXPECT_FALSE(saidUpToDate(shownHere)) << shownHere.join(u'\n').toStdString();
    EXPECT_FALSE(saidUpToDate(shownThere)) << shownThere.join(u'\n').toStdString();
    EXPECT_EQ(computer.script(scripts[0].id).value_or(Script{}).body, QStringLiteral("edited here"));
}

// A server that gives every file one tag, forever: another computer's change of a script there
// reaches a computer that has not saved since (it reads every script by its content, as one
// tag for several says the tags tell nothing), which says that the server does not mark
// changed files, never "Up to date"; the computer that saved the change says the same and does
// not send it again and again.
TEST(HostileServer, aServerWithOneTagForEveryFileIsSaidByAComputerThatHasNotSaved) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay),
                                makeScript(QStringLiteral("c"), kDay)};
    Computer computer(scripts, {.scriptFiles = true});
    computer.server.tags = MisbehavingDavServer::Tags::constant;
    computer.turnOn();
    computer.refresh();
    EXPECT_EQ(computer.shown(), kUnmarked);
    OtherComputer other(computer);
    other.refresh();
    ASSERT_EQ(other.script(scripts[0].id), scripts[0]);
    QStringList shownThere;
    recordShown(other, shownThere);

    computer.library->updateBody(scripts[0].id, QStringLiteral("edited here"));
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    computer.settle();
    ASSERT_EQ(computer.onServer(scripts[0]).value_or(Script{}).body, QStringLiteral("edited here"));
    const qsizetype puts = computer.server.requests.count(QStringLiteral("PUT ") + recordPath(scripts[0]));
    computer.stepUntil([] { return false; }, 120, {&other});
    computer.refresh();
    other.refresh();
    EXPECT_EQ(other.script(scripts[0].id).value_or(Script{}).body, QStringLiteral("edited here"));
    EXPECT_EQ(other.shown(), kUnmarked);
    EXPECT_FALSE(saidUpToDate(shownThere)) << shownThere.join(u'\n').toStdString();
    EXPECT_EQ(computer.shown(), kUnmarked);
    EXPECT_EQ(computer.server.requests.count(QStringLiteral("PUT ") + recordPath(scripts[0])), puts) << "sent again";
}

// Cadenzo starts while the server is down (switched off, out of reach), and a script is edited
// then. Sync tries again within seconds, whether or not anything waits, and goes on trying while
// the server stays down: the edit is on the server within 10 s of its return, with no refresh
// asked for.
TEST(HostileServer, aStartWhileTheServerIsDownTriesAgainSoTheEditGoesSoonAfterItsReturn) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    computer.server.goAway();
    computer.relaunch();
    computer.settle();
    EXPECT_EQ(computer.shown(), QStringLiteral("Sync failed: The sync server could not be reached."));
    const QString edit = QStringLiteral("edited while the server was down");
    computer.library->updateBody(script.id, edit);
    computer.stepUntil([] { return false; }, 40);
    ASSERT_TRUE(computer.server.comeBack());
    EXPECT_TRUE(computer.stepUntil([&] { return computer.onServer(script).value_or(Script{}).body == edit; }, 10))
        << computer.shown().toStdString();
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, 10)) << computer.shown().toStdString();
}

// A computer joins a server of 120 scripts whose first seven (in the listing's order) never
// answer their downloads. The first fetch meets six requests in a row without an answer, counts
// the server away and stops; it is tried again within seconds, and that fetch goes on with the
// scripts that answer, the seven asked for behind them: the other 113 are here within two
// minutes of the join.
TEST(HostileServer, aJoinBesideDownloadsThatNeverAnswerTakesTheOthersWithinTwoMinutes) {
    const int count = 120, silent = 7;
    Computer computer;
    QList<Script> scripts;
    for (int i = 0; i < count; ++i) {
        scripts.append(makeScript(QStringLiteral("s%1").arg(i), kDay));
        computer.server.put(nameOf(scripts.last()), recordFile(scripts.last()));
    }
    std::sort(scripts.begin(), scripts.end(), [](const Script& a, const Script& b) { return nameOf(a) < nameOf(b); });
    QSet<QString> silentPaths;
    for (int i = 0; i < silent; ++i) silentPaths.insert(recordPath(scripts[i]));
    computer.server.holdWhen = [&](const QByteArray& verb, const QString& path) { return verb == "GET" && silentPaths.contains(path); };
    const auto answered = [&] {
        int here = 0;
        for (int i = silent; i < count; ++i) here += computer.script(scripts[i].id).has_value() ? 1 : 0;
        return here;
    };

    const double joined = computer.clock->now();
    computer.sync->setEnabled(true);
    while (answered() < count - silent && computer.clock->now() - joined <= 120) {
        // What is under way runs until it rests or waits on the requests held only; time moves
        // on only when no request that will be answered is still on its way (on a loaded machine
        // the answer may take longer than the seconds the clock would skip).
        TestSupport::waitUntil(
            [&] { return computer.backend->requestsUnderWay() == computer.server.held && (computer.idle() || computer.server.held > 0); },
            SyncedLibrary::kWaitMs);
        if (answered() == count - silent) break;
        computer.clock->advance(1);
        QCoreApplication::processEvents();  // the requests whose deadline passed end
    }
    EXPECT_EQ(answered(), count - silent) << "after " << computer.clock->now() - joined << " s, " << computer.shown().toStdString() << "\n"
                                          << computer.lines.join(u'\n').toStdString();
    EXPECT_LE(computer.clock->now() - joined, 120);
    EXPECT_FALSE(computer.upToDate());
    computer.server.holdWhen = nullptr;  // it holds names of this test only
}

// A user types on while a save goes out, to a server that answers saves as stored and keeps the
// copy it had (under the new tag). Each save read back shows a copy of this computer's own, the
// one before the save or one further back: it is not kept and goes again, never taken for
// another computer's text (no conflicted copy of the user's own older text). Once the server
// keeps what it is sent, the last text is there.
TEST(HostileServer, aCopyOfThisComputersOwnFoundInPlaceOfASaveIsNotKeptHoweverFarBack) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    computer.server.fault = Fault::putRetagged;
    bool holdFirst = true;  // the first save, until the user has typed on
    computer.server.holdWhen = [&](const QByteArray& verb, const QString&) { return verb == "PUT" && std::exchange(holdFirst, false); };
    computer.library->updateBody(script.id, QStringLiteral("first words"));
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return computer.server.held > 0; }, SyncedLibrary::kWaitMs));
    computer.library->updateBody(script.id, QStringLiteral("first words, and more"));
    computer.server.holdWhen = nullptr;  // it holds a flag of this test only
    computer.server.answerHeld();
    computer.settle();
    computer.stepUntil([] { return false; }, 20);
    EXPECT_EQ(computer.shown(), kNotKept);
    EXPECT_EQ(computer.library->scripts().size(), 1) << "a conflicted copy of the user's own text";
    EXPECT_TRUE(computer.lines.filter(QStringLiteral("changed here and on another computer")).isEmpty()) << computer.lines.join(u'\n').toStdString();

    computer.server.fault = Fault::none;
    EXPECT_TRUE(computer.stepUntil([&] { return computer.upToDate(); }, int(CloudSync::kRefreshIntervalSeconds) + 5))
        << computer.shown().toStdString();
    EXPECT_EQ(computer.onServer(script).value_or(Script{}).body, QStringLiteral("first words, and more"));
    EXPECT_EQ(computer.library->scripts().size(), 1);
}

// On a server whose tags never change, a save goes only after the server's copy was read and
// judged. Where that copy cannot be read (a server error), the save waits: another computer's
// text written there meanwhile is not written over, and once the copy can be read, the conflict
// rule keeps both texts.
TEST(HostileServer, onAServerWhoseTagsNeverChangeASaveWhoseServerCopyCannotBeReadWaits) {
    const QList<Script> scripts{makeScript(QStringLiteral("a"), kDay), makeScript(QStringLiteral("b"), kDay)};
    Computer computer(scripts, {.scriptFiles = true});
    computer.server.tags = MisbehavingDavServer::Tags::constant;
    computer.turnOn();
    computer.refresh();
    ASSERT_EQ(computer.shown(), kUnmarked);
    Script theirs = scripts[0];
    theirs.body = QStringLiteral("written there");
    theirs.updatedAt = kDay.addSecs(60);
    computer.server.put(nameOf(theirs), recordFile(theirs));
    bool unreadable = true;
    computer.server.answerWith = [&](const QByteArray& verb, const QString& path) {
        return unreadable && verb == "GET" && path == recordPath(theirs) ? 500 : 0;
    };
    computer.library->updateBody(scripts[0].id, QStringLiteral("edited here"));
    computer.stepUntil([] { return false; }, 30);
    EXPECT_EQ(computer.onServer(theirs).value_or(Script{}).body, QStringLiteral("written there")) << "written over unread";

    unreadable = false;
    computer.stepUntil([&] { return !withBody(computer.library->scripts(), QStringLiteral("written there")).isEmpty(); }, 60);
    computer.refresh();
    for (const QString& text : {QStringLiteral("written there"), QStringLiteral("edited here")})
        EXPECT_EQ(withBody(computer.library->scripts(), text).size(), 1) << text.toStdString();
}

// A server that lays out each file anew as it stores it (so no save reads back byte for byte),
// answers saves without a tag, and tags files by their size and their time in whole seconds.
// A save of a text as long as the one it replaces, within the same second, is held under the
// tag it replaced: read back, it is the text as sent, yet no other computer can see it as a
// change. It goes again once the server's clock has moved on, and the other computer then has
// it.
TEST(HostileServer, aSaveLaidOutAnewUnderTheTagItReplacedGoesAgain) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script}, {.scriptFiles = true});
    computer.server.tags = MisbehavingDavServer::Tags::sizeAndSeconds;
    computer.server.now = [&computer] { return computer.clock->now(); };
    computer.server.putAnswersTag = false;
    computer.server.fault = Fault::relaidOut;
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    OtherComputer other(computer);
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();

    // A tenth into a second of the server's clock: both saves fall in it.
    computer.clock->advance(std::ceil(computer.clock->now()) + 0.1 - computer.clock->now());
    computer.library->updateBody(script.id, QStringLiteral("edit one"));
    ASSERT_TRUE(computer.refresh()) << computer.shown().toStdString();
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    ASSERT_EQ(other.script(script.id).value_or(Script{}).body, QStringLiteral("edit one"));
    const QByteArray tag = computer.server.records.at(nameOf(script)).tag;
    computer.library->updateBody(script.id, QStringLiteral("edit two"));
    computer.refresh();
    ASSERT_EQ(computer.server.records.at(nameOf(script)).tag, tag) << "the race this test stages did not happen";

    EXPECT_TRUE(computer.stepUntil([&] { return other.refresh() && other.script(script.id).value_or(Script{}).body == QStringLiteral("edit two"); },
                                   10, {&other}))
        << other.script(script.id).value_or(Script{}).body.toStdString();
    EXPECT_NE(computer.server.records.at(nameOf(script)).tag, tag);
}

// A script from a computer whose clock runs ahead comes dated ten minutes on: it is listed as
// of when it came, below a script edited here since, also once Cadenzo has started again while
// its date still lies ahead.
TEST(HostileServer, aScriptThatCameDatedAheadIsListedAsOfItsArrivalAfterARelaunch) {
    const Script mine = makeScript(QStringLiteral("mine"), kDay);
    Computer computer({mine}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    OtherComputer other(computer, {}, 600);
    ASSERT_TRUE(other.refresh()) << other.shown().toStdString();
    const Script theirs = makeScript(QStringLiteral("theirs"), computer.clock->wallNow().addSecs(600));  // the other computer's now
    other.library->add(theirs);
    computer.clock->advance(CloudSync::kChangeDelaySeconds);
    other.settle();
    ASSERT_TRUE(computer.refresh()) << computer.shown().toStdString();
    const QDateTime came = computer.clock->wallNow();
    ASSERT_EQ(computer.script(theirs.id).value_or(Script{}).updatedAt, theirs.updatedAt);
    computer.clock->advance(60);
    computer.library->updateBody(mine.id, QStringLiteral("edited here"));
    const auto order = [&] {
        QStringList titles;
        for (const Script& script : computer.library->scripts()) titles.append(script.title);
        return titles;
    };
    ASSERT_EQ(order(), (QStringList{QStringLiteral("mine"), QStringLiteral("theirs")}));

    computer.clock->advance(60);
    computer.settle();
    computer.relaunch();
    computer.settle();
    EXPECT_EQ(order(), (QStringList{QStringLiteral("mine"), QStringLiteral("theirs")}));
    const std::optional<Script> after = computer.script(theirs.id);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(computer.library->listedDate(*after).toSecsSinceEpoch(), came.toSecsSinceEpoch());
}

// Cadenzo quits while a save is on its way (its request aborted as sync goes), and starts again
// over the same files, five times in a row: it never stops on an answer that comes for a request
// already given up, and the last edit reaches the server.
TEST(HostileServer, aRelaunchWhileASaveIsOnItsWayLosesNothing) {
    const Script script = makeScript(QStringLiteral("talk"), kDay);
    Computer computer({script}, {.scriptFiles = true});
    ASSERT_TRUE(computer.turnOn()) << computer.shown().toStdString();
    QString edit;
    for (int i = 0; i < 5; ++i) {
        edit = QStringLiteral("edited before quitting, %1").arg(i);
        computer.library->updateBody(script.id, edit);
        computer.clock->advance(CloudSync::kChangeDelaySeconds);  // its send starts
        computer.relaunch();
        computer.settle();
    }
    EXPECT_TRUE(computer.stepUntil([&] { return computer.onServer(script).value_or(Script{}).body == edit; }, 10))
        << computer.shown().toStdString();
    EXPECT_EQ(computer.library->scripts().size(), 1);
}
