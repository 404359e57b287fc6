#include "SyncEngine.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A failure after which the rest of a send waits too: the network or the server is away, or
// the account has to sign in again first.
bool stopsTheSend(int code) { return SyncCode::isTransient(code) || code == SyncCode::notAuthenticated; }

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
    // the known records the server no longer has.
    qsizetype confirmedKnown = 0;
    QStringList missing;
    for (auto it = m_state.knownTags.cbegin(); it != m_state.knownTags.cend(); ++it) {
        if (!m_state.unconfirmed.contains(it.key())) ++confirmedKnown;
        if (!listed.contains(it.key())) missing.append(it.key());
    }

    std::optional<SyncError> failure;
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
                if (m_state.knownTags.contains(group[i])) missing.append(group[i]);
            } else if (!failure) {
                failure = result.error();
            }
        }
        for (const SyncRecord& record : std::as_const(event.modifications)) {
            m_state.knownTags.insert(record.name, record.systemFields);
            m_state.unconfirmed.remove(record.name);
        }
        // The last group, or the one that failed, settles what the server does not have.
        if (failure || start >= changed.size()) {
            Absences absences = settleAbsences(missing, confirmedKnown, mayConfirm);
            event.deletions = std::move(absences.deletions);
            event.notKept = std::move(absences.notKept);
            event.held = std::move(absences.held);
            stateChanged = stateChanged || absences.stateChanged;
        }
        if (!event.modifications.isEmpty() || !event.deletions.isEmpty() || !event.notKept.isEmpty() || !event.held.isEmpty())
            report(event);
        if (!event.modifications.isEmpty() || stateChanged) {
            stateChanged = false;
            reportState();
            if (m_cancelled) co_return cancelledError();
        }
    } while (!failure && start < changed.size());

    if (failure) co_return failure;
    report(SyncEvent::DidFetchChanges{});
    co_return std::nullopt;
}

SyncEngine::Absences SyncEngine::settleAbsences(const QStringList& missing, qsizetype confirmedKnown, bool mayConfirm) {
    Absences result;
    QStringList forgotten, confirmed, fresh;
    for (const QString& name : missing) {
        // Sent from here and never seen there: the server did not keep it.
        if (m_state.unconfirmed.contains(name)) result.notKept.append(name);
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
        fresh.clear();
        forgotten.clear();
        result.notKept.clear();
    } else {
        m_held.clear();
    }
    result.deletions = confirmed + fresh;
    for (const QString& name : std::as_const(result.deletions)) m_state.knownTags.remove(name);
    for (const QString& name : std::as_const(forgotten)) m_state.knownTags.remove(name);
    for (const QString& name : std::as_const(result.notKept)) sendAgainAsNew(name);
    result.stateChanged = !result.deletions.isEmpty() || !forgotten.isEmpty() || !result.notKept.isEmpty();
    return result;
}

void SyncEngine::sendAgainAsNew(const QString& name) {
    m_state.knownTags.remove(name);
    const bool pending = std::any_of(m_pending.cbegin(), m_pending.cend(), [&](const Pending& p) { return p.change.name == name; });
    if (!pending) m_pending.append({{PendingRecordZoneChange::Kind::save, name}, m_nextSerial++});
}

QCoro::Task<> SyncEngine::fetchOne(QString name, std::optional<SyncResult<SyncRecord>>* result) {
    QCoro::Task<SyncResult<SyncRecord>> fetching = m_backend->fetchRecord(name);
    *result = co_await fetching;
}

QCoro::Task<std::optional<SyncError>> SyncEngine::sendChanges() {
    if (m_cancelled) co_return cancelledError();
    if (m_busy) co_return busyError();
    m_busy = true;
    const FlagGuard busy{m_busy};
    if (std::optional<SyncError> failure = checkAccount()) co_return failure;
    if (m_pending.isEmpty() && !m_state.pendingZoneSave) co_return std::nullopt;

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
    m_savedBySend.clear();
    for (qsizetype start = 0; start < snapshot.size() && !stopped; start += kGroupSize) {
        QCoro::Task<> sending = sendGroup(snapshot.mid(start, kGroupSize), &kept, &stopped);
        co_await sending;
        if (m_cancelled) co_return cancelledError();
    }
    if (!m_savedBySend.isEmpty() && !stopped) {
        QCoro::Task<> checking = checkSaved(std::exchange(m_savedBySend, {}));
        co_await checking;
        if (m_cancelled) co_return cancelledError();
    }

    report(SyncEvent::DidSendChanges{});
    co_return kept;
}

QCoro::Task<> SyncEngine::checkSaved(QStringList names) {
    QCoro::Task<SyncResult<QList<SyncZoneEntry>>> listing = m_backend->listZone();
    const SyncResult<QList<SyncZoneEntry>> entries = co_await listing;
    if (m_cancelled || !entries.ok()) co_return;  // without a listing, the next fetch's decides
    QMap<QString, QByteArray> listed;
    for (const SyncZoneEntry& entry : entries.value()) listed.insert(entry.name, entry.tag);
    SyncEvent::FetchedRecordZoneChanges event;
    bool confirmed = false;
    for (const QString& name : std::as_const(names)) {
        if (!m_state.unconfirmed.contains(name)) continue;
        const auto at = listed.constFind(name);
        if (at == listed.cend()) {
            sendAgainAsNew(name);
            event.notKept.append(name);
        } else if (m_state.knownTags.value(name) == *at) {
            m_state.unconfirmed.remove(name);
            confirmed = true;
        }
        // Listed with another tag: written again since, which the next fetch downloads.
    }
    if (!event.notKept.isEmpty()) report(event);
    if (confirmed || !event.notKept.isEmpty()) reportState();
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
                // On the server by its answer; a listing or a download has to show it there.
                m_state.unconfirmed.insert(change.name);
                m_savedBySend.append(change.name);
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
    QCoro::Task<SyncResult<QByteArray>> saving = m_backend->saveRecord(*record);
    const SyncResult<QByteArray> saved = co_await saving;
    if (saved.ok()) {
        outcome->tag = saved.value();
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
