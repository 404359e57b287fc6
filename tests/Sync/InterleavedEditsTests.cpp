// Two computers edit one script at once through a server whose tags are a file's size and its
// time in whole seconds (as nginx makes them), so two writes of one length within a second get
// one tag: every order of the two computers' steps, each ending with every text typed in some
// file, once.
#include "Sync/CloudSync.h"
#include "Sync/CloudSyncSection.h"

#include "FakeClock.h"
#include "MemorySecretStore.h"
#include "MemorySyncBackend.h"
#include "QtPrinting.h"
#include "SkewedClock.h"
#include "SyncedLibrary.h"

#include "Platform/Localization.h"
#include "Scripts/ScriptCoding.h"
#include "Sync/ScriptPayload.h"

#include "TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using Kind = CloudSync::Status::Kind;
using Operation = MemorySyncBackend::Operation;

const QDateTime kDay(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);

// A server's tag made of the record's size and the second it was written in.
std::function<QByteArray(const MemorySyncServer::Stored&)> sizeAndSeconds(const std::shared_ptr<FakeClock>& clock) {
    return [clock](const MemorySyncServer::Stored& stored) {
        const qint64 second = qint64(std::floor(clock->now()));
        return '"' + QByteArray::number(second, 16) + '-' + QByteArray::number(stored.payload.value_or(QByteArray()).size(), 16) + '"';
    };
}

// The server side of one computer.
struct MemoryServerSide {
    std::shared_ptr<MemorySyncBackend> backend;
};

// One computer on the shared server: its library, its sync, and a send of its own held before
// its read-back while the test says so.
struct Computer : MemoryServerSide, SyncedLibrary {
    bool holdReadBacks = false;
    std::optional<QCoro::Task<std::optional<SyncError>>> sending;

    Computer(const std::shared_ptr<MemorySyncServer>& server, const std::shared_ptr<Clock>& clock, const QList<Script>& scripts,
             const QString& name)
        : MemoryServerSide{std::make_shared<MemorySyncBackend>(server)},
          SyncedLibrary(scripts, clock, std::make_shared<MemorySecretStore>(), backend, name) {
        backend->holdWhen = [this](Operation operation, const QString&) { return holdReadBacks && operation == Operation::read; };
    }
    ~Computer() {
        holdReadBacks = false;
        backend->releaseHeld();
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
            const qsizetype asked = backend->requests.size();
            QCoro::Task<std::optional<SyncError>> task = sync->engine()->sendChanges();
            if (!task.isReady()) {
                sending.emplace(std::move(task));
                return;
            }
            if (backend->requests.size() == asked) return;
        }
    }
    // Lets the held read-back answer, and the send end.
    void readBack() {
        backend->releaseHeld();
        ASSERT_TRUE(!sending || sending->isReady());
        sending.reset();
    }
    void list() {
        QCoro::Task<SyncEngine::FetchResult> task = sync->engine()->fetchChanges();
        ASSERT_TRUE(task.isReady());
    }
};

// The scripts the server holds, by id.
QMap<QUuid, Script> scriptsOf(const MemorySyncServer& server) {
    QMap<QUuid, Script> scripts;
    for (const auto& [name, stored] : server.records)
        if (const std::optional<Script> script = stored.payload ? ScriptPayload::decode(*stored.payload) : std::nullopt)
            scripts.insert(script->id, *script);
    return scripts;
}

}  // namespace

// Each computer edits the script, sends its edit, reads it back and lists the server, in every
// order the two computers' steps can interleave (70), the other computer's clock 10 minutes
// ahead or behind (so either edit is the later one), the steps all within one second of the
// server's clock or 0.4 s apart. Once both have synced until nothing waits, each typed text is
// in exactly one script, both libraries hold what the server holds, and both say up to date.
TEST(InterleavedEdits, everyOrderOfTwoComputersEditingOneScriptKeepsEachTextOnce) {
    TestSupport::clearSettings();
    Localization::setLanguage(QStringLiteral("en"));
    QSettings().setValue(CloudSync::kEnabledKey, true);
    enum class Step { edit, send, readBack, list };
    const Step steps[] = {Step::edit, Step::send, Step::readBack, Step::list};
    const char* const stepNames[] = {"edit", "send", "read back", "list"};
    const QString texts[] = {QStringLiteral("one's edit"), QStringLiteral("two's edit")};

    for (const qint64 otherAhead : {600, -600}) {
        for (const double pause : {0.0, 0.4}) {
            for (unsigned order = 0; order < 256 && !HasFailure(); ++order) {
                if (std::popcount(order) != 4) continue;
                QStringList story;
                for (int i = 0; i < 8; ++i) story.append(QString::number((order >> i & 1) + 1));
                SCOPED_TRACE(testing::Message() << "clock " << otherAhead << ", pause " << pause << ", order " << story.join(u' ').toStdString());

                auto clock = std::make_shared<FakeClock>();
                auto server = std::make_shared<MemorySyncServer>();
                server->tagOf = sizeAndSeconds(clock);
                const Script talk{QUuid::createUuid(), QStringLiteral("talk"), QStringLiteral("first text"), TextDirection::ltr, {}, kDay, kDay};
                Computer one(server, clock, {talk}, QStringLiteral("one"));
                Computer two(server, std::make_shared<SkewedClock>(clock, otherAhead), {}, QStringLiteral("two"));
                Computer* computers[] = {&one, &two};
                for (Computer* computer : computers) {
                    computer->sync->start();
                    ASSERT_TRUE(computer->rests());
                }
                two.sync->refresh();
                ASSERT_TRUE(two.rests());
                ASSERT_TRUE(one.quiet() && two.quiet());
                ASSERT_EQ(scriptsOf(*two.library), scriptsOf(*one.library));
                // A quarter into a second of the server's clock.
                clock->advance(std::ceil(clock->now()) + 1.25 - clock->now());

                int next[2] = {0, 0};
                for (Computer* computer : computers) computer->holdReadBacks = true;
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
                for (Computer* computer : computers) computer->holdReadBacks = false;

                // Both sync until nothing waits on either, a second at a time.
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

                const QMap<QUuid, Script> here = scriptsOf(*one.library), there = scriptsOf(*two.library), stored = scriptsOf(*server);
                EXPECT_EQ(here, there);
                EXPECT_EQ(here, stored);
                for (const QString& text : texts) {
                    QSet<QUuid> holding;
                    for (const QMap<QUuid, Script>* scripts : {&here, &there, &stored})
                        for (const Script& script : *scripts)
                            if (script.body == text) holding.insert(script.id);
                    EXPECT_EQ(holding.size(), 1) << text.toStdString() << (holding.isEmpty() ? " is in no file" : " is kept twice");
                }
            }
        }
    }
    Localization::setLanguage(QStringLiteral("he"));
}
