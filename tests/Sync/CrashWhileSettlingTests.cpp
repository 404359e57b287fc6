// A computer stops (killed, the power gone) at each of its durable writes in turn while it
// settles a conflict, on the side whose text wins and on the side whose text loses; started
// again from its files, it and the other computer sync until both rest: every text typed must
// then be in exactly one script, on both computers and on the server alike.
#include "Sync/CloudSync.h"
#include "Sync/CloudSyncSection.h"

#include "FakeClock.h"
#include "MemorySecretStore.h"
#include "MemorySyncBackend.h"
#include "QtPrinting.h"
#include "SkewedClock.h"
#include "SyncedLibrary.h"

#include "Platform/AtomicFile.h"
#include "Platform/Localization.h"
#include "Sync/ScriptPayload.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using Kind = CloudSync::Status::Kind;

const QDateTime kDay(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);

// A computer's side of the server in memory that answers nothing once the computer has
// stopped.
struct StoppableServerSide {
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<MemorySyncBackend> backend;

    explicit StoppableServerSide(const std::shared_ptr<MemorySyncServer>& server) : backend(std::make_shared<MemorySyncBackend>(server)) {
        backend->fail = [stopped = stopped](MemorySyncBackend::Operation, const QString&) -> std::optional<SyncError> {
            if (*stopped) return MemorySyncBackend::error(SyncCode::networkUnavailable);
            return std::nullopt;
        };
    }
};

struct Computer : StoppableServerSide, SyncedLibrary {
    Computer(const std::shared_ptr<MemorySyncServer>& server, const std::shared_ptr<Clock>& clock,
             const std::shared_ptr<SecretStore>& secrets, const QList<Script>& scripts, const QString& name)
        : StoppableServerSide(server), SyncedLibrary(scripts, clock, secrets, backend, name, {.scriptFiles = true}) {}

    bool upToDate() const { return sync->status().kind == Kind::upToDate; }
    QString shown() const { return CloudSyncSection::statusText(sync->status()); }
};

// Stops a computer after the first `allowed` of its durable writes from now on (the writes of
// files under its folder: its scripts, "engine.json", "records.json" and the rest): every later
// one is left undone, and its server side answers nothing more. Knows which file each write
// was, up to the stop.
class StopAfterWrites {
public:
    StopAfterWrites(const Computer& computer, int allowed) : m_state(std::make_shared<State>()) {
        m_state->folder = computer.folder + QLatin1Char('/');
        m_state->allowed = allowed;
        m_state->stopped = computer.stopped;
        AtomicFile::setTestWriteGate([state = m_state](const QString& path) {
            if (!path.startsWith(state->folder)) return true;
            const std::lock_guard<std::mutex> lock(state->lock);
            if (*state->stopped) return false;
            if (int(state->written.size()) == state->allowed) {
                *state->stopped = true;
                return false;
            }
            state->written.append(QFileInfo(path).fileName());
            return true;
        });
    }
    ~StopAfterWrites() { lift(); }
    StopAfterWrites(const StopAfterWrites&) = delete;
    StopAfterWrites& operator=(const StopAfterWrites&) = delete;

    // Every write happens again.
    void lift() { AtomicFile::setTestWriteGate(nullptr); }

    bool stopped() const { return *m_state->stopped; }
    QStringList written() const {
        const std::lock_guard<std::mutex> lock(m_state->lock);
        return m_state->written;
    }

private:
    struct State {
        QString folder;
        int allowed = 0;
        std::shared_ptr<std::atomic<bool>> stopped;
        std::mutex lock;
        QStringList written;
    };
    std::shared_ptr<State> m_state;
};

// A library's scripts, their dates to the second, as a script file keeps them.
QMap<QUuid, Script> bySecond(const QList<Script>& scripts) {
    QMap<QUuid, Script> found;
    for (Script script : scripts) {
        script.createdAt = QDateTime::fromSecsSinceEpoch(script.createdAt.toSecsSinceEpoch(), Qt::UTC);
        script.updatedAt = QDateTime::fromSecsSinceEpoch(script.updatedAt.toSecsSinceEpoch(), Qt::UTC);
        found.insert(script.id, script);
    }
    return found;
}

QList<Script> scriptsOn(const MemorySyncServer& server) {
    QList<Script> scripts;
    for (const auto& [name, stored] : server.records)
        if (const std::optional<Script> script = stored.payload ? ScriptPayload::decode(*stored.payload) : std::nullopt) scripts.append(*script);
    return scripts;
}

enum class Met { byFetch, byRefusedSave };

struct Case {
    const char* name;
    Met met;
    qint64 otherAheadSeconds;  // ahead: the other computer's text is the later one and wins
};

// One computer edits a script the other has just changed on the server, and meets that change
// as the case says; it stops after `allowed` of its durable writes from then on. What went
// wrong, if anything; `stopped` tells whether it stopped at all (a larger `allowed` no longer
// stops it).
QString settle(const Case& c, int allowed, bool* stopped) {
    const auto clock = std::make_shared<FakeClock>();
    const auto server = std::make_shared<MemorySyncServer>();
    const auto secrets = std::make_shared<MemorySecretStore>();
    const Script talk{QUuid::createUuid(), QStringLiteral("talk"), QStringLiteral("first text"), TextDirection::ltr, {}, kDay, kDay};
    Computer one(server, clock, secrets, {talk}, QStringLiteral("one"));
    Computer two(server, std::make_shared<SkewedClock>(clock, c.otherAheadSeconds), secrets, {}, QStringLiteral("two"));
    for (Computer* computer : {&one, &two}) {
        computer->sync->start();
        computer->settle();
        if (!computer->upToDate()) return QStringLiteral("not up to date at first: ") + computer->shown();
    }

    const QString texts[] = {QStringLiteral("one's text"), QStringLiteral("two's text")};
    two.library->updateBody(talk.id, texts[1]);
    clock->advance(CloudSync::kChangeDelaySeconds);
    two.settle();
    one.library->updateBody(talk.id, texts[0]);
    clock->advance(LibraryModel::kSaveDelaySeconds);
    one.library->waitForSaves();
    QStringList written;  // the files of the writes that happened, up to the stop
    {
        StopAfterWrites stop(one, allowed);
        if (c.met == Met::byFetch) one.sync->refresh();
        else clock->advance(CloudSync::kChangeDelaySeconds);
        one.settle();
        one.library->waitForSaves();
        *stopped = stop.stopped();
        written = stop.written();
        // Started again from what its files hold, its server side answering again.
        if (*stopped) {
            one.restart([&] {
                stop.lift();
                *one.stopped = false;
            });
        }
    }
    for (int round = 0; round < 30; ++round) {
        one.sync->refresh();
        one.settle();
        two.sync->refresh();
        two.settle();
        if (one.upToDate() && two.upToDate() && bySecond(one.library->scripts()) == bySecond(two.library->scripts())) break;
        clock->advance(1);
    }

    QStringList problems;
    if (!one.upToDate() || !two.upToDate()) problems.append(QStringLiteral("not at rest: ") + one.shown() + QStringLiteral(" / ") + two.shown());
    const QMap<QUuid, Script> here = bySecond(one.library->scripts()), there = bySecond(two.library->scripts());
    const QMap<QUuid, Script> onServer = bySecond(scriptsOn(*server));
    if (here != there) problems.append(QStringLiteral("the two libraries differ"));
    if (here != onServer) problems.append(QStringLiteral("the server differs"));
    problems += textsNotKeptOnce({texts[0], texts[1]}, {&here, &there, &onServer});
    if (problems.isEmpty()) return {};
    return problems.join(QStringLiteral("; ")) + QStringLiteral(" (written: ") + written.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace

TEST(CrashWhileSettling, aComputerStoppedAtAnyWriteOfASettlingLosesNoTextAndEndsAlike) {
    const SyncOn on;
    const Case cases[] = {
        {"met by a fetch, its text losing", Met::byFetch, 600},
        {"met by a fetch, its text winning", Met::byFetch, -600},
        {"met by a refused save, its text losing", Met::byRefusedSave, 600},
        {"met by a refused save, its text winning", Met::byRefusedSave, -600},
    };
    for (const Case& c : cases) {
        QStringList wrong;
        bool stopped = true;
        int allowed = 0;
        for (; stopped && allowed < 100; ++allowed) {
            const QString problem = settle(c, allowed, &stopped);
            if (!problem.isEmpty()) wrong.append(QStringLiteral("stopped after %1 writes: %2").arg(allowed).arg(problem));
        }
        EXPECT_FALSE(stopped) << c.name << ": it still stopped after " << allowed << " writes";
        EXPECT_GT(allowed, 3) << c.name << ": too few writes to stop at";
        EXPECT_TRUE(wrong.isEmpty()) << c.name << ", " << wrong.size() << " of " << allowed << " stops:\n"
                                     << wrong.join(u'\n').toStdString();
    }
}
