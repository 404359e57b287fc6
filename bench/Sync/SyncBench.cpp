// Library sync through a WebDAV server on this computer (Apache with mod_dav, started here),
// with the real WebDAV side, engine and state files; the scripts live in memory.
//
//   firstSyncUpload     a library of 1,000 scripts syncs for the first time: the zone is made
//                       and every script uploaded (seconds, requests sent, body bytes moved).
//   firstSyncDownload   a second computer with an empty library syncs for the first time and
//                       downloads the 1,000 scripts.
//   oneEdit/<scripts>   two computers share a library of 10 or 1,000 scripts; one script is
//                       edited on the first, which sends it as the application does (a few
//                       seconds after the edit), and the second computer's next refresh brings
//                       it. Requests and body bytes (of the requests and of their answers) of
//                       the sender and of the receiver, for one edit.
#include "Sync/CloudSync.h"
#include "Sync/WebDavBackend.h"

#include "FakeClock.h"
#include "LocalDavServer.h"

#include "Scripts/MemoryScriptStore.h"
#include "Scripts/ScriptCoding.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kScripts = 1000;

// A keyring in memory that holds the one password.
class BenchSecrets final : public SecretStore {
public:
    QByteArray password;
    bool store(const QString&, const QString&, const QString&, const QByteArray& secret, QString*) override {
        password = secret;
        return true;
    }
    std::optional<QByteArray> lookup(const QString&, const QString&) override { return password; }
    std::vector<Item> items(const QString&) override { return {}; }
    void remove(const QString&, const QString&) override {}
};

LocalDavServer* theServer = nullptr;
QTemporaryDir* theFolder = nullptr;
std::shared_ptr<BenchSecrets> theSecrets;
int computers = 0;

// A script of a few hundred characters, as people keep them.
Script sampleScript(int index, const QDateTime& at) {
    QString body;
    for (int line = 0; line < 12; ++line)
        body += QStringLiteral("Line %1 of script %2: the words a presenter reads aloud, slide by slide.\n").arg(line).arg(index);
    return Script{QUuid::createUuid(), QStringLiteral("Script %1").arg(index), body, TextDirection::ltr, {}, at, at};
}

bool runUntil(const std::function<bool()>& done, int timeoutMs = 600000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 5);
    return done();
}

// One computer: a library in memory and sync over WebDAV with a Sync folder of its own. Sync's
// timers run on a clock the benchmark steps (no refresh comes by itself); the network's on
// real time.
struct Computer {
    std::shared_ptr<MemoryScriptStore> store = std::make_shared<MemoryScriptStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<WebDavBackend> backend;
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<CloudSync> sync;

    explicit Computer(int scripts) {
        const QDateTime at = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < scripts; ++i) store->save(sampleScript(i, at));
        library = std::make_unique<LibraryModel>(store, systemClock());
        backend = std::make_shared<WebDavBackend>(std::make_shared<SyncAccountStore>(theSecrets), systemClock());
        CloudSyncServices services;
        services.clock = clock;
        services.secrets = theSecrets;
        services.backend = backend;
        services.buildEnabled = true;
        services.log = [](const QString&) {};
        sync = std::make_unique<CloudSync>(*library, theFolder->path() + QStringLiteral("/computer%1/Sync").arg(++computers), services);
    }
    bool settled() const {
        const auto kind = sync->status().kind;
        return !sync->isConnecting() && kind != CloudSync::Status::Kind::checking && kind != CloudSync::Status::Kind::syncing;
    }
    bool upToDate() const { return sync->status().kind == CloudSync::Status::Kind::upToDate; }
    bool startAndWait() {
        sync->start();
        return runUntil([&] { return settled(); }) && upToDate();
    }
    bool refreshAndWait() {
        sync->refresh();
        return runUntil([&] { return settled(); }) && upToDate();
    }
    // The change delay passes: what waits is sent.
    bool sendEditAndWait() {
        clock->advance(CloudSync::kChangeDelaySeconds);
        return runUntil([&] { return settled(); }) && upToDate();
    }
    qint64 bodyBytes() const { return backend->bodyBytesSent() + backend->bodyBytesReceived(); }
};

void emptyServer() { QDir(theServer->dataFolder() + QStringLiteral("/cadenzo")).removeRecursively(); }

void firstSyncUpload(benchmark::State& state) {
    int requests = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyServer();
        Computer computer(kScripts);
        state.ResumeTiming();
        if (!computer.startAndWait()) state.SkipWithError(computer.sync->status().text.toUtf8().constData());
        requests = computer.backend->requestsSent();
        bytes = computer.bodyBytes();
    }
    state.counters["requests"] = requests;
    state.counters["body_kB"] = double(bytes) / 1000;
}
BENCHMARK(firstSyncUpload)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void firstSyncDownload(benchmark::State& state) {
    emptyServer();
    Computer first(kScripts);
    if (!first.startAndWait()) state.SkipWithError("the first computer did not upload");
    int requests = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Computer second(0);
        state.ResumeTiming();
        if (!second.startAndWait() || second.library->scripts().size() != kScripts) state.SkipWithError("the library did not arrive");
        state.PauseTiming();
        requests = second.backend->requestsSent();
        bytes = second.bodyBytes();
        second.library->waitForSaves();
        state.ResumeTiming();
    }
    state.counters["requests"] = requests;
    state.counters["body_kB"] = double(bytes) / 1000;
}
BENCHMARK(firstSyncDownload)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void oneEdit(benchmark::State& state) {
    const int scripts = int(state.range(0));
    emptyServer();
    Computer first(scripts), second(0);
    if (!first.startAndWait() || !second.startAndWait()) {
        state.SkipWithError("no first sync");
        return;
    }
    QList<QUuid> ids;
    for (const Script& script : first.library->scripts()) ids.append(script.id);
    // Apache marks a file's tag weak for a second after it was written: let the first sync's
    // tags become strong, and edit a different script each time.
    runUntil([] { return false; }, 1200);
    int edit = 0, sendRequests = 0, fetchRequests = 0;
    qint64 sendBytes = 0, fetchBytes = 0;
    for (auto _ : state) {
        const QUuid id = ids[edit % scripts];
        first.library->updateBody(id, QStringLiteral("edit %1").arg(++edit));
        const int sentBefore = first.backend->requestsSent(), fetchedBefore = second.backend->requestsSent();
        const qint64 sentBytesBefore = first.bodyBytes(), fetchedBytesBefore = second.bodyBytes();
        if (!first.sendEditAndWait() || !second.refreshAndWait()) state.SkipWithError("the edit did not travel");
        sendRequests = first.backend->requestsSent() - sentBefore;
        fetchRequests = second.backend->requestsSent() - fetchedBefore;
        sendBytes = first.bodyBytes() - sentBytesBefore;
        fetchBytes = second.bodyBytes() - fetchedBytesBefore;
    }
    state.counters["sender_requests"] = sendRequests;
    state.counters["sender_body_kB"] = double(sendBytes) / 1000;
    state.counters["receiver_requests"] = fetchRequests;
    state.counters["receiver_body_kB"] = double(fetchBytes) / 1000;
}
BENCHMARK(oneEdit)->Arg(10)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    theFolder = &folder;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    benchmark::Initialize(&argc, argv);
    LocalDavServer server;
    if (!server.problem().isEmpty()) {
        fprintf(stderr, "no local WebDAV server: %s\n", qPrintable(server.problem()));
        return 1;
    }
    theServer = &server;
    theSecrets = std::make_shared<BenchSecrets>();
    QString error;
    SyncAccountStore(theSecrets).save({server.folderUrl(), server.user()}, server.password(), &error);
    QSettings().setValue(CloudSync::kEnabledKey, true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theSecrets.reset();
    return 0;
}
