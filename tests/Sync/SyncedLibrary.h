#pragma once

#include "Sync/CloudSync.h"

#include "FakeClock.h"

#include "Scripts/MemoryScriptStore.h"

#include "TestSupport.h"

#include <QStringList>

#include <memory>

// A library in memory and the sync object over it, with the build switch on, for tests that
// give it a server side, a keyring and a clock of their own; sync's log lines are kept in
// `lines`.
struct SyncedLibrary {
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<CloudSync> sync;
    QStringList lines;

    SyncedLibrary(const QList<Script>& scripts, const std::shared_ptr<FakeClock>& clock, const std::shared_ptr<SecretStore>& secrets,
                  const std::shared_ptr<SyncBackend>& backend, const QString& name) {
        auto store = std::make_shared<MemoryScriptStore>();
        for (const Script& script : scripts) store->save(script);
        library = std::make_unique<LibraryModel>(store, clock);
        CloudSyncServices services;
        services.clock = clock;
        services.secrets = secrets;
        services.backend = backend;
        services.buildEnabled = true;
        services.log = [this](const QString& line) { lines.append(line); };
        sync = std::make_unique<CloudSync>(*library, TestSupport::freshFolder(name) + QStringLiteral("/Sync"), services);
    }
    ~SyncedLibrary() {
        sync.reset();
        library.reset();
    }
    SyncedLibrary(const SyncedLibrary&) = delete;
    SyncedLibrary& operator=(const SyncedLibrary&) = delete;

    // No connection or refresh runs.
    bool idle() const {
        const CloudSync::Status::Kind kind = sync->status().kind;
        return !sync->isConnecting() && kind != CloudSync::Status::Kind::syncing && kind != CloudSync::Status::Kind::checking;
    }
    void settle(int timeoutMs = 20000) const {
        TestSupport::waitUntil([this] { return idle(); }, timeoutMs);
    }
    std::optional<Script> script(const QUuid& id) const {
        for (const Script& script : library->scripts())
            if (script.id == id) return script;
        return std::nullopt;
    }
};
