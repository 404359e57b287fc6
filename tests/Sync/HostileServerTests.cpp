// Library sync against a WebDAV server that misbehaves in one way at a time (a loopback server
// of the test's own): what the WebDAV side makes of each answer, and what the user sees and
// the library keeps when sync meets it.
#include "Sync/CloudSync.h"
#include "Sync/WebDavBackend.h"

#include "FakeClock.h"
#include "MemorySecretStore.h"
#include "MisbehavingDavServer.h"
#include "QtPrinting.h"
#include "SyncedLibrary.h"

#include "Platform/Localization.h"
#include "Scripts/ScriptCoding.h"
#include "Sync/ScriptPayload.h"

#include "TestSupport.h"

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
            TestSupport::waitUntil([&] { return server.headersSent > 0 && server.bytesTrickled >= (server.fault == Fault::trickle ? 3 : 0); }, 2000);
            clock->advance(WebDavBackend::kRequestDeadlineSeconds);
        }
        if (!TestSupport::waitUntil([&] { return task.isReady(); }, 2000)) {
            backend->cancelAll();
            QCoro::waitFor(std::move(task));
            return std::nullopt;
        }
        return QCoro::waitFor(std::move(task));
    }
};

// A computer whose library syncs through the misbehaving server.
struct Computer : Client, SyncedLibrary {
    explicit Computer(const QList<Script>& scripts = {}) : SyncedLibrary(scripts, clock, secrets, backend, QStringLiteral("hostile")) {}

    // Switches sync on, or refreshes, and waits for the end; true when it ended up to date.
    bool turnOn() {
        sync->setEnabled(true);
        settle(5000);
        return sync->status().kind == Kind::upToDate;
    }
    bool refresh() {
        sync->refresh();
        settle(5000);
        return sync->status().kind == Kind::upToDate;
    }
    std::optional<Script> onServer(const Script& script) const {
        const auto found = server.records.find(nameOf(script));
        if (found == server.records.end()) return std::nullopt;
        const QJsonValue payload = QJsonDocument::fromJson(found->second.body).object().value(QStringLiteral("payload"));
        return ScriptPayload::decode(QJsonDocument(payload.toObject()).toJson());
    }
};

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
    computer.settle(5000);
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
    EXPECT_TRUE(TestSupport::waitUntil([&] { return computer.server.bytesTrickled >= 3; }));
    EXPECT_EQ(computer.sync->status().kind, Kind::checking);
    computer.clock->advance(WebDavBackend::kRequestDeadlineSeconds);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return computer.idle(); }, 2000));
    EXPECT_EQ(computer.sync->status(), CloudSync::Status::failed(QStringLiteral("The sync server did not answer in time.")));
    EXPECT_TRUE(computer.lines.contains(QRegularExpression(QStringLiteral("^account status failed: PROPFIND .*in time"))))
        << computer.lines.join(u'\n').toStdString();
    computer.backend->cancelAll();
}
