// Library sync through a WebDAV server on this computer (Apache with mod_dav, started here),
// with the real WebDAV side, engine and state files; the scripts live in memory.
//
//   firstSyncUpload     a library of 1,000 scripts syncs for the first time: the zone is made
//                       and every script uploaded (seconds, requests sent).
//   firstSyncDownload   a second computer with an empty library syncs for the first time and
//                       downloads the 1,000 scripts.
//   incrementalSync     one script edited on the first computer: its refresh sends it, the
//                       second computer's refresh fetches it (requests of each).
#include "Sync/CloudSync.h"
#include "Sync/WebDavBackend.h"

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

// One computer: a library in memory and sync over WebDAV with a Sync folder of its own.
struct Computer {
    std::shared_ptr<MemoryScriptStore> store = std::make_shared<MemoryScriptStore>();
    std::shared_ptr<WebDavBackend> backend;
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<CloudSync> sync;

    explicit Computer(int scripts) {
        const QDateTime at = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < scripts; ++i) store->save(sampleScript(i, at));
        library = std::make_unique<LibraryModel>(store, systemClock());
        backend = std::make_shared<WebDavBackend>(std::make_shared<SyncAccountStore>(theSecrets), systemClock());
        CloudSyncServices services;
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
};

void emptyServer() { QDir(theServer->dataFolder() + QStringLiteral("/cadenzo")).removeRecursively(); }

void firstSyncUpload(benchmark::State& state) {
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyServer();
        Computer computer(kScripts);
        state.ResumeTiming();
        if (!computer.startAndWait()) state.SkipWithError(computer.sync->status().text.toUtf8().constData());
        requests = computer.backend->requestsSent();
    }
    state.counters["requests"] = requests;
}
BENCHMARK(firstSyncUpload)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void firstSyncDownload(benchmark::State& state) {
    emptyServer();
    Computer first(kScripts);
    if (!first.startAndWait()) state.SkipWithError("the first computer did not upload");
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Computer second(0);
        state.ResumeTiming();
        if (!second.startAndWait() || second.library->scripts().size() != kScripts) state.SkipWithError("the library did not arrive");
        state.PauseTiming();
        requests = second.backend->requestsSent();
        second.library->waitForSaves();
        state.ResumeTiming();
    }
    state.counters["requests"] = requests;
}
BENCHMARK(firstSyncDownload)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void incrementalSync(benchmark::State& state) {
    emptyServer();
    Computer first(kScripts), second(0);
    if (!first.startAndWait() || !second.startAndWait()) state.SkipWithError("no first sync");
    int edit = 0, sendRequests = 0, fetchRequests = 0;
    for (auto _ : state) {
        // A different script each time, as the server marks a file's tag weak for a second.
        const QUuid id = first.library->scripts()[(edit * 37) % kScripts].id;
        first.library->updateBody(id, QStringLiteral("edit %1").arg(++edit));
        const int sentBefore = first.backend->requestsSent(), fetchedBefore = second.backend->requestsSent();
        if (!first.refreshAndWait() || !second.refreshAndWait()) state.SkipWithError("the edit did not travel");
        sendRequests = first.backend->requestsSent() - sentBefore;
        fetchRequests = second.backend->requestsSent() - fetchedBefore;
    }
    state.counters["sender_requests"] = sendRequests;
    state.counters["receiver_requests"] = fetchRequests;
}
BENCHMARK(incrementalSync)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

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
