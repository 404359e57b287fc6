#include "SyncEngine.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A failure after which the rest of a fetch or a send waits too.
bool stopsTheSend(int code) { return SyncCode::meansServerAway(code); }

// Whether removing `count` of the `known` records the server was seen to hold is too much to
// do on one listing's word: all of them, or more than half when that is more than two.
bool isMany(qsizetype count, qsizetype known) { return count > 0 && (count >= known || (count > 2 && 2 * count > known)); }

// Resets a flag on every way out of a coroutine.
struct FlagGuard {
    bool& flag;
    ~FlagGuard() { flag = false; }
};

QCoro::Task<> worker(std::shared_ptr<qsizetype> next, qsizetype count, std::function<QCoro::Task<>(qsizetype)> work,
                     std::function<bool()> stopped) {
    while (*next < count && !stopped()) {
        const qsizetype index = (*next)++;
        QCoro::Task<> doing = work(index);
        co_await doing;
    }
}

// Runs work(0) … work(count - 1), at most `parallel` at a time, until `stopped` says so.
QCoro::Task<> forEachConcurrently(qsizetype count, int parallel, std::function<QCoro::Task<>(qsizetype)> work,
                                  std::function<bool()> stopped) {
    auto next = std::make_shared<qsizetype>(0);
    std::vector<QCoro::Task<>> workers;
    for (int i = 0; i < parallel && i < count; ++i) workers.push_back(worker(next, count, work, stopped));
    for (QCoro::Task<>& running : workers) co_await running;
}

}  // namespace

SyncEngine::SyncEngine(std::shared_ptr<SyncBackend> backend, const std::optional<QByteArray>& state,
                       std::weak_ptr<SyncEngineDelegate> delegate)
    : m_backend(std::move(backend)), m_delegate(std::move(delegate)) {
    if (state) {
        if (std::optional<SyncEngineState> loaded = SyncEngineState::deserialize(*state)) m_state = std::move(*loaded);
    }
    for (const PendingRecordZoneChange& change : std::as_const(m_state.pendingRecordZoneChanges))
        m_pending.append({change, m_nextSerial++});
}

void SyncEngine::report(const SyncEvent::Any& event) {
    if (m_cancelled) return;
    if (const std::shared_ptr<SyncEngineDelegate> delegate = m_delegate.lock()) delegate->handleEvent(event);
}

void SyncEngine::reportState() {
    m_state.pendingRecordZoneChanges.clear();
    for (const Pending& pending : std::as_const(m_pending)) m_state.pendingRecordZoneChanges.append(pending.change);
    report(SyncEvent::StateUpdate{m_state.serialize()});
}

SyncError SyncEngine::cancelledError() const {
    return SyncError::make(SyncCode::internalError, QStringLiteral("sync stopped: the operation was cancelled"));
}

SyncError SyncEngine::busyError() const {
    return SyncError::make(SyncCode::zoneBusy, QStringLiteral("sync engine busy: another fetch or send is under way"));
}

void SyncEngine::addPendingRecordZoneChanges(const QList<PendingRecordZoneChange>& changes) {
    if (m_cancelled) return;
    bool changed = false;
    for (const PendingRecordZoneChange& change : changes) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < m_pending.size(); ++i)
            if (m_pending[i].change.name == change.name) at = i;
        // The same change again needs nothing, unless a send is carrying the older one: then it
        // must stay pending after that send.
        if (at >= 0 && m_pending[at].change == change && !m_inFlight.contains(m_pending[at].serial)) continue;
        if (at >= 0) m_pending.removeAt(at);
        m_pending.append({change, m_nextSerial++});
        changed = true;
    }
    if (changed) reportState();
}

void SyncEngine::addPendingZoneSave() {
    if (m_cancelled || m_state.pendingZoneSave) return;
    m_state.pendingZoneSave = true;
    reportState();
}

bool SyncEngine::hasPending(const QString& name, PendingRecordZoneChange::Kind kind) const {
    for (const Pending& pending : m_pending)
        if (pending.change.name == name) return pending.change.kind == kind;
    return false;
}

void SyncEngine::removeIfUnchanged(const QString& name, quint64 serial) {
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].change.name != name) continue;
        if (m_pending[i].serial == serial) m_pending.removeAt(i);
        return;
    }
}

void SyncEngine::cancel() {
    if (m_cancelled) return;
    m_cancelled = true;
    m_backend->cancelAll();
}

std::optional<SyncError> SyncEngine::checkAccount() {
    const QString current = m_backend->accountIdentity();
    if (current.isEmpty()) {
        report(SyncEvent::AccountChange{SyncEvent::AccountChange::Kind::signOut});
        return SyncError::make(SyncCode::notAuthenticated, QStringLiteral("no sync account is set up"));
    }
    if (m_state.account.isEmpty()) {
        m_state.account = current;
        report(SyncEvent::AccountChange{SyncEvent::AccountChange::Kind::signIn});
        reportState();
    } else if (m_state.account != current) {
        report(SyncEvent::AccountChange{SyncEvent::AccountChange::Kind::switchAccounts});
        return SyncError::make(SyncCode::notAuthenticated, QStringLiteral("the sync account was switched"));
    }
    if (m_cancelled) return cancelledError();
    return std::nullopt;
}

void SyncEngine::allowHeldDeletions() {
    if (!m_held.isEmpty()) m_mayConfirmHeld = true;
}

QCoro::Task<std::optional<SyncError>> SyncEngine::fetchChanges() {
    if (m_cancelled) co_return cancelledError();
    if (m_busy) co_return busyError();
    m_busy = true;
    const FlagGuard busy{m_busy};
    if (std::optional<SyncError> failure = checkAccount()) co_return failure;

    // Only a listing asked for after the pause may make the deletions held back.
    const bool mayConfirm = m_mayConfirmHeld;
    report(SyncEvent::WillFetchChanges{});
    QCoro::Task<SyncResult<QList<SyncZoneEntry>>> listing = m_backend->listZone();
    const SyncResult<QList<SyncZoneEntry>> entries = co_await listing;
    if (m_cancelled) co_return cancelledError();
    if (!entries.ok()) {
        if (entries.error().code != SyncCode::zoneNotFound) co_return entries.error();
        // No zone (yet, or any more): nothing to fetch. A zone that was there is reported gone;
        // nothing is deleted here for it.
        m_held.clear();
        m_mayConfirmHeld = false;
        if (!m_state.knownTags.isEmpty()) {
            m_state.knownTags.clear();
            report(SyncEvent::FetchedDatabaseChanges{true});
            reportState();
        }
        report(SyncEvent::DidFetchChanges{});
        co_return std::nullopt;
    }
    if (mayConfirm) m_mayConfirmHeld = false;

    QStringList changed;
    QSet<QString> listed;
    bool stateChanged = false;
    for (const SyncZoneEntry& entry : entries.value()) {
        listed.insert(entry.name);
        const auto known = m_state.knownTags.constFind(entry.name);
        if (known == m_state.knownTags.cend() || *known != entry.tag) changed.append(entry.name);
        else if (m_state.unconfirmed.remove(entry.name)) stateChanged = true;  // the copy sent from here is there
    }
    // The records known to be on the server, counted before anything changes, and those of
    // the known records the listing lacks.
    qsizetype confirmedKnown = 0;
    QStringList unlisted;
    for (auto it = m_state.knownTags.cbegin(); it != m_state.knownTags.cend(); ++it) {
        if (!m_state.unconfirmed.contains(it.key())) ++confirmedKnown;
        if (!listed.contains(it.key())) unlisted.append(it.key());
    }

    QStringList gone;                     // known, listed, and their download says they are not there
    std::optional<SyncError> stopped;     // the server is away: the fetch ends
    std::optional<SyncError> unread;      // a record that could not be read: the fetch goes on
    const auto note = [&](const SyncError& error) {
        std::optional<SyncError>& first = stopsTheSend(error.code) ? stopped : unread;
        if (!first) first = error;
    };
    qsizetype start = 0;
    do {
        const QStringList group = changed.mid(start, kGroupSize);
        start += kGroupSize;
        QList<std::optional<SyncResult<SyncRecord>>> results(group.size());
        QCoro::Task<> fetching = forEachConcurrently(
            group.size(), kParallelRequests,
            [this, &group, &results](qsizetype i) { return fetchOne(group[i], &results[i]); },
            [this] { return m_cancelled; });
        co_await fetching;
        if (m_cancelled) co_return cancelledError();

        SyncEvent::FetchedRecordZoneChanges event;
        for (qsizetype i = 0; i < group.size(); ++i) {
            const SyncResult<SyncRecord>& result = *results[i];
            if (result.ok()) {
                event.modifications.append(result.value());
            } else if (result.error().code == SyncCode::unknownItem) {
                // Listed but not there: only a record this computer knew can be missing.
                if (m_state.knownTags.contains(group[i])) gone.append(group[i]);
            } else {
                note(result.error());
            }
        }
        for (const SyncRecord& record : std::as_const(event.modifications)) {
            m_state.knownTags.insert(record.name, record.systemFields);
            m_state.unconfirmed.remove(record.name);
        }
        // The last group, or the one after which the server is away, settles what the server
        // does not have.
        if (stopped || start >= changed.size()) {
            QCoro::Task<Absences> settling = settleAbsences(unlisted, gone, confirmedKnown, mayConfirm, !stopped);
            Absences absences = co_await settling;
            if (m_cancelled) co_return cancelledError();
            event.modifications += absences.modifications;
            event.deletions = std::move(absences.deletions);
            event.notKept = std::move(absences.notKept);
            event.held = std::move(absences.held);
            stateChanged = stateChanged || absences.stateChanged;
            if (absences.failure) note(*absences.failure);
        }
        if (!event.modifications.isEmpty() || !event.deletions.isEmpty() || !event.notKept.isEmpty() || !event.held.isEmpty())
            report(event);
        if (!event.modifications.isEmpty() || stateChanged) {
            stateChanged = false;
            reportState();
            if (m_cancelled) co_return cancelledError();
        }
    } while (!stopped && start < changed.size());

    if (stopped) co_return stopped;
    if (unread) co_return unread;
    report(SyncEvent::DidFetchChanges{});
    co_return std::nullopt;
}

QCoro::Task<SyncEngine::Absences> SyncEngine::settleAbsences(QStringList unlisted, QStringList gone, qsizetype confirmedKnown,
                                                            bool mayConfirm, bool mayAsk) {
    Absences result;
    const QSet<QString> proven(gone.cbegin(), gone.cend());
    QStringList forgotten, notKept, confirmed, fresh;
    for (const QString& name : unlisted + gone) {
        // Sent from here and never seen there: the server did not keep it.
        if (m_state.unconfirmed.contains(name)) notKept.append(name);
        // An edit of it waits to go out: it goes out as a new record instead.
        else if (hasPendingSave(name)) forgotten.append(name);
        // Missing from two listings, the second after the pause.
        else if (mayConfirm && m_held.contains(name)) confirmed.append(name);
        else fresh.append(name);
    }
    if (isMany(fresh.size(), confirmedKnown)) {
        // Too many at once for one listing's word: nothing that listing lacks is acted on.
        m_held = QSet<QString>(fresh.cbegin(), fresh.cend());
        result.held = fresh;
        co_return result;
    }
    m_held.clear();

    // A record only the listing lacks is asked for itself: it is gone only when it says so.
    QStringList asked;
    for (const QString& name : notKept + confirmed + fresh)
        if (!proven.contains(name)) asked.append(name);
    QSet<QString> stillThere;
    if (!mayAsk) {
        stillThere = QSet<QString>(asked.cbegin(), asked.cend());
        asked.clear();
    }
    QList<std::optional<SyncResult<SyncRecord>>> answers(asked.size());
    QCoro::Task<> asking = forEachConcurrently(
        asked.size(), kParallelRequests, [this, &asked, &answers](qsizetype i) { return fetchOne(asked[i], &answers[i]); },
        [this] { return m_cancelled; });
    co_await asking;
    if (m_cancelled) co_return result;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const QString& name = asked[i];
        const SyncResult<SyncRecord>& answer = *answers[i];
        if (!answer.ok() && answer.error().code == SyncCode::unknownItem) continue;
        stillThere.insert(name);
        if (!answer.ok()) {
            if (!result.failure) result.failure = answer.error();
            continue;
        }
        // Still served: it stays, and counts as on the server; a changed copy is fetched.
        const SyncRecord& copy = answer.value();
        if (m_state.knownTags.value(name) != copy.systemFields) {
            m_state.knownTags.insert(name, copy.systemFields);
            result.modifications.append(copy);
            result.stateChanged = true;
        }
        if (m_state.unconfirmed.remove(name)) result.stateChanged = true;
    }
    const auto isGone = [&](const QString& name) { return !stillThere.contains(name); };
    QStringList deletions;
    for (const QString& name : confirmed + fresh)
        if (isGone(name)) deletions.append(name);
    for (const QString& name : std::as_const(notKept))
        if (isGone(name)) result.notKept.append(name);
    result.deletions = deletions;
    for (const QString& name : std::as_const(result.deletions)) m_state.knownTags.remove(name);
    for (const QString& name : std::as_const(forgotten)) m_state.knownTags.remove(name);
    for (const QString& name : std::as_const(result.notKept)) sendAgainAsNew(name);
    result.stateChanged =
        result.stateChanged || !result.deletions.isEmpty() || !forgotten.isEmpty() || !result.notKept.isEmpty();
    co_return result;
}

bool SyncEngine::knows(const QString& name) const {
    if (m_state.knownTags.contains(name) || m_state.unconfirmed.contains(name)) return true;
    return std::any_of(m_pending.cbegin(), m_pending.cend(), [&](const Pending& p) { return p.change.name == name; });
}

QStringList SyncEngine::unconfirmedWithoutPending() const {
    QStringList names;
    for (const QString& name : m_state.unconfirmed)
        if (std::none_of(m_pending.cbegin(), m_pending.cend(), [&](const Pending& p) { return p.change.name == name; }))
            names.append(name);
    names.sort();
    return names;
}

void SyncEngine::sendAgain(const QString& name) {
    const bool pending = std::any_of(m_pending.cbegin(), m_pending.cend(), [&](const Pending& p) { return p.change.name == name; });
    if (!pending) m_pending.append({{PendingRecordZoneChange::Kind::save, name}, m_nextSerial++});
}

void SyncEngine::sendAgainAsNew(const QString& name) {
    m_state.knownTags.remove(name);
    sendAgain(name);
}

QCoro::Task<> SyncEngine::fetchOne(QString name, std::optional<SyncResult<SyncRecord>>* result) {
    QCoro::Task<SyncResult<SyncRecord>> fetching = m_backend->fetchRecord(name);
    *result = co_await fetching;
}

QCoro::Task<> SyncEngine::readBackOne(SyncRecord record, std::optional<SyncResult<SyncReadBack>>* result) {
    QCoro::Task<SyncResult<SyncReadBack>> reading = m_backend->readBack(std::move(record));
    *result = co_await reading;
}

QCoro::Task<std::optional<SyncError>> SyncEngine::sendChanges() {
    if (m_cancelled) co_return cancelledError();
    if (m_busy) co_return busyError();
    m_busy = true;
    const FlagGuard busy{m_busy};
    if (std::optional<SyncError> failure = checkAccount()) co_return failure;
    if (m_pending.isEmpty() && !m_state.pendingZoneSave && unconfirmedWithoutPending().isEmpty()) co_return std::nullopt;

    report(SyncEvent::WillSendChanges{});
    std::optional<SyncError> kept;  // the first failure, which leaves its change pending
    bool stopped = false;           // the rest waits for the next send
    if (m_state.pendingZoneSave) {
        QCoro::Task<std::optional<SyncError>> saving = m_backend->saveZone();
        const std::optional<SyncError> zoneFailure = co_await saving;
        if (m_cancelled) co_return cancelledError();
        SyncEvent::SentDatabaseChanges event;
        if (!zoneFailure) {
            event.savedZones.append(kZoneName);
            m_state.pendingZoneSave = false;
        } else {
            // The records cannot go into a zone that is not there: they wait, with the zone,
            // for the next send.
            event.failedZoneSaves.append(*zoneFailure);
            kept = zoneFailure;
            stopped = true;
        }
        report(event);
        reportState();
        if (m_cancelled) co_return cancelledError();
    }

    // What is pending now; whatever is handed over from here on waits for the next send.
    const QList<Pending> snapshot = m_pending;
    for (qsizetype start = 0; start < snapshot.size() && !stopped; start += kGroupSize) {
        QCoro::Task<> sending = sendGroup(snapshot.mid(start, kGroupSize), &kept, &stopped);
        co_await sending;
        if (m_cancelled) co_return cancelledError();
    }
    if (!stopped) {
        QCoro::Task<std::optional<SyncError>> confirming = confirmSaved();
        const std::optional<SyncError> unconfirmed = co_await confirming;
        if (m_cancelled) co_return cancelledError();
        if (!kept) kept = unconfirmed;
    }

    report(SyncEvent::DidSendChanges{});
    co_return kept;
}

QCoro::Task<std::optional<SyncError>> SyncEngine::confirmSaved() {
    // Each as it is sent now: the same as was sent, as no change of it is pending. One with
    // nothing here to compare with any more (the script is gone, or stays here) is let be.
    bool changed = false;
    QList<SyncRecord> records;
    const std::shared_ptr<SyncEngineDelegate> delegate = m_delegate.lock();
    for (const QString& name : unconfirmedWithoutPending()) {
        std::optional<SyncRecord> record = delegate ? delegate->recordToSend(name) : std::nullopt;
        if (record) records.append(std::move(*record));
        else changed = m_state.unconfirmed.remove(name) || changed;
    }
    // Once the server is away, the rest is not asked for.
    QList<std::optional<SyncResult<SyncReadBack>>> answers(records.size());
    const auto away = [&answers](qsizetype i) { return answers[i] && !answers[i]->ok() && stopsTheSend(answers[i]->error().code); };
    bool serverAway = false;
    QCoro::Task<> reading = forEachConcurrently(
        records.size(), kParallelRequests,
        [this, &records, &answers, &away, &serverAway](qsizetype i) -> QCoro::Task<> {
            QCoro::Task<> one = readBackOne(records[i], &answers[i]);
            co_await one;
            serverAway = serverAway || away(i);
        },
        [this, &serverAway] { return m_cancelled || serverAway; });
    co_await reading;
    if (m_cancelled) co_return cancelledError();

    SyncEvent::FetchedRecordZoneChanges event;
    std::optional<SyncError> failure;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!answers[i]) continue;  // not asked: it stays unconfirmed
        const QString& name = records[i].name;
        const SyncResult<SyncReadBack>& answer = *answers[i];
        if (!answer.ok()) {
            if (answer.error().code == SyncCode::unknownItem) {
                sendAgainAsNew(name);
                event.notKept.append(name);
                changed = true;
            } else if (!failure) {
                failure = answer.error();  // it stays unconfirmed and is asked for again
            }
            continue;
        }
        const SyncReadBack& copy = answer.value();
        switch (copy.kind) {
        case SyncReadBack::Kind::whole:
            m_state.unconfirmed.remove(name);
            if (!copy.tag.isEmpty() && copy.tag != m_state.knownTags.value(name)) {
                // The server's tag for it is another than its save said: the one it serves counts.
                SyncRecord seen = records[i];
                seen.systemFields = copy.tag;
                m_state.knownTags.insert(name, copy.tag);
                event.modifications.append(seen);
            }
            break;
        case SyncReadBack::Kind::other:
            // Written again since, by another computer: that copy is fetched.
            m_state.unconfirmed.remove(name);
            m_state.knownTags.insert(name, copy.copy->systemFields);
            event.modifications.append(*copy.copy);
            break;
        case SyncReadBack::Kind::notWhole:
            // Kept cut off, or as something else: sent again in its place.
            if (copy.tag.isEmpty()) m_state.knownTags.remove(name);
            else m_state.knownTags.insert(name, copy.tag);
            sendAgain(name);
            event.notKept.append(name);
            break;
        }
        changed = true;
    }
    if (!event.modifications.isEmpty() || !event.notKept.isEmpty()) report(event);
    if (changed) reportState();
    co_return failure;
}

QCoro::Task<> SyncEngine::sendGroup(QList<Pending> group, std::optional<SyncError>* kept, bool* stopped) {
    using Kind = PendingRecordZoneChange::Kind;
    for (const Pending& pending : std::as_const(group)) m_inFlight.insert(pending.serial);
    QList<std::optional<SyncRecord>> records(group.size());
    const std::shared_ptr<SyncEngineDelegate> delegate = m_delegate.lock();
    for (qsizetype i = 0; i < group.size() && delegate && !m_cancelled; ++i)
        if (group[i].change.kind == Kind::save) records[i] = delegate->recordToSend(group[i].change.name);

    QList<Outcome> outcomes(group.size());
    QCoro::Task<> sending = forEachConcurrently(
        group.size(), kParallelRequests,
        [this, &group, &records, &outcomes](qsizetype i) {
            return sendOne(group[i].change, records[i], &outcomes[i]);
        },
        [this] { return m_cancelled; });
    co_await sending;
    for (const Pending& pending : std::as_const(group)) m_inFlight.remove(pending.serial);
    if (m_cancelled) co_return;

    SyncEvent::SentRecordZoneChanges event;
    for (qsizetype i = 0; i < group.size(); ++i) {
        const PendingRecordZoneChange& change = group[i].change;
        const Outcome& outcome = outcomes[i];
        if (change.kind == Kind::save && !records[i]) {
            // Nothing to send any more (the script is gone): the save is dropped.
            removeIfUnchanged(change.name, group[i].serial);
            m_state.unconfirmed.remove(change.name);
            continue;
        }
        if (!outcome.failure) {
            if (change.kind == Kind::save) {
                SyncRecord saved = *records[i];
                saved.systemFields = outcome.tag;
                if (outcome.tag.isEmpty()) m_state.knownTags.remove(change.name);
                else m_state.knownTags.insert(change.name, outcome.tag);
                // On the server by its answer; unless it was read back, the server has to show
                // it there.
                if (outcome.readBack) m_state.unconfirmed.remove(change.name);
                else m_state.unconfirmed.insert(change.name);
                event.savedRecords.append(saved);
            } else {
                m_state.knownTags.remove(change.name);
                m_state.unconfirmed.remove(change.name);
                event.deletedRecordNames.append(change.name);
            }
            removeIfUnchanged(change.name, group[i].serial);
            continue;
        }
        // A conflict decided on the server's copy goes to the delegate, which applies that copy
        // or sends the one made here again; every other failure leaves the change pending.
        if (outcome.conflict && outcome.serverRecord) {
            removeIfUnchanged(change.name, group[i].serial);
        } else {
            if (!*kept) *kept = outcome.failure;
            if (stopsTheSend(outcome.failure->code)) *stopped = true;
        }
        if (change.kind == Kind::save) event.failedRecordSaves.append({*records[i], *outcome.failure, outcome.serverRecord});
        else event.failedRecordDeletions.append({change.name, *outcome.failure});
    }
    report(event);
    reportState();
}

QCoro::Task<> SyncEngine::sendOne(PendingRecordZoneChange change, std::optional<SyncRecord> record, Outcome* outcome) {
    if (change.kind == PendingRecordZoneChange::Kind::remove) {
        QCoro::Task<std::optional<SyncError>> deleting = m_backend->deleteRecord(change.name, m_state.knownTags.value(change.name));
        outcome->failure = co_await deleting;
        if (outcome->failure && outcome->failure->code == SyncCode::serverRecordChanged && !m_cancelled) {
            // Changed on the server since this computer saw it: the deletion made here wins.
            QCoro::Task<std::optional<SyncError>> again = m_backend->deleteRecord(change.name, {});
            outcome->failure = co_await again;
        }
        co_return;
    }
    if (!record) co_return;
    QCoro::Task<SyncResult<SyncSaved>> saving = m_backend->saveRecord(*record);
    const SyncResult<SyncSaved> saved = co_await saving;
    if (saved.ok()) {
        outcome->tag = saved.value().tag;
        outcome->readBack = saved.value().readBack;
        co_return;
    }
    outcome->failure = saved.error();
    if (saved.error().code != SyncCode::serverRecordChanged || m_cancelled) co_return;
    outcome->conflict = true;
    QCoro::Task<SyncResult<SyncRecord>> fetching = m_backend->fetchRecord(change.name);
    const SyncResult<SyncRecord> server = co_await fetching;
    if (server.ok()) {
        outcome->serverRecord = server.value();
        co_return;
    }
    // Without the server's copy the conflict cannot be decided: the change waits for it (gone
    // meanwhile, the copy made here goes out as a new record).
    outcome->failure = server.error();
}
