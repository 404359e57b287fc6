// Two computers edit one script at once: every order of the two computers' steps against a
// server whose tags are a file's size and its time in whole seconds (as nginx makes them), so two
// writes of one length within a second get one tag, and two of the orders against Apache; each
// ending with every text typed in some file, once.
#include "Sync/CloudSync.h"
#include "Sync/CloudSyncSection.h"
#include "Sync/WebDavBackend.h"
#include "Sync/WebDavProtocol.h"

#include "FakeClock.h"
#include "LocalDavServer.h"
#include "MemorySecretStore.h"
#include "MemorySyncBackend.h"
#include "QtPrinting.h"
#include "SkewedClock.h"
#include "SyncedLibrary.h"

#include "Platform/Localization.h"
#include "Sync/ScriptPayload.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <coroutine>
#include <vector>

namespace {

using Kind = CloudSync::Status::Kind;

const QDateTime kDay(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);

// A server's tag made of the record's size and the second it was written in.
std::function<QByteArray(const MemorySyncServer::Stored&)> sizeAndSeconds(const std::shared_ptr<FakeClock>& clock) {
    return [clock](const MemorySyncServer::Stored& stored) {
        const qint64 second = qint64(std::floor(clock->now()));
        return '"' + QByteArray::number(second, 16) + '-' + QByteArray::number(stored.payload.value_or(QByteArray()).size(), 16) + '"';
    };
}

// A computer's server side that holds back every read-back while `hold` says so, until
// release().
class HeldReadBacks final : public SyncBackend {
public:
    explicit HeldReadBacks(std::shared_ptr<SyncBackend> inner) : m_inner(std::move(inner)) {}
    ~HeldReadBacks() override { release(); }

    bool hold = false;
    int held() const { return int(m_held.size()); }
    void release() {
        const std::vector<std::coroutine_handle<>> held = std::exchange(m_held, {});
        for (const std::coroutine_handle<> handle : held) handle.resume();
    }

    QString accountIdentity() const override { return m_inner->accountIdentity(); }
    QCoro::Task<SyncResult<int>> accountStatus() override { return m_inner->accountStatus(); }
    QCoro::Task<SyncResult<QList<SyncZoneEntry>>> listZone() override { return m_inner->listZone(); }
    QCoro::Task<SyncResult<SyncRecord>> fetchRecord(QString name) override { return m_inner->fetchRecord(std::move(name)); }
    QCoro::Task<SyncResult<SyncSaved>> saveRecord(SyncRecord record) override { return m_inner->saveRecord(std::move(record)); }
    QCoro::Task<SyncResult<SyncReadBack>> readBack(SyncRecord record) override {
        if (hold) co_await Gate{this};
        QCoro::Task<SyncResult<SyncReadBack>> reading = m_inner->readBack(std::move(record));
        co_return co_await reading;
    }
    QCoro::Task<std::optional<SyncError>> deleteRecord(QString name, QByteArray tag) override {
        return m_inner->deleteRecord(std::move(name), std::move(tag));
    }
    QCoro::Task<std::optional<SyncError>> saveZone() override { return m_inner->saveZone(); }
    void cancelAll() override { m_inner->cancelAll(); }

private:
    struct Gate {
        HeldReadBacks* backend;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { backend->m_held.push_back(handle); }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<SyncBackend> m_inner;
    std::vector<std::coroutine_handle<>> m_held;
};

struct HeldServerSide {
    std::shared_ptr<HeldReadBacks> backend;
};

// One computer on the shared server: its library and its sync, whose engine the test steps.
struct Computer : HeldServerSide, SyncedLibrary {
    std::optional<QCoro::Task<std::optional<SyncError>>> sending;  // a send held at its read-back

    Computer(const std::shared_ptr<SyncBackend>& serverSide, const std::shared_ptr<SecretStore>& secrets,
             const std::shared_ptr<Clock>& clock, const QList<Script>& scripts, const QString& name)
        : HeldServerSide{std::make_shared<HeldReadBacks>(serverSide)}, SyncedLibrary(scripts, clock, secrets, backend, name) {}
    ~Computer() {
        backend->hold = false;
        backend->release();
    }

    // Waits for the end of what is under way; false when it does not end.
    bool rests() const { return TestSupport::waitUntil([this] { return idle(); }, 10000); }
    QString shown() const { return CloudSyncSection::statusText(sync->status()); }
    bool quiet() const {
        const SyncEngine* engine = sync->engine();
        return sync->status().kind == Kind::upToDate && engine && !engine->hasPendingChanges() && engine->state().unconfirmed.isEmpty();
    }

    // Sends what waits here until a read-back is held or nothing more goes out: a save, and the
    // save again of a conflict this computer won.
    void send() {
        for (int i = 0; i < 4 && !sending && sync->engine()->hasPendingChanges(); ++i) {
            const SyncEngineState before = sync->engine()->state();
            QCoro::Task<std::optional<SyncError>> task = sync->engine()->sendChanges();
            TestSupport::waitUntil([&] { return task.isReady() || backend->held() > 0; }, 10000);
            if (!task.isReady()) {
                sending.emplace(std::move(task));
                return;
            }
            if (sync->engine()->state() == before) return;
        }
    }
    // Lets the held read-back answer, and the send end.
    void readBack() {
        backend->release();
        if (sending) {
            ASSERT_TRUE(TestSupport::waitUntil([this] { return sending->isReady(); }, 10000));
            sending.reset();
        }
    }
    void list() {
        QCoro::Task<SyncEngine::FetchResult> task = sync->engine()->fetchChanges();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return task.isReady(); }, 10000));
    }
};

// The scripts a server holds, by id.
QMap<QUuid, Script> scriptsOf(const MemorySyncServer& server) {
    QMap<QUuid, Script> scripts;
    for (const auto& [name, stored] : server.records)
        if (const std::optional<Script> script = stored.payload ? ScriptPayload::decode(*stored.payload) : std::nullopt)
            scripts.insert(script->id, *script);
    return scripts;
}

QMap<QUuid, Script> scriptsOf(const LocalDavServer& server) {
    QMap<QUuid, Script> scripts;
    const QDir zone(server.dataFolder() + QStringLiteral("/cadenzo/Library"));
    for (const QString& file : zone.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile record(zone.filePath(file));
        if (!record.open(QIODevice::ReadOnly)) continue;
        const std::optional<SyncRecord> read = WebDavProtocol::decodeRecordFile(file.chopped(5), {}, record.readAll());
        if (const std::optional<Script> script = read && read->payload ? ScriptPayload::decode(*read->payload) : std::nullopt)
            scripts.insert(script->id, *script);
    }
    return scripts;
}

// The orders of two computers' four steps each: bit i says whose the i-th step is.
QList<unsigned> everyOrder() {
    QList<unsigned> orders;
    for (unsigned order = 0; order < 256; ++order)
        if (std::popcount(order) == 4) orders.append(order);
    return orders;
}

// Two computers on one server, the first with a script the second has fetched; each edits it,
// sends its edit, reads it back and lists the server, in `order` (the other computer's clock
// `otherAhead` seconds ahead, the steps `pause` seconds apart from a quarter into a second of
// the server's clock); then both sync, a second at a time, until nothing waits on either. Each
// typed text must then be in exactly one script, both libraries must hold what the server
// holds, and both must say up to date.
void playOrder(unsigned order, qint64 otherAhead, double pause, const std::function<std::shared_ptr<SyncBackend>()>& serverSide,
               const std::shared_ptr<SecretStore>& secrets, const std::shared_ptr<FakeClock>& clock,
               const std::function<QMap<QUuid, Script>()>& stored) {
    enum class Step { edit, send, readBack, list };
    const Step steps[] = {Step::edit, Step::send, Step::readBack, Step::list};
    const char* const stepNames[] = {"edit", "send", "read back", "list"};
    const QString texts[] = {QStringLiteral("one's edit"), QStringLiteral("two's edit")};
    QStringList story;
    for (int i = 0; i < 8; ++i) story.append(QString::number((order >> i & 1) + 1));
    SCOPED_TRACE(testing::Message() << "clock " << otherAhead << ", pause " << pause << ", order " << story.join(u' ').toStdString());

    const Script talk{QUuid::createUuid(), QStringLiteral("talk"), QStringLiteral("first text"), TextDirection::ltr, {}, kDay, kDay};
    Computer one(serverSide(), secrets, clock, {talk}, QStringLiteral("one"));
    Computer two(serverSide(), secrets, std::make_shared<SkewedClock>(clock, otherAhead), {}, QStringLiteral("two"));
    Computer* computers[] = {&one, &two};
    for (Computer* computer : computers) {
        computer->sync->start();
        ASSERT_TRUE(computer->rests());
    }
    two.sync->refresh();
    ASSERT_TRUE(two.rests());
    ASSERT_TRUE(one.quiet() && two.quiet()) << one.shown().toStdString() << " / " << two.shown().toStdString();
    ASSERT_EQ(scriptsOf(*two.library), scriptsOf(*one.library));
    clock->advance(std::ceil(clock->now()) + 1.25 - clock->now());

    int next[2] = {0, 0};
    for (Computer* computer : computers) computer->backend->hold = true;
    for (int i = 0; i < 8; ++i) {
        const int c = order >> i & 1;
        Computer& computer = *computers[c];
        const Step step = steps[next[c]++];
        story[i] += QLatin1Char(' ') + QLatin1String(stepNames[int(step)]);
        switch (step) {
        case Step::edit: computer.library->updateBody(talk.id, texts[c]); break;
        case Step::send: computer.send(); break;
        case Step::readBack: computer.readBack(); break;
        case Step::list: computer.list(); break;
        }
        clock->advance(pause);
    }
    SCOPED_TRACE(story.join(QStringLiteral(", ")).toStdString());
    for (Computer* computer : computers) computer->backend->hold = false;

    bool quiet = false, resting = true;
    for (int round = 0; round < 10 && !quiet && resting; ++round) {
        for (Computer* computer : computers) {
            computer->sync->refresh();
            resting = computer->rests() && resting;
        }
        quiet = one.quiet() && two.quiet() && scriptsOf(*one.library) == scriptsOf(*two.library);
        clock->advance(1);
    }
    ASSERT_TRUE(resting) << "a computer never came to rest";
    EXPECT_TRUE(quiet) << one.shown().toStdString() << " / " << two.shown().toStdString();

    const QMap<QUuid, Script> here = scriptsOf(*one.library), there = scriptsOf(*two.library), onServer = stored();
    EXPECT_EQ(here, there);
    EXPECT_EQ(here, onServer);
    const QStringList wrong = textsNotKeptOnce({texts[0], texts[1]}, {&here, &there, &onServer});
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("; ")).toStdString();
}

}  // namespace

// Every order the two computers' steps can interleave (70), the other computer's clock 10
// minutes ahead or behind (so either edit is the later one), the steps all within one second of
// the server's clock or 0.4 s apart, against a server in memory whose tags are the record's size
// and its time in whole seconds.
TEST(InterleavedEdits, everyOrderOfTwoComputersEditingOneScriptKeepsEachTextOnce) {
    const SyncOn on;
    for (const qint64 otherAhead : {600, -600}) {
        for (const double pause : {0.0, 0.4}) {
            for (const unsigned order : everyOrder()) {
                auto clock = std::make_shared<FakeClock>();
                auto server = std::make_shared<MemorySyncServer>();
                server->tagOf = sizeAndSeconds(clock);
                playOrder(order, otherAhead, pause, [&] { return std::make_shared<MemorySyncBackend>(server); },
                          std::make_shared<MemorySecretStore>(), clock, [&] { return scriptsOf(*server); });
                if (HasFailure()) return;
            }
        }
    }
}

// Two of the orders against Apache (which reads a saved copy back within the save, as its answer
// names no tag): the two computers' steps taking turns, and one computer's steps all before the
// other edits.
TEST(InterleavedEdits, ordersOfTwoComputersEditingOneScriptOnApacheKeepEachTextOnce) {
    const SyncOn on;
    struct Case {
        unsigned order;
        qint64 otherAhead;
    };
    const Case cases[] = {{0b10101010, 600}, {0b11110000, -600}};
    for (const Case& c : cases) {
        LocalDavServer server;
        if (!server.problem().isEmpty()) GTEST_SKIP() << "no local WebDAV server: " << server.problem().toStdString();
        auto secrets = std::make_shared<MemorySecretStore>();
        QString error;
        ASSERT_TRUE(SyncAccountStore(secrets).save({server.folderUrl(), server.user()}, server.password(), &error)) << error.toStdString();
        // The network's own pauses run on real time; the models' timers on the test's clock.
        playOrder(c.order, c.otherAhead, 0.4,
                  [&] { return std::make_shared<WebDavBackend>(std::make_shared<SyncAccountStore>(secrets), systemClock()); }, secrets,
                  std::make_shared<FakeClock>(), [&] { return scriptsOf(server); });
    }
}
