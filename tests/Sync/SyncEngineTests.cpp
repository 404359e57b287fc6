// The sync engine against the server in memory.
#include "Sync/SyncEngine.h"

#include "MemorySyncBackend.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

namespace {

using Kind = PendingRecordZoneChange::Kind;

// Records every event and answers recordToSend from `records`.
struct RecordingDelegate final : SyncEngineDelegate {
    std::vector<SyncEvent::Any> events;
    std::map<QString, SyncRecord> records;
    std::function<void(const SyncEvent::Any&)> onEvent;

    void handleEvent(const SyncEvent::Any& event) override {
        events.push_back(event);
        if (onEvent) onEvent(event);
    }
    std::optional<SyncRecord> recordToSend(const QString& name) override {
        const auto found = records.find(name);
        if (found == records.end()) return std::nullopt;
        return found->second;
    }

    template <typename T>
    std::vector<T> all() const {
        std::vector<T> found;
        for (const SyncEvent::Any& event : events)
            if (const T* typed = std::get_if<T>(&event)) found.push_back(*typed);
        return found;
    }
    // The events without the state updates, as short words.
    QStringList story() const {
        QStringList words;
        for (const SyncEvent::Any& event : events) {
            std::visit(
                [&](const auto& e) {
                    using T = std::decay_t<decltype(e)>;
                    if constexpr (std::is_same_v<T, SyncEvent::AccountChange>) words.append(QStringLiteral("account ") + SyncEvent::kindName(e.kind));
                    else if constexpr (std::is_same_v<T, SyncEvent::WillFetchChanges>) words.append(QStringLiteral("willFetch"));
                    else if constexpr (std::is_same_v<T, SyncEvent::DidFetchChanges>) words.append(QStringLiteral("didFetch"));
                    else if constexpr (std::is_same_v<T, SyncEvent::WillSendChanges>) words.append(QStringLiteral("willSend"));
                    else if constexpr (std::is_same_v<T, SyncEvent::DidSendChanges>) words.append(QStringLiteral("didSend"));
                    else if constexpr (std::is_same_v<T, SyncEvent::FetchedRecordZoneChanges>)
                        words.append(QStringLiteral("fetched %1/%2").arg(e.modifications.size()).arg(e.deletions.size()));
                    else if constexpr (std::is_same_v<T, SyncEvent::SentDatabaseChanges>)
                        words.append(QStringLiteral("zones %1/%2").arg(e.savedZones.size()).arg(e.failedZoneSaves.size()));
                    else if constexpr (std::is_same_v<T, SyncEvent::SentRecordZoneChanges>)
                        words.append(QStringLiteral("sent %1/%2/%3")
                                         .arg(e.savedRecords.size())
                                         .arg(e.deletedRecordNames.size())
                                         .arg(e.failedRecordSaves.size()));
                    else if constexpr (std::is_same_v<T, SyncEvent::FetchedDatabaseChanges>) words.append(QStringLiteral("zoneGone"));
                },
                event);
        }
        return words;
    }
};

SyncRecord record(const QString& name, const QByteArray& payload = "{}", const QByteArray& tag = {}) {
    return SyncRecord{name, tag, payload, QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC)};
}

class SyncEngineTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySyncServer> server = std::make_shared<MemorySyncServer>();
    std::shared_ptr<MemorySyncBackend> backend = std::make_shared<MemorySyncBackend>(server);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<SyncEngine> engine;

    void make(const std::optional<QByteArray>& state = std::nullopt) {
        engine = std::make_unique<SyncEngine>(backend, state, delegate);
    }
    std::optional<SyncError> fetch() { return QCoro::waitFor(engine->fetchChanges()).failure; }
    std::optional<SyncError> send() { return QCoro::waitFor(engine->sendChanges()); }
    void restart() {
        delegate->events.clear();
        backend->requests.clear();
    }
};

}  // namespace

TEST_F(SyncEngineTest, aFirstSendMakesTheZoneAndTheRecordsAndAFetchThenBringsNothingBack) {
    make();
    delegate->records = {{QStringLiteral("A"), record(QStringLiteral("A"))}, {QStringLiteral("B"), record(QStringLiteral("B"))}};
    engine->addPendingZoneSave();
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("A")}, {Kind::save, QStringLiteral("B")}});
    EXPECT_EQ(send(), std::nullopt);
    // Each is read back from the server after the saves.
    EXPECT_EQ(backend->requests, (QStringList{"zone", "save A", "save B", "read A", "read B"}));
    EXPECT_EQ(delegate->story(), (QStringList{"account signIn", "willSend", "zones 1/0", "sent 2/0/0", "didSend"}));
    EXPECT_TRUE(engine->state().unconfirmed.isEmpty());
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges.isEmpty());
    EXPECT_FALSE(engine->state().pendingZoneSave);
    EXPECT_EQ(engine->state().account, backend->identity);
    const auto sent = delegate->all<SyncEvent::SentRecordZoneChanges>();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].savedRecords.size(), 2);
    EXPECT_EQ(sent[0].savedRecords[0].systemFields, server->records.at(QStringLiteral("A")).tag);  // the new tag

    // The last state update holds all of it, and a new engine goes on from there.
    const auto states = delegate->all<SyncEvent::StateUpdate>();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(SyncEngineState::deserialize(states.back().serialization), engine->state());

    restart();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(backend->requests, QStringList{"list"});  // its own copies are known
    EXPECT_EQ(delegate->story(), (QStringList{"willFetch", "didFetch"}));
    restart();
    EXPECT_EQ(send(), std::nullopt);  // nothing pending: nothing asked, nothing told
    EXPECT_TRUE(delegate->story().isEmpty());
}

TEST_F(SyncEngineTest, aFetchDownloadsOnlyWhatChangedAndReportsWhatIsGone) {
    server->put(QStringLiteral("A"), "{\"a\":1}", std::nullopt);
    server->put(QStringLiteral("B"), "{\"b\":1}", std::nullopt);
    server->put(QStringLiteral("C"), "{\"c\":1}", std::nullopt);
    make();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(delegate->story(), (QStringList{"account signIn", "willFetch", "fetched 3/0", "didFetch"}));

    // Another computer changes B, deletes A and adds D.
    server->put(QStringLiteral("B"), "{\"b\":2}", std::nullopt);
    server->records.erase(QStringLiteral("A"));
    server->put(QStringLiteral("D"), "{\"d\":1}", std::nullopt);
    restart();
    EXPECT_EQ(fetch(), std::nullopt);
    // A, which the listing lacks, is asked for: its own answer says it is gone.
    EXPECT_EQ(backend->requests, (QStringList{"list", "fetch B", "fetch D", "fetch A"}));
    const auto fetched = delegate->all<SyncEvent::FetchedRecordZoneChanges>();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].deletions, QStringList{"A"});
    ASSERT_EQ(fetched[0].modifications.size(), 2);
    EXPECT_EQ(fetched[0].modifications[0].payload, QByteArray("{\"b\":2}"));
    EXPECT_EQ(fetched[0].modifications[0].systemFields, server->records.at(QStringLiteral("B")).tag);
    EXPECT_FALSE(engine->state().knownTags.contains(QStringLiteral("A")));

    // A record this computer knew, gone between the listing and its download, counts as
    // deleted; a download that fails because the server is away (it cannot be reached) ends the fetch with that
    // failure after what came is reported, and a record only the listing lacks (G) is kept
    // without asking, until a fetch can ask for it.
    server->put(QStringLiteral("E"), "{}", std::nullopt);
    server->put(QStringLiteral("F"), "{}", std::nullopt);
    server->put(QStringLiteral("G"), "{}", std::nullopt);
    EXPECT_EQ(fetch(), std::nullopt);
    const QByteArray knownF = engine->state().knownTags.value(QStringLiteral("F"));
    server->put(QStringLiteral("E"), "{\"e\":2}", std::nullopt);
    server->put(QStringLiteral("F"), "{\"f\":2}", std::nullopt);
    server->records.erase(QStringLiteral("G"));
    backend->fail = [this](MemorySyncBackend::Operation operation, const QString& name) -> std::optional<SyncError> {
        if (operation != MemorySyncBackend::Operation::fetch) return std::nullopt;
        if (name == QLatin1String("E")) server->records.erase(name);
        if (name == QLatin1String("F")) return MemorySyncBackend::error(SyncCode::networkUnavailable);
        return std::nullopt;
    };
    restart();
    const std::optional<SyncError> failure = fetch();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, SyncCode::networkUnavailable);
    EXPECT_EQ(delegate->story(), (QStringList{"willFetch", "fetched 0/1"}));
    EXPECT_EQ(engine->state().knownTags.value(QStringLiteral("F")), knownF);  // fetched again next time
    EXPECT_TRUE(engine->state().knownTags.contains(QStringLiteral("G")));
    EXPECT_FALSE(backend->requests.contains(QStringLiteral("fetch G")));
}

// A record that cannot be read (here the server refuses it) does not stop the fetch: every
// other group is fetched and what the listing lacks is settled; the fetch then ends with that
// failure, and the record is asked for again next time.
TEST_F(SyncEngineTest, aRecordThatCannotBeReadDoesNotStopTheFetch) {
    const int count = SyncEngine::kGroupSize + 10;
    for (int i = 0; i < count; ++i) server->put(QStringLiteral("R%1").arg(i), "{}", std::nullopt);
    server->put(QStringLiteral("Gone"), "{}", std::nullopt);
    make();
    ASSERT_EQ(fetch(), std::nullopt);
    const QByteArray knownR0 = engine->state().knownTags.value(QStringLiteral("R0"));
    for (int i = 0; i < count; ++i) server->put(QStringLiteral("R%1").arg(i), "{\"v\":2}", std::nullopt);
    server->records.erase(QStringLiteral("Gone"));
    backend->fail = [](MemorySyncBackend::Operation operation, const QString& name) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::fetch && name == QLatin1String("R0"))
            return MemorySyncBackend::error(SyncCode::serverRejectedRequest);
        return std::nullopt;
    };
    restart();
    const std::optional<SyncError> failure = fetch();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, SyncCode::serverRejectedRequest);
    EXPECT_EQ(delegate->story(), (QStringList{"willFetch", "fetched 49/0", "fetched 10/1"}));
    EXPECT_EQ(engine->state().knownTags.value(QStringLiteral("R0")), knownR0);
    EXPECT_FALSE(engine->state().knownTags.contains(QStringLiteral("Gone")));
}

// A record whose download fails is that record's failure, and the fetch goes on past it, unless
// the failure says the server is away: at once when the server cannot be reached, refuses the
// account or asks to be left alone, and once kParallelRequests downloads in a row got no answer
// at all. The same holds for the records a send saves, every one of which it then reads back
// unless the server is away, and for those it reads back.
TEST_F(SyncEngineTest, onlyTheServerBeingAwayStopsTheRecordsAskedFor) {
    using Operation = MemorySyncBackend::Operation;
    struct Case {
        int code;
        int every;  // the records that fail so: every one (1), every other one (2), the first only (0)
        bool away;
        qsizetype asked;  // of the 20 records
    };
    const qsizetype count = 20;
    const Case cases[] = {
        {SyncCode::serviceUnavailable, 1, false, count},  // an error answer is one record's
        {SyncCode::networkFailure, 0, false, count},      // one record without an answer
        {SyncCode::networkFailure, 2, false, count},      // each between two answers
        {SyncCode::networkFailure, 1, true, SyncEngine::kParallelRequests},
        {SyncCode::networkUnavailable, 0, true, 1},
        {SyncCode::notAuthenticated, 0, true, 1},
        {SyncCode::requestRateLimited, 0, true, 1},
        {SyncCode::zoneBusy, 1, false, count},  // its file locked
    };
    QStringList names;
    for (qsizetype i = 0; i < count; ++i) names.append(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " on every " << c.every);
        const auto failing = [&c, &names](Operation expected) {
            return [&c, &names, expected](Operation operation, const QString& name) -> std::optional<SyncError> {
                const qsizetype index = names.indexOf(name);
                if (operation == expected && (c.every == 0 ? index == 0 : index % c.every == 0))
                    return MemorySyncBackend::error(c.code);
                return std::nullopt;
            };
        };

        // Downloads.
        *server = MemorySyncServer{};
        for (const QString& name : names) server->put(name, "{}", std::nullopt);
        make();
        backend->fail = failing(Operation::fetch);
        restart();
        const SyncEngine::FetchResult fetched = QCoro::waitFor(engine->fetchChanges());
        ASSERT_TRUE(fetched.failure.has_value());
        EXPECT_EQ(fetched.failure->code, c.code);
        EXPECT_EQ(fetched.serverAway, c.away);
        EXPECT_EQ(backend->requests.filter(QStringLiteral("fetch ")).size(), c.asked);
        if (c.every == 0 && !c.away) {
            EXPECT_EQ(engine->state().knownTags.size(), count - 1);
        }

        // Saves, then reading them back: every record pending is sent, failing so at the one
        // operation.
        const auto sendAll = [&](Operation failingOperation) {
            *server = MemorySyncServer{};
            server->zoneExists = true;
            make();
            for (const QString& name : names) {
                delegate->records[name] = record(name);
                engine->addPendingRecordZoneChanges({{Kind::save, name}});
            }
            backend->fail = failing(failingOperation);
            restart();
            return send();
        };
        const qsizetype failed = c.every == 0 ? 1 : count / c.every;
        const std::optional<SyncError> saved = sendAll(Operation::save);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->code, c.code);
        EXPECT_EQ(backend->requests.filter(QStringLiteral("save ")).size(), c.asked);
        EXPECT_EQ(backend->requests.filter(QStringLiteral("read ")).size(), c.away ? 0 : count - failed);
        EXPECT_EQ(engine->state().pendingRecordZoneChanges.size(), c.away ? count : failed);

        const std::optional<SyncError> sent = sendAll(Operation::read);
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->code, c.code);
        EXPECT_EQ(backend->requests.filter(QStringLiteral("read ")).size(), c.asked);
        if (c.every == 0 && !c.away) {
            EXPECT_EQ(engine->state().unconfirmed.keys(), QStringList{names[0]});
        }
        backend->fail = nullptr;
    }
}

// Seven of twenty saves that never get an answer, first in order: the first send finds
// kParallelRequests of them unanswered in a row and counts the server away. A change that failed
// is sent behind the others from then on, and its time-out does not count while other records
// are answered: the next send gets every other record through and reads each back. Where nothing
// is answered at all (a silent server, or only those seven left to send) the server is still
// away, after kParallelRequests requests.
TEST_F(SyncEngineTest, savesThatNeverAnswerHoldNoOtherBackWhileASilentServerIsAway) {
    const qsizetype count = 20, silent = 7;
    QStringList names;
    for (qsizetype i = 0; i < count; ++i) names.append(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')));
    for (const bool allSilent : {false, true}) {
        SCOPED_TRACE(allSilent ? "a silent server" : "seven silent saves");
        *server = MemorySyncServer{};
        server->zoneExists = true;
        make();
        for (const QString& name : names) {
            delegate->records[name] = record(name);
            engine->addPendingRecordZoneChanges({{Kind::save, name}});
        }
        backend->fail = [&](MemorySyncBackend::Operation operation, const QString& name) -> std::optional<SyncError> {
            if (operation == MemorySyncBackend::Operation::save && (allSilent || names.indexOf(name) < silent))
                return MemorySyncBackend::error(SyncCode::networkFailure);
            return std::nullopt;
        };
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            restart();
            ASSERT_TRUE(send().has_value());
            const qsizetype asked = backend->requests.filter(QStringLiteral("save ")).size();
            const qsizetype readBack = backend->requests.filter(QStringLiteral("read ")).size();  // none once away
            if (allSilent || attempt != 2) {
                EXPECT_EQ(asked, SyncEngine::kParallelRequests);
                EXPECT_EQ(readBack, 0);
            } else {
                EXPECT_EQ(asked, count);
                EXPECT_EQ(readBack, count - silent);
                EXPECT_EQ(qsizetype(server->records.size()), count - silent);
                EXPECT_EQ(engine->state().pendingRecordZoneChanges.size(), silent);
                EXPECT_TRUE(engine->state().unconfirmed.isEmpty());
            }
        }
        backend->fail = nullptr;
    }
}

// The same for downloads: seven of twenty records another computer wrote never answer, first in
// the listing. The first fetch counts the server away after kParallelRequests of them; from then
// on they are asked for behind the others and their time-outs do not count while the server
// answers, so the next fetch takes every other record and ends with their failure, not with the
// server away. A server that answers nothing is still away.
TEST_F(SyncEngineTest, downloadsThatNeverAnswerHoldNoOtherBackWhileASilentServerIsAway) {
    const qsizetype count = 20, silent = 7;
    QStringList names;
    for (qsizetype i = 0; i < count; ++i) names.append(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')));
    for (const bool allSilent : {false, true}) {
        SCOPED_TRACE(allSilent ? "a silent server" : "seven silent downloads");
        *server = MemorySyncServer{};
        for (const QString& name : names) server->put(name, "{\"n\":1}", std::nullopt);
        make();
        backend->fail = [&](MemorySyncBackend::Operation operation, const QString& name) -> std::optional<SyncError> {
            if (operation == MemorySyncBackend::Operation::fetch && (allSilent || names.indexOf(name) < silent))
                return MemorySyncBackend::error(SyncCode::networkFailure);
            return std::nullopt;
        };
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(attempt);
            restart();
            const SyncEngine::FetchResult fetched = QCoro::waitFor(engine->fetchChanges());
            ASSERT_TRUE(fetched.failure.has_value());
            const qsizetype asked = backend->requests.filter(QStringLiteral("fetch ")).size();
            if (allSilent || attempt == 1) {
                EXPECT_TRUE(fetched.serverAway);
                EXPECT_EQ(asked, SyncEngine::kParallelRequests);
            } else {
                EXPECT_FALSE(fetched.serverAway);
                EXPECT_EQ(asked, attempt == 2 ? count : silent);
                EXPECT_EQ(engine->state().knownTags.size(), count - silent);
            }
        }
        backend->fail = nullptr;
    }
}

// A send that goes on past one record's server error and then finds the server away (the
// password refused) answers with the server being away, so its owner waits for a sign-in
// instead of trying again and again; nothing more is asked of the server.
TEST_F(SyncEngineTest, aSendThatFindsTheServerAwayAnswersSoWhateverFailedBefore) {
    using Operation = MemorySyncBackend::Operation;
    server->zoneExists = true;
    make();
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        delegate->records[name] = record(name);
        engine->addPendingRecordZoneChanges({{Kind::save, name}});
    }
    backend->fail = [](Operation operation, const QString& name) -> std::optional<SyncError> {
        if (operation == Operation::save && name == QLatin1String("A")) return MemorySyncBackend::error(SyncCode::serviceUnavailable);
        if (operation == Operation::save && name == QLatin1String("B")) return MemorySyncBackend::error(SyncCode::notAuthenticated);
        return std::nullopt;
    };
    const std::optional<SyncError> failure = send();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, SyncCode::notAuthenticated);
    EXPECT_EQ(backend->requests, (QStringList{"save A", "save B"}));
    EXPECT_EQ(engine->state().pendingRecordZoneChanges.size(), 3);
}

// Only a record this computer knew, and has no save waiting for, is deleted when the server no
// longer has it: a name it never saw, listed but not there, and a record deleted on the server
// while an edit made here waits to go out are no deletions.
TEST_F(SyncEngineTest, onlyARecordKnownHereWithoutAWaitingSaveIsADeletion) {
    server->put(QStringLiteral("Known"), "{}", std::nullopt);
    server->put(QStringLiteral("Edited"), "{}", std::nullopt);
    make();
    EXPECT_EQ(fetch(), std::nullopt);
    delegate->records = {{QStringLiteral("Edited"), record(QStringLiteral("Edited"))}};
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("Edited")}, {Kind::save, QStringLiteral("Mine")}});

    server->records.erase(QStringLiteral("Edited"));
    server->put(QStringLiteral("Known"), "{\"v\":2}", std::nullopt);
    server->put(QStringLiteral("Mine"), "{}", std::nullopt);
    // Listed, but gone by the time each is downloaded.
    backend->fail = [this](MemorySyncBackend::Operation operation, const QString& name) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::fetch) server->records.erase(name);
        return std::nullopt;
    };
    restart();
    EXPECT_EQ(fetch(), std::nullopt);
    const auto fetched = delegate->all<SyncEvent::FetchedRecordZoneChanges>();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].deletions, QStringList{"Known"});
    EXPECT_TRUE(fetched[0].modifications.isEmpty());
    EXPECT_EQ(engine->state().pendingRecordZoneChanges.size(), 2);
}

TEST_F(SyncEngineTest, aMissingZoneIsNothingToFetchAndAZoneThatWentIsReported) {
    make();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(delegate->story(), (QStringList{"account signIn", "willFetch", "didFetch"}));
    server->put(QStringLiteral("A"), "{}", std::nullopt);
    EXPECT_EQ(fetch(), std::nullopt);
    server->zoneExists = false;
    server->records.clear();
    restart();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(delegate->story(), (QStringList{"willFetch", "zoneGone", "didFetch"}));
    EXPECT_TRUE(engine->state().knownTags.isEmpty());
}

// Every failure of a save or a deletion, whatever the server answered, leaves the change
// pending and is the send's answer; only one that says the server is away (no connection, a
// rate limit, a refused password) keeps everything after it back too, the later groups with
// the rest of its own. One record's error answer, its file locked or its time-out stops nothing.
TEST_F(SyncEngineTest, everyFailedChangeStaysPending) {
    const int codes[] = {SyncCode::networkUnavailable, SyncCode::networkFailure,   SyncCode::serviceUnavailable,
                         SyncCode::requestRateLimited, SyncCode::zoneBusy,         SyncCode::notAuthenticated,
                         SyncCode::unknownItem,        SyncCode::zoneNotFound,     SyncCode::permissionFailure,
                         SyncCode::quotaExceeded,      SyncCode::serverRejectedRequest, SyncCode::internalError};
    for (const int code : codes) {
        SCOPED_TRACE(code);
        server->zoneExists = true;
        server->records.clear();
        delegate->events.clear();
        make();
        delegate->records.clear();
        QList<PendingRecordZoneChange> changes;
        for (int i = 0; i < SyncEngine::kGroupSize + 1; ++i) {
            const QString name = QStringLiteral("R%1").arg(i);
            delegate->records[name] = record(name);
            changes.append({Kind::save, name});
        }
        changes.append({Kind::remove, QStringLiteral("D")});
        engine->addPendingRecordZoneChanges(changes);
        backend->fail = [&](MemorySyncBackend::Operation operation, const QString& name) -> std::optional<SyncError> {
            if ((operation == MemorySyncBackend::Operation::save && name == QLatin1String("R0")) ||
                operation == MemorySyncBackend::Operation::remove)
                return MemorySyncBackend::error(code);
            return std::nullopt;
        };
        const std::optional<SyncError> failure = send();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, code);
        EXPECT_TRUE(engine->hasPendingSave(QStringLiteral("R0")));
        EXPECT_TRUE(engine->hasPendingDeletion(QStringLiteral("D")));
        const auto sent = delegate->all<SyncEvent::SentRecordZoneChanges>();
        ASSERT_FALSE(sent.empty());
        ASSERT_EQ(sent[0].failedRecordSaves.size(), 1);
        EXPECT_EQ(sent[0].failedRecordSaves[0].error.code, code);
        const bool away =
            code == SyncCode::networkUnavailable || code == SyncCode::requestRateLimited || code == SyncCode::notAuthenticated;
        // The rest (the second group, R50 and the deletion, too) waits after the server is away only.
        ASSERT_EQ(sent.size(), away ? 1u : 2u);
        if (!away) {
            ASSERT_EQ(sent[1].failedRecordDeletions.size(), 1);
            EXPECT_EQ(sent[1].failedRecordDeletions[0].name, QStringLiteral("D"));
        }
        EXPECT_EQ(engine->state().pendingRecordZoneChanges.size(), away ? SyncEngine::kGroupSize + 2 : 2);
        // A password the server refused is no sign-out: the account is still there.
        EXPECT_FALSE(delegate->story().contains(QStringLiteral("account signOut")));
    }
}

TEST_F(SyncEngineTest, aChangedServerCopyComesWithTheFailureAndADeletionWinsOverIt) {
    make();
    server->put(QStringLiteral("A"), "{\"v\":1}", std::nullopt);
    server->put(QStringLiteral("B"), "{\"v\":1}", std::nullopt);
    EXPECT_EQ(fetch(), std::nullopt);
    // Another computer changes both; this one saves A from the old copy and deletes B.
    server->put(QStringLiteral("A"), "{\"v\":2}", std::nullopt);
    server->put(QStringLiteral("B"), "{\"v\":2}", std::nullopt);
    delegate->records = {{QStringLiteral("A"), record(QStringLiteral("A"), "{\"v\":3}", engine->state().knownTags.value(QStringLiteral("A")))}};
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("A")}, {Kind::remove, QStringLiteral("B")}});
    EXPECT_TRUE(engine->hasPendingDeletion(QStringLiteral("B")));
    restart();
    EXPECT_EQ(send(), std::nullopt);
    EXPECT_EQ(backend->requests, (QStringList{"save A", "fetch A", "delete B", "delete B"}));
    const auto sent = delegate->all<SyncEvent::SentRecordZoneChanges>();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].failedRecordSaves.size(), 1);
    const FailedRecordSave& failure = sent[0].failedRecordSaves[0];
    EXPECT_EQ(failure.error.code, SyncCode::serverRecordChanged);
    ASSERT_TRUE(failure.serverRecord.has_value());
    EXPECT_EQ(failure.serverRecord->payload, QByteArray("{\"v\":2}"));
    EXPECT_EQ(failure.serverRecord->systemFields, server->records.at(QStringLiteral("A")).tag);
    EXPECT_EQ(sent[0].deletedRecordNames, QStringList{"B"});
    EXPECT_EQ(server->records.count(QStringLiteral("B")), 0u);
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges.isEmpty());

    // Changed and then gone: the failure becomes "unknown item".
    delegate->records[QStringLiteral("A")].systemFields = "\"stale\"";
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("A")}});
    backend->fail = [this](MemorySyncBackend::Operation operation, const QString& name) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::fetch) server->records.erase(name);
        return std::nullopt;
    };
    restart();
    const std::optional<SyncError> gone = send();
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->code, SyncCode::unknownItem);
    const auto refused = delegate->all<SyncEvent::SentRecordZoneChanges>();
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_EQ(refused[0].failedRecordSaves.size(), 1);
    EXPECT_EQ(refused[0].failedRecordSaves[0].error.code, SyncCode::unknownItem);
    EXPECT_TRUE(engine->hasPendingSave(QStringLiteral("A")));  // it goes out again, as a new record
}

// Every copy of a record found on the server while a save made here is not yet seen there is
// judged by one rule, however it was found: read back after the save, downloaded by a fetch (the
// read-back having failed), or sent back when a save was refused because the server's copy
// changed. The contents this computer had decide, never the dates, nor the tags where the
// content is at hand: the record as sent confirms the save; a copy with the content it had was
// kept in place of the save, which goes again; any other copy is another computer's, for the
// conflict rule, whatever its date, also under the tag the save's answer named (a server whose
// tags are a file's size and its time in whole seconds gives two writes of one length one tag).
TEST_F(SyncEngineTest, everyCopyFoundOnTheServerIsJudgedByTagAndContentNeverByDate) {
    enum class Path { readBack, fetch, refused };
    enum class Tag { replaced, answered, unseen };
    enum class Verdict { confirmed, sentAgain, conflict, none };
    struct Case {
        const char* name;
        const char* payload;
        Tag tag;
        int laterBySeconds;  // against the edit
        Verdict readBack, fetch, refused;  // none: the path cannot meet that copy
    };
    const QDateTime edited = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);
    const Case cases[] = {
        {"the copy had, under the tag the save replaced", "{\"v\":1}", Tag::replaced, 600, Verdict::sentAgain, Verdict::sentAgain, Verdict::none},
        {"the copy had, under the answer's tag", "{\"v\":1}", Tag::answered, 600, Verdict::sentAgain, Verdict::none, Verdict::none},
        {"the copy had, under a tag never seen", "{\"v\":1}", Tag::unseen, 600, Verdict::sentAgain, Verdict::sentAgain, Verdict::sentAgain},
        {"another text under the answer's tag", "{\"v\":3}", Tag::answered, 600, Verdict::conflict, Verdict::none, Verdict::none},
        {"the record as sent, under a tag never seen", "{\"v\":2}", Tag::unseen, 0, Verdict::confirmed, Verdict::confirmed, Verdict::confirmed},
        {"the record as sent, its JSON laid out otherwise", "{ \"v\" : 2 }", Tag::unseen, 0, Verdict::confirmed, Verdict::confirmed, Verdict::confirmed},
        {"another computer's, dated before the edit", "{\"v\":3}", Tag::unseen, -600, Verdict::conflict, Verdict::conflict, Verdict::conflict},
        {"another computer's, dated after the edit", "{\"v\":3}", Tag::unseen, 600, Verdict::conflict, Verdict::conflict, Verdict::conflict},
    };
    const QString a = QStringLiteral("A");
    for (const Case& c : cases) {
        for (const Path path : {Path::readBack, Path::fetch, Path::refused}) {
            const Verdict expected = path == Path::readBack ? c.readBack : path == Path::fetch ? c.fetch : c.refused;
            if (expected == Verdict::none) continue;
            SCOPED_TRACE(testing::Message() << c.name << (path == Path::readBack ? ", read back" : path == Path::fetch ? ", fetched" : ", refused save"));
            *server = MemorySyncServer{};
            server->zoneExists = true;
            delegate = std::make_shared<RecordingDelegate>();
            backend->fail = nullptr;
            make();
            // The copy this computer had, seen on the server, dated by another computer whose
            // clock runs ahead.
            server->put(a, "{\"v\":1}", edited.addSecs(600));
            ASSERT_EQ(fetch(), std::nullopt);
            const QByteArray replaced = engine->state().knownTags.value(a);
            delegate->records[a] = SyncRecord{a, replaced, "{\"v\":2}", edited};
            engine->addPendingRecordZoneChanges({{Kind::save, a}});

            MemorySyncServer::Stored copy{QByteArray(c.payload), edited.addSecs(c.laterBySeconds), {}};
            const auto place = [&] {
                copy.tag = c.tag == Tag::replaced ? replaced : c.tag == Tag::answered ? server->records.at(a).tag : server->newTag();
                server->records[a] = copy;
            };
            if (path == Path::refused) {
                place();
            } else {
                backend->fail = [&](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
                    if (operation != MemorySyncBackend::Operation::read) return std::nullopt;
                    place();
                    if (path == Path::fetch) return MemorySyncBackend::error(SyncCode::serviceUnavailable);
                    return std::nullopt;
                };
            }
            restart();
            const std::optional<SyncError> sent = send();
            if (path == Path::fetch) {
                ASSERT_TRUE(sent.has_value());
                backend->fail = nullptr;
                restart();
                ASSERT_EQ(fetch(), std::nullopt);
            } else {
                EXPECT_EQ(sent, std::nullopt);
            }

            QStringList notKept, conflicts;
            for (const SyncEvent::FetchedRecordZoneChanges& event : delegate->all<SyncEvent::FetchedRecordZoneChanges>()) {
                notKept += event.notKept;
                for (const SyncRecord& record : event.conflicts) conflicts.append(record.name);
                EXPECT_TRUE(event.modifications.isEmpty()) << "taken here without the conflict rule";
            }
            for (const SyncEvent::SentRecordZoneChanges& event : delegate->all<SyncEvent::SentRecordZoneChanges>())
                for (const FailedRecordSave& failure : event.failedRecordSaves)
                    if (failure.serverRecord) conflicts.append(failure.record.name);
            switch (expected) {
            case Verdict::confirmed:
                EXPECT_TRUE(engine->state().unconfirmed.isEmpty());
                EXPECT_FALSE(engine->hasPendingSave(a));
                EXPECT_TRUE(notKept.isEmpty() && conflicts.isEmpty()) << notKept.join(u' ').toStdString();
                break;
            case Verdict::sentAgain:
                EXPECT_TRUE(engine->hasPendingSave(a));
                EXPECT_TRUE(conflicts.isEmpty());
                if (path != Path::refused) {
                    EXPECT_EQ(notKept, QStringList{a});
                    EXPECT_EQ(engine->state().unconfirmed.keys(), QStringList{a});
                }
                EXPECT_EQ(engine->state().knownTags.value(a), copy.tag) << "it goes again on the copy there";
                break;
            case Verdict::conflict:
                EXPECT_EQ(conflicts, QStringList{a});
                EXPECT_TRUE(notKept.isEmpty());
                EXPECT_FALSE(engine->hasPendingSave(a)) << "the delegate sends it again if it wins";
                EXPECT_TRUE(engine->state().unconfirmed.isEmpty());
                EXPECT_EQ(engine->state().knownTags.value(a), copy.tag);
                break;
            case Verdict::none:
                break;
            }
        }
    }
}

// A save refused because the server's copy changed, where that copy is this computer's earlier
// save (never read back, and tagged anew since): the later edit is not done by it, and goes
// again on that copy's tag until the server holds it.
TEST_F(SyncEngineTest, aRefusedSaveWhoseServerCopyIsTheEarlierSaveMadeHereGoesAgain) {
    server->zoneExists = true;
    make();
    const QString a = QStringLiteral("A");
    delegate->records[a] = record(a, "{\"v\":1}");
    engine->addPendingRecordZoneChanges({{Kind::save, a}});
    backend->fail = [](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::read) return MemorySyncBackend::error(SyncCode::serviceUnavailable);
        return std::nullopt;
    };
    ASSERT_TRUE(send().has_value());
    backend->fail = nullptr;
    ASSERT_EQ(engine->state().unconfirmed.keys(), QStringList{a});
    const QByteArray answered = server->records.at(a).tag;
    server->records.at(a).tag = server->newTag();
    delegate->records[a] = record(a, "{\"v\":2}", answered);
    engine->addPendingRecordZoneChanges({{Kind::save, a}});
    restart();
    EXPECT_EQ(send(), std::nullopt);
    EXPECT_TRUE(engine->hasPendingSave(a)) << "the later edit is not on the server";
    const auto found = delegate->all<SyncEvent::FetchedRecordZoneChanges>();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].retagged.size(), 1);
    EXPECT_TRUE(found[0].conflicts.isEmpty());
    delegate->records[a].systemFields = found[0].retagged[0].systemFields;
    restart();
    EXPECT_EQ(send(), std::nullopt);
    EXPECT_EQ(server->records.at(a).payload, QByteArray("{\"v\":2}"));
    EXPECT_TRUE(engine->state().unconfirmed.isEmpty());
}

// Where nothing made here waits, another computer's copy under a tag this computer never saw
// is the newer one whatever its date; the copy this computer knows, under a tag of the
// server's own, changes nothing but the tag. A copy that meets an edit waiting to go out is a
// conflict, and the edit waits no more: the delegate sends it again if it wins; so is a copy
// served without a tag, of a record this computer has neither a tag nor a content of, that meets
// an edit made here and not yet sent.
TEST_F(SyncEngineTest, aFetchedCopyUnderANewTagIsNewerUnlessAnEditWaits) {
    server->zoneExists = true;
    make();
    const QDateTime day = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);
    server->put(QStringLiteral("A"), "{\"v\":1}", day);
    server->put(QStringLiteral("B"), "{\"v\":1}", day);
    server->put(QStringLiteral("C"), "{\"v\":1}", day);
    ASSERT_EQ(fetch(), std::nullopt);
    server->put(QStringLiteral("A"), "{\"v\":2}", day.addSecs(-600));  // from a computer whose clock is behind
    server->records.at(QStringLiteral("B")).tag = server->newTag();     // the same copy, tagged anew
    server->put(QStringLiteral("C"), "{\"v\":2}", day.addSecs(-600));
    server->put(QStringLiteral("D"), "{\"v\":1}", day);
    server->records.at(QStringLiteral("D")).tag.clear();
    for (const QString& name : {QStringLiteral("C"), QStringLiteral("D")}) {
        delegate->records[name] = record(name, "{\"v\":3}");
        engine->addPendingRecordZoneChanges({{Kind::save, name}});
    }
    restart();
    ASSERT_EQ(fetch(), std::nullopt);
    const auto fetched = delegate->all<SyncEvent::FetchedRecordZoneChanges>();
    ASSERT_EQ(fetched.size(), 1u);
    ASSERT_EQ(fetched[0].modifications.size(), 1);
    EXPECT_EQ(fetched[0].modifications[0].payload, QByteArray("{\"v\":2}"));
    EXPECT_EQ(fetched[0].modifications[0].name, QStringLiteral("A"));
    ASSERT_EQ(fetched[0].retagged.size(), 1);
    EXPECT_EQ(fetched[0].retagged[0].name, QStringLiteral("B"));
    ASSERT_EQ(fetched[0].conflicts.size(), 2);
    for (const SyncRecord& conflict : fetched[0].conflicts) {
        EXPECT_EQ(conflict.payload, QByteArray(conflict.name == QStringLiteral("C") ? "{\"v\":2}" : "{\"v\":1}"));
        EXPECT_FALSE(engine->hasPendingSave(conflict.name)) << conflict.name.toStdString();
    }
    EXPECT_NE(fetched[0].conflicts[0].name, fetched[0].conflicts[1].name);
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
        EXPECT_EQ(engine->state().knownTags.value(name), server->records.at(name).tag) << name.toStdString();
}

TEST_F(SyncEngineTest, aChangeHandedOverWhileItsSendRunsIsSentAgainAndOneWithoutRecordIsDropped) {
    server->zoneExists = true;
    make();
    delegate->records = {{QStringLiteral("A"), record(QStringLiteral("A"), "{\"v\":1}")}};
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("A")}, {Kind::save, QStringLiteral("Gone")}});
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("A")}});  // the same again: nothing new
    EXPECT_EQ(engine->state().pendingRecordZoneChanges.size(), 2);
    backend->fail = [this](MemorySyncBackend::Operation operation, const QString& name) -> std::optional<SyncError> {
        // The user edits A while its save is on its way.
        if (operation == MemorySyncBackend::Operation::save && name == QLatin1String("A"))
            engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("A")}});
        return std::nullopt;
    };
    EXPECT_EQ(send(), std::nullopt);
    // "Gone" has no record to send; A, pending again, is read back once it has gone out.
    EXPECT_EQ(backend->requests, QStringList{"save A"});
    EXPECT_EQ(engine->state().pendingRecordZoneChanges, (QList<PendingRecordZoneChange>{{Kind::save, QStringLiteral("A")}}));
    backend->fail = nullptr;
    delegate->records[QStringLiteral("A")].systemFields = server->records.at(QStringLiteral("A")).tag;
    restart();
    EXPECT_EQ(send(), std::nullopt);
    EXPECT_EQ(backend->requests, (QStringList{"save A", "read A"}));
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges.isEmpty());

    // A deletion replaces the pending save of the same record, and the other way round.
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("B")}, {Kind::remove, QStringLiteral("B")}});
    EXPECT_EQ(engine->state().pendingRecordZoneChanges, (QList<PendingRecordZoneChange>{{Kind::remove, QStringLiteral("B")}}));
}

TEST_F(SyncEngineTest, theAccountOfTheStateDecidesBetweenSignInSignOutAndSwitch) {
    make();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(delegate->story().first(), QStringLiteral("account signIn"));
    const QByteArray state = engine->state().serialize();

    backend->identity.clear();
    restart();
    std::optional<SyncError> failure = fetch();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, SyncCode::notAuthenticated);
    EXPECT_EQ(delegate->story(), QStringList{"account signOut"});
    EXPECT_TRUE(backend->requests.isEmpty());

    backend->identity = QStringLiteral("someone else at https://dav.example/");
    make(state);
    restart();
    failure = send();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(delegate->story(), QStringList{"account switchAccounts"});
    EXPECT_TRUE(backend->requests.isEmpty());

    // The owner starting over on the switch ends the engine: nothing more is reported.
    delegate->onEvent = [this](const SyncEvent::Any&) { engine->cancel(); };
    restart();
    fetch();
    EXPECT_EQ(delegate->story(), QStringList{"account switchAccounts"});
    EXPECT_EQ(backend->cancels, 1);
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("A")}});
    EXPECT_EQ(delegate->events.size(), 1u);
}

// A fetch that would delete many of the records known to be on the server at once (all of
// them, or more than half when that is more than two) deletes none: it holds them until
// allowHeldDeletions() says the pause has passed, and the first listing after that deletes
// those it still lacks. Every such pause is allowed once: the next mass removal waits for one
// of its own.
TEST_F(SyncEngineTest, manyDeletionsAtOnceWaitForAListingAfterThePause) {
    struct Case {
        int known;
        int gone;
        bool held;
    };
    const Case cases[] = {{1, 1, true}, {2, 1, false}, {2, 2, true}, {3, 2, false}, {4, 2, false},
                          {5, 3, true}, {6, 3, false}, {7, 4, true}, {10, 10, true}};
    const auto fetched = [this] { return delegate->all<SyncEvent::FetchedRecordZoneChanges>(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gone << " of " << c.known);
        *server = MemorySyncServer{};
        delegate->events.clear();
        for (int i = 0; i < c.known; ++i) server->put(QStringLiteral("R%1").arg(i), "{}", std::nullopt);
        make();
        ASSERT_EQ(fetch(), std::nullopt);
        for (int i = 0; i < c.gone; ++i) server->records.erase(QStringLiteral("R%1").arg(i));
        restart();
        EXPECT_EQ(fetch(), std::nullopt);
        ASSERT_EQ(fetched().size(), 1u);
        EXPECT_EQ(fetched()[0].deletions.size(), c.held ? 0 : c.gone);
        EXPECT_EQ(fetched()[0].held.size(), c.held ? c.gone : 0);
        EXPECT_EQ(engine->heldDeletions().size(), c.held ? c.gone : 0);
        if (!c.held) continue;
        // Listed again before the pause has passed: still held.
        restart();
        fetch();
        ASSERT_EQ(fetched().size(), 1u);
        EXPECT_TRUE(fetched()[0].deletions.isEmpty());
        // After it, the listing that still lacks them deletes them.
        engine->allowHeldDeletions(engine->heldDeletions());
        restart();
        fetch();
        ASSERT_EQ(fetched().size(), 1u);
        EXPECT_EQ(fetched()[0].deletions.size(), c.gone);
        EXPECT_TRUE(engine->heldDeletions().isEmpty());
        EXPECT_EQ(engine->state().knownTags.size(), c.known - c.gone);
    }

    // Back by the listing after the pause: nothing is deleted.
    *server = MemorySyncServer{};
    for (int i = 0; i < 3; ++i) server->put(QStringLiteral("R%1").arg(i), "{}", std::nullopt);
    make();
    fetch();
    const auto stored = server->records;
    server->records.clear();
    fetch();
    EXPECT_EQ(engine->heldDeletions().size(), 3);
    server->records = stored;
    engine->allowHeldDeletions(engine->heldDeletions());
    restart();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_TRUE(fetched().empty());
    EXPECT_TRUE(engine->heldDeletions().isEmpty());
    EXPECT_EQ(engine->state().knownTags.size(), 3);

    // Held and deleted after a pause, then another mass removal: it is held until a pause of
    // its own has passed, however many listings come before. The pause allowed for these same
    // records before they came back is spent.
    server->records.clear();
    fetch();
    restart();
    fetch();
    ASSERT_EQ(fetched().size(), 1u);
    EXPECT_TRUE(fetched()[0].deletions.isEmpty());
    engine->allowHeldDeletions(engine->heldDeletions());
    fetch();
    ASSERT_TRUE(engine->state().knownTags.isEmpty());
    for (int i = 0; i < 4; ++i) server->put(QStringLiteral("S%1").arg(i), "{}", std::nullopt);
    fetch();
    server->records.clear();
    for (int listing = 0; listing < 3; ++listing) {
        restart();
        EXPECT_EQ(fetch(), std::nullopt);
        ASSERT_EQ(fetched().size(), 1u);
        EXPECT_TRUE(fetched()[0].deletions.isEmpty()) << "listing " << listing;
        EXPECT_EQ(engine->heldDeletions().size(), 4);
    }
    engine->allowHeldDeletions(engine->heldDeletions());
    restart();
    fetch();
    ASSERT_EQ(fetched().size(), 1u);
    EXPECT_EQ(fetched()[0].deletions.size(), 4);
}

// "Many" counts against the records seen on the server, not those sent from here that it has
// not shown yet: 3 of 4 such records gone are held, though 4 more sent ones are known (which
// the server did not keep either).
TEST_F(SyncEngineTest, manyIsCountedAgainstTheRecordsSeenOnTheServer) {
    for (int i = 0; i < 4; ++i) server->put(QStringLiteral("Seen%1").arg(i), "{}", std::nullopt);
    make();
    ASSERT_EQ(fetch(), std::nullopt);
    // Four saves whose read-back fails: known, and not yet seen on the server.
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("Sent%1").arg(i);
        delegate->records[name] = record(name);
        engine->addPendingRecordZoneChanges({{Kind::save, name}});
    }
    backend->fail = [](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::read) return MemorySyncBackend::error(SyncCode::networkUnavailable);
        return std::nullopt;
    };
    restart();
    ASSERT_TRUE(send().has_value());
    EXPECT_EQ(backend->requests.filter(QStringLiteral("read ")).size(), 1) << "the server away, the rest is not asked for";
    backend->fail = nullptr;
    ASSERT_EQ(engine->state().unconfirmed.size(), 4);
    ASSERT_EQ(engine->state().knownTags.size(), 8);

    for (int i = 0; i < 3; ++i) server->records.erase(QStringLiteral("Seen%1").arg(i));
    for (int i = 0; i < 4; ++i) server->records.erase(QStringLiteral("Sent%1").arg(i));
    restart();
    EXPECT_EQ(fetch(), std::nullopt);
    const auto fetched = delegate->all<SyncEvent::FetchedRecordZoneChanges>();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(fetched[0].deletions.isEmpty());
    EXPECT_EQ(fetched[0].held.size(), 3);
    EXPECT_EQ(engine->state().knownTags.size(), 8);
}

// A record saved from here counts as on the server once the server has shown it there: read
// back after the send, or listed by a later fetch with the tag its save got. A server that
// lacks it did not keep it, whether the read after the send or a later fetch finds that: it
// goes again as a new record and is never deleted here. One that cannot be read back stays
// unconfirmed, and that failure is the send's.
TEST_F(SyncEngineTest, aSavedRecordTheServerLacksIsSentAgainNeverDeleted) {
    server->zoneExists = true;
    make();
    delegate->records = {{QStringLiteral("A"), record(QStringLiteral("A"))}, {QStringLiteral("B"), record(QStringLiteral("B"))}};
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("A")}, {Kind::save, QStringLiteral("B")}});
    // The server drops A as soon as it has answered its save.
    backend->fail = [this](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::read) server->records.erase(QStringLiteral("A"));
        return std::nullopt;
    };
    EXPECT_EQ(send(), std::nullopt);
    EXPECT_EQ(backend->requests, (QStringList{"save A", "save B", "read A", "read B"}));
    const auto notKept = delegate->all<SyncEvent::FetchedRecordZoneChanges>();
    ASSERT_EQ(notKept.size(), 1u);
    EXPECT_EQ(notKept[0].notKept, QStringList{"A"});
    EXPECT_TRUE(notKept[0].deletions.isEmpty());
    EXPECT_TRUE(engine->hasPendingSave(QStringLiteral("A")));
    EXPECT_EQ(engine->state().unconfirmed.keys(), QStringList{QStringLiteral("A")});
    EXPECT_FALSE(engine->state().knownTags.contains(QStringLiteral("A")));

    // Sent again, kept this time: seen when read back.
    backend->fail = nullptr;
    restart();
    EXPECT_EQ(send(), std::nullopt);
    EXPECT_TRUE(engine->state().unconfirmed.isEmpty());
    EXPECT_TRUE(delegate->all<SyncEvent::FetchedRecordZoneChanges>().empty());

    // A save that cannot be read back stays unconfirmed, and the send says why. The next
    // fetch's listing, which shows it with its tag, does not confirm it (a server may list the
    // copy it kept in place of the save under that tag): the next send reads it back.
    const auto readBackFails = [](MemorySyncBackend::Operation operation, const QString&) -> std::optional<SyncError> {
        if (operation == MemorySyncBackend::Operation::read) return MemorySyncBackend::error(SyncCode::serviceUnavailable);
        return std::nullopt;
    };
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("B")}});
    delegate->records[QStringLiteral("B")].systemFields = server->records.at(QStringLiteral("B")).tag;
    backend->fail = readBackFails;
    std::optional<SyncError> failure = send();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, SyncCode::serviceUnavailable);
    EXPECT_EQ(engine->state().unconfirmed.keys(), QStringList{QStringLiteral("B")});
    backend->fail = nullptr;
    restart();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(backend->requests, QStringList{"list"});
    EXPECT_EQ(engine->state().unconfirmed.keys(), QStringList{QStringLiteral("B")});
    restart();
    EXPECT_EQ(send(), std::nullopt);
    EXPECT_EQ(backend->requests, QStringList{"read B"});
    EXPECT_TRUE(engine->state().unconfirmed.isEmpty());
    restart();
    EXPECT_EQ(send(), std::nullopt);
    EXPECT_TRUE(backend->requests.isEmpty()) << "nothing left to send or to ask for";

    // The same, but gone from the server: the fetch asks for it, and sends it again.
    engine->addPendingRecordZoneChanges({{Kind::save, QStringLiteral("B")}});
    delegate->records[QStringLiteral("B")].systemFields = server->records.at(QStringLiteral("B")).tag;
    backend->fail = readBackFails;
    ASSERT_TRUE(send().has_value());
    backend->fail = nullptr;
    server->records.erase(QStringLiteral("B"));
    restart();
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(backend->requests, (QStringList{"list", "fetch B"}));
    const auto fetched = delegate->all<SyncEvent::FetchedRecordZoneChanges>();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].notKept, QStringList{"B"});
    EXPECT_TRUE(fetched[0].deletions.isEmpty());
    EXPECT_TRUE(engine->hasPendingSave(QStringLiteral("B")));
}
