#pragma once

#include "Sync/CloudSync.h"

#include "FakeClock.h"

#include "Platform/Localization.h"
#include "Scripts/JSONScriptStore.h"
#include "Scripts/MemoryScriptStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

// The scripts a library holds, by id.
inline QMap<QUuid, Script> scriptsOf(const LibraryModel& library) {
    QMap<QUuid, Script> scripts;
    for (const Script& script : library.scripts()) scripts.insert(script.id, script);
    return scripts;
}

// How the texts given are kept across the libraries and servers given: each must be the text of
// exactly one script. What is wrong; empty when each is.
inline QStringList textsNotKeptOnce(const QStringList& texts, std::initializer_list<const QMap<QUuid, Script>*> places) {
    QStringList wrong;
    for (const QString& text : texts) {
        QSet<QUuid> holding;
        for (const QMap<QUuid, Script>* scripts : places)
            for (const Script& script : *scripts)
                if (script.body == text) holding.insert(script.id);
        if (holding.size() != 1) wrong.append(text + (holding.isEmpty() ? QStringLiteral(" is in no file") : QStringLiteral(" is kept twice")));
    }
    return wrong;
}

// Sync switched on, the interface in English, for a test's length.
struct SyncOn {
    SyncOn() {
        TestSupport::clearSettings();
        Localization::setLanguage(QStringLiteral("en"));
        QSettings().setValue(CloudSync::kEnabledKey, true);
    }
    ~SyncOn() { Localization::setLanguage(QStringLiteral("he")); }
};

// What a test may choose of a SyncedLibrary.
struct SyncedLibraryOptions {
    // The scripts live in files, "<ID>.json" in the folder's "Scripts", as in the application;
    // else in memory.
    bool scriptFiles = false;
    // Scripts that stay on this computer (the practice script of a first launch).
    std::function<bool(const Script&)> keepsHere = nullptr;
    // Sync's timers fire a little before their time, as a millisecond timer that drops the
    // fraction of its delay does.
    bool timersFireEarly = false;
    // Sync's timers fire a little after their time, as a timer does whose turn comes after
    // other events that arrived at the same moment (a reply that ends a refresh).
    bool timersFireLate = false;
};

// The test's clock, with timers that fire half a millisecond before their time (or after it).
class OffTimeTimerClock final : public Clock {
public:
    static constexpr double kOffSeconds = 0.0005;

    OffTimeTimerClock(std::shared_ptr<Clock> clock, bool late) : m_clock(std::move(clock)), m_late(late) {}
    double now() const override { return m_clock->now(); }
    QDateTime wallNow() const override { return m_clock->wallNow(); }
    std::unique_ptr<Timer> schedule(double seconds, std::function<void()> action) override {
        return m_clock->schedule(std::max(0.0, m_late ? seconds + kOffSeconds : seconds - kOffSeconds), std::move(action));
    }

private:
    std::shared_ptr<Clock> m_clock;
    bool m_late;
};

// A library and the sync object over it, with the build switch on, for tests that give it a
// server side, a keyring and a clock of their own, in a fresh folder that stands for the
// application's data folder (the Sync folder is its "Sync"); sync's log lines are kept in
// `lines`.
struct SyncedLibrary {
    // The longest a wait for an event may take on a loaded machine before the test gives up.
    static constexpr int kWaitMs = 60000;

    QString folder;
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<CloudSync> sync;
    QStringList lines;

    SyncedLibrary(const QList<Script>& scripts, const std::shared_ptr<Clock>& clock, const std::shared_ptr<SecretStore>& secrets,
                  const std::shared_ptr<SyncBackend>& backend, const QString& name, const SyncedLibraryOptions& options = {})
        : folder(TestSupport::freshFolder(name)), m_clock(clock), m_secrets(secrets), m_backend(backend), m_options(options) {
        std::shared_ptr<ScriptStore> store;
        if (options.scriptFiles) store = std::make_shared<JSONScriptStore>(scriptsFolder());
        else store = std::make_shared<MemoryScriptStore>();
        for (const Script& script : scripts) store->save(script);
        open(store);
    }
    ~SyncedLibrary() {
        sync.reset();
        library.reset();
    }
    SyncedLibrary(const SyncedLibrary&) = delete;
    SyncedLibrary& operator=(const SyncedLibrary&) = delete;

    // The application quits (its library saved) and, once `meanwhile` has run, starts again
    // over the same folder; sync starts as at launch. Only for a library in files.
    void relaunch(const std::function<void()>& meanwhile = nullptr) {
        library->saveAll();
        restart(meanwhile);
    }
    // The same after the application stopped where it was (killed, a power cut): nothing more
    // is saved; the next start reads what its files hold.
    void restart(const std::function<void()>& meanwhile = nullptr) {
        sync.reset();
        library.reset();
        if (meanwhile) meanwhile();
        open(std::make_shared<JSONScriptStore>(scriptsFolder()));
        sync->start();
    }

    // No connection or refresh runs.
    bool idle() const {
        const CloudSync::Status::Kind kind = sync->status().kind;
        return !sync->isConnecting() && kind != CloudSync::Status::Kind::syncing && kind != CloudSync::Status::Kind::checking;
    }
    // Waits for the end of what is under way; the budget is only how long a loaded machine may
    // take, as the end decides.
    void settle(int timeoutMs = kWaitMs) const {
        TestSupport::waitUntil([this] { return idle(); }, timeoutMs);
    }
    QString scriptsFolder() const { return folder + QStringLiteral("/Scripts"); }
    QString syncFolder() const { return folder + QStringLiteral("/Sync"); }
    // The files under the Sync folder's "Removed", as paths below it ("<day>/<name>").
    QStringList removedFiles() const {
        const QString removed = syncFolder() + QStringLiteral("/Removed");
        QStringList files;
        QDirIterator it(removed, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files.append(QDir(removed).relativeFilePath(it.next()));
        files.sort();
        return files;
    }
    std::optional<Script> script(const QUuid& id) const {
        for (const Script& script : library->scripts())
            if (script.id == id) return script;
        return std::nullopt;
    }

private:
    void open(const std::shared_ptr<ScriptStore>& store) {
        library = std::make_unique<LibraryModel>(store, m_clock);
        CloudSyncServices services;
        services.clock = m_options.timersFireEarly || m_options.timersFireLate
                             ? std::make_shared<OffTimeTimerClock>(m_clock, m_options.timersFireLate)
                             : std::shared_ptr<Clock>(m_clock);
        services.secrets = m_secrets;
        services.backend = m_backend;
        services.buildEnabled = true;
        services.log = [this](const QString& line) { lines.append(line); };
        services.keepsHere = m_options.keepsHere;
        sync = std::make_unique<CloudSync>(*library, syncFolder(), services);
    }

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<SyncBackend> m_backend;
    SyncedLibraryOptions m_options;
};
