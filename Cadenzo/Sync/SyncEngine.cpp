#include "SyncEngine.h"

#include "Platform/Localization.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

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

// Tells, from one record's request after another, whether the server is away so the rest
// waits: at once when a request says so (the server cannot be reached, refuses the account or
// asks to be left alone), or once kParallelRequests requests in a row got no answer at all
// (the time-outs of a server that stopped answering). An error answer about the record (a
// server error, its file locked), or one record that gets no answer while others do, is that
// record's own failure; so is no answer for a record whose request failed before, once another
// record has been answered.
class SyncEngine::AwayWatch {
public:
    void note(const std::optional<SyncError>& failure, bool failedBefore = false) {
        if (m_away) return;
        if (failure && failure->code == SyncCode::networkFailure) {
            if (failedBefore && m_answered) return;
            if (++m_unanswered >= kParallelRequests) m_away = failure;
            return;
        }
        m_unanswered = 0;  // the server answered
        m_answered = true;
        if (failure && !isAboutTheRecord(failure->code) && SyncCode::meansServerAway(failure->code)) m_away = failure;
    }
    template <typename T>
    void note(const SyncResult<T>& result) {
        note(result.ok() ? std::nullopt : std::optional<SyncError>(result.error()));
    }
    const std::optional<SyncError>& away() const { return m_away; }

private:
    static bool isAboutTheRecord(int code) { return code == SyncCode::serviceUnavailable || code == SyncCode::zoneBusy; }

    int m_unanswered = 0;
    bool m_answered = false;  // a request has been answered
    std::optional<SyncError> m_away;
};

SyncEngine::SyncEngine(std::shared_ptr<SyncBackend> backend, const std::optional<QByteArray>& state,
                       std::weak_ptr<SyncEngineDelegate> delegate, std::shared_ptr<Clock> clock)
    : m_backend(std::move(backend)), m_delegate(std::move(delegate)), m_clock(clock ? std::move(clock) : systemClock()) {
    if (state) {
        if (std::optional<SyncEngineState> loaded = SyncEngineState::deserialize(*state)) m_state = std::move(*loaded);
    }
    for (const PendingRecordZoneChange& change : std::as_const(m_state.pendingRecordZoneChanges))
        m_pending.append({change, m_nextSerial++});
}

QByteArray SyncEngine::digestOf(const SyncRecord& record) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (record.payload) {
        // One script, however the server laid its JSON out, its dates to the second.
        const QJsonDocument json = QJsonDocument::fromJson(*record.payload);
        QJsonObject object = json.object();
        for (const QString key : {QStringLiteral("createdAt"), QStringLiteral("updatedAt")}) {
            const QString date = object.value(key).toString();
            if (date.size() > 20 && date.at(19) == u'.' && date.endsWith(u'Z')) object.insert(key, date.first(19) + u'Z');
        }
        hash.addData(json.isObject() ? QByteArrayView("J") : QByteArrayView("B"));
        hash.addData(json.isObject() ? QJsonDocument(object).toJson(QJsonDocument::Compact) : *record.payload);
    }
    hash.addData(QByteArrayView("\0"));
    if (record.updatedAt && record.updatedAt->isValid()) hash.addData(QByteArray::number(record.updatedAt->toSecsSinceEpoch()));
    return hash.result().left(16);
}

SyncEngine::Finding SyncEngine::judge(const QString& name, const SyncRecord& copy, const std::optional<SyncRecord>& sentNow) const {
    const QByteArray digest = digestOf(copy);
    const QByteArray& tag = copy.systemFields;
    // The content decides where it is at hand: a tag may name two copies.
    const bool content = copy.payload.has_value();
    if (sentNow && digest == digestOf(*sentNow)) return Finding::sent;
    const auto save = m_state.unconfirmed.constFind(name);
    if (save != m_state.unconfirmed.cend()) {
        // The earlier save's copy, where a later one was refused: a copy this computer had. (A
        // save kept by an earlier build has no digest: its copy goes to the conflict rule, which
        // finds the same text on both sides.)
        if (digest == save->digest) return sentNow ? Finding::notKept : sentUnder(name, tag);
        if (content) return save->digestsHad.contains(digest) ? Finding::notKept : Finding::conflict;
        const bool tagHad = !tag.isEmpty() && (save->tagsHad.contains(tag) || m_state.knownTags.value(name) == tag);
        return tagHad ? Finding::notKept : Finding::conflict;
    }
    const QByteArray knownDigest = m_state.knownDigests.value(name);
    const bool known = content && !knownDigest.isEmpty() ? digest == knownDigest
                                                         : !tag.isEmpty() && m_state.knownTags.value(name) == tag;
    if (known) return Finding::known;
    return hasPendingSave(name) ? Finding::conflict : Finding::newer;
}

SyncEngine::Finding SyncEngine::sentUnder(const QString& name, const QByteArray& tag) const {
    const QByteArray replaced = m_state.unconfirmed.value(name).replaced;
    return !tag.isEmpty() && tag == replaced ? Finding::unmarked : Finding::sent;
}

bool SyncEngine::waitsForTheServersClock(const QString& name) const {
    const auto at = m_unmarkedAt.constFind(name);
    return at != m_unmarkedAt.cend() && m_state.unconfirmed.value(name).unmarked && m_clock->now() - *at < kServerClockSeconds;
}

SyncError SyncEngine::unmarkedError() const {
    return SyncError{SyncCode::serverRejectedRequest, Localization::text(QStringLiteral("sync.error.unmarked")),
                     QStringLiteral("the server keeps saves under the tags they replaced: it does not mark changes")};
}

void SyncEngine::know(const QString& name, const SyncRecord& copy) {
    if (copy.systemFields.isEmpty()) m_state.knownTags.remove(name);
    else m_state.knownTags.insert(name, copy.systemFields);
    m_state.knownDigests.insert(name, digestOf(copy));
}

void SyncEngine::take(const QString& name, const SyncRecord& copy, Finding finding, SyncEvent::FetchedRecordZoneChanges& event) {
    const bool newTag = !copy.systemFields.isEmpty() && m_state.knownTags.value(name) != copy.systemFields;
    switch (finding) {
    case Finding::known:
    case Finding::sent: {
        // A copy with no tag leaves the one known as it is.
        if (!copy.systemFields.isEmpty()) know(name, copy);
        else if (finding == Finding::sent) m_state.knownDigests.insert(name, digestOf(copy));
        const auto save = m_state.unconfirmed.find(name);
        if (finding == Finding::sent) {
            // A save under a tag other than the one it replaced: the server marks changes.
            if (save != m_state.unconfirmed.end() && !save->replaced.isEmpty() && !copy.systemFields.isEmpty())
                m_state.tagsUnmarked = false;
            m_state.unconfirmed.remove(name);
        } else if (save != m_state.unconfirmed.end()) {
            save->noteTagHad(copy.systemFields);  // a tag of a copy this computer had
        }
        if (newTag) event.retagged.append(copy);
        break;
    }
    case Finding::unmarked: {
        // On the server, but under the tag the save replaced: it goes again once the server's
        // clock has moved on. A second time in a row, the server does not mark changes: sent
        // again, it would only come back so again. It waits there, judged at every look, until
        // another computer's copy takes its place or the server gives it a tag of its own.
        know(name, copy);
        SentSave& save = m_state.unconfirmed[name];
        if (save.unmarked) m_state.tagsUnmarked = true;
        save.unmarked = true;
        if (!m_state.tagsUnmarked) {
            m_unmarkedAt.insert(name, m_clock->now());
            sendAgain(name);
        }
        event.unmarked.append(name);
        break;
    }
    case Finding::notKept: {
        // Sent again in the place of that copy; its tag is one this computer had from now on.
        know(name, copy);
        const auto save = m_state.unconfirmed.find(name);
        if (save != m_state.unconfirmed.end()) save->noteTagHad(copy.systemFields);
        sendAgain(name);
        event.notKept.append(name);
        break;
    }
    case Finding::newer:
        know(name, copy);
        event.modifications.append(copy);
        break;
    case Finding::conflict:
        // The delegate decides between the two and sends the copy made here again if it wins.
        know(name, copy);
        m_state.unconfirmed.remove(name);
        m_pending.removeIf([&](const Pending& pending) {
            return pending.change.name == name && pending.change.kind == PendingRecordZoneChange::Kind::save &&
                   !m_inFlight.contains(pending.serial);
        });
        event.conflicts.append(copy);
        break;
    }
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

void SyncEngine::moveBehind(quint64 serial) {
    for (qsizetype i = 0; i < m_pending.size(); ++i)
        if (m_pending[i].serial == serial) {
            m_pending.move(i, m_pending.size() - 1);
            return;
        }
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

void SyncEngine::allowHeldDeletions(const QSet<QString>& names) {
    for (const QString& name : names)
        if (m_held.contains(name)) m_allowed.insert(name);
}

QCoro::Task<SyncEngine::FetchResult> SyncEngine::fetchChanges() {
    const auto stoppedBy = [](const SyncError& error) { return FetchResult{error, true}; };
    if (m_cancelled) co_return stoppedBy(cancelledError());
    if (m_busy) co_return stoppedBy(busyError());
    m_busy = true;
    const FlagGuard busy{m_busy};
    if (std::optional<SyncError> failure = checkAccount()) co_return stoppedBy(*failure);

    // Only a listing asked for after the pause may make the deletions held back.
    const QSet<QString> allowed = m_allowed;
    report(SyncEvent::WillFetchChanges{});
    QCoro::Task<SyncResult<QList<SyncZoneEntry>>> listing = m_backend->listZone();
    const SyncResult<QList<SyncZoneEntry>> entries = co_await listing;
    if (m_cancelled) co_return stoppedBy(cancelledError());
    if (!entries.ok()) {
        // The listing that was to make the deletions whose pause has passed did not come: they
        // wait for the listing after another pause.
        if (entries.error().code != SyncCode::zoneNotFound) {
            m_allowed.clear();
            co_return FetchResult{entries.error(), SyncCode::meansServerAway(entries.error().code)};
        }
        // No zone (yet, or any more): nothing to fetch. A zone that was there is reported gone;
        // nothing is deleted here for it.
        m_held.clear();
        m_allowed.clear();
        if (!m_state.knownTags.isEmpty() || !m_state.knownDigests.isEmpty()) {
            m_state.knownTags.clear();
            m_state.knownDigests.clear();
            report(SyncEvent::FetchedDatabaseChanges{true});
            reportState();
        }
        report(SyncEvent::DidFetchChanges{});
        co_return FetchResult{};
    }

    QStringList changed, names;  // names: every record listed, in the listing's order
    QSet<QString> listed;
    QSet<QByteArray> tags;
    bool untagged = false;
    bool stateChanged = false;  // reported with the first copies taken in
    for (const SyncZoneEntry& entry : entries.value()) {
        if (!listed.contains(entry.name)) names.append(entry.name);
        listed.insert(entry.name);
        tags.insert(entry.tag);
        untagged = untagged || entry.tag.isEmpty();
        const auto known = m_state.knownTags.constFind(entry.name);
        // One sent from here and listed with the tag its save got is read back with the next send:
        // a server may list the copy it kept in place of the save under that tag.
        if (known == m_state.knownTags.cend() || *known != entry.tag) changed.append(entry.name);
        // A record known here listed under another tag: the server marks changes after all.
        if (known != m_state.knownTags.cend() && *known != entry.tag && m_state.tagsUnmarked) {
            m_state.tagsUnmarked = false;
            stateChanged = true;
        }
    }
    // A listing that gives a record no tag, or gives every record one, says the server does not
    // mark changes: its tags tell nothing, so every record is read and judged by its content.
    if ((untagged || (listed.size() > 1 && tags.size() == 1)) && !m_state.tagsUnmarked) {
        m_state.tagsUnmarked = true;
        stateChanged = true;
    }
    if (m_state.tagsUnmarked) changed = names;
    // The records known to be on the server, counted before anything changes, and those of
    // the known records the listing lacks.
    qsizetype confirmedKnown = 0;
    QStringList unlisted;
    for (const QString& name : knownThere()) {
        if (!m_state.unconfirmed.contains(name)) ++confirmedKnown;
        if (!listed.contains(name)) unlisted.append(name);
    }

    QStringList gone;                 // known, listed, and their download says they are not there
    std::optional<SyncError> unread;  // a record that could not be read: the fetch goes on
    AwayWatch watch;                  // says when the server is away: the fetch ends
    watch.note(std::nullopt);         // it answered the listing
    // Records whose downloads failed last time are asked for last, and each copy is taken in as
    // it comes, kGroupSize at a time, and one by one once those records are asked for: a record
    // that never answers holds back none that do.
    putFailedLast(changed);
    const qsizetype firstFailedBefore =
        changed.size() - std::count_if(changed.cbegin(), changed.cend(), [this](const QString& name) { return m_failedRecords.contains(name); });
    QList<std::pair<QString, SyncResult<SyncRecord>>> arrived;  // not taken in yet
    bool askingFailedBefore = false;
    bool givenUp = false;  // the requests under way once the server was found away
    const auto takeIn = [&] {
        SyncEvent::FetchedRecordZoneChanges event;
        for (const auto& [name, result] : std::exchange(arrived, {})) {
            if (result.ok()) {
                take(name, result.value(), judge(name, result.value()), event);
                stateChanged = true;
            } else if (result.error().code == SyncCode::unknownItem) {
                // Listed but not there: only a record this computer knew can be missing.
                if (m_state.knownTags.contains(name) || m_state.knownDigests.contains(name)) gone.append(name);
            } else if (!unread) {
                unread = result.error();
            }
        }
        return event;
    };
    const auto tell = [&](const SyncEvent::FetchedRecordZoneChanges& event) {
        if (!event.isEmpty()) report(event);
        if (stateChanged && !m_cancelled) {
            stateChanged = false;
            reportState();
        }
    };
    QCoro::Task<> fetching = forEachConcurrently(
        changed.size(), kParallelRequests,
        [&](qsizetype i) -> QCoro::Task<> {
            if (i >= firstFailedBefore && !std::exchange(askingFailedBefore, true)) tell(takeIn());
            std::optional<SyncResult<SyncRecord>> result;
            QCoro::Task<> one = fetchOne(changed[i], &result);
            co_await one;
            if (m_cancelled || givenUp) co_return;  // given up: asked for again next time
            noteFailure(watch, changed[i], result->ok() ? std::nullopt : std::optional<SyncError>(result->error()));
            arrived.append({changed[i], std::move(*result)});
            if (arrived.size() >= kGroupSize || (askingFailedBefore && i < firstFailedBefore)) tell(takeIn());
            // Found away, the server is asked nothing more, and what is under way is given up:
            // the next try comes the sooner, and asks for those records behind the others.
            if (watch.away() && !std::exchange(givenUp, true)) m_backend->cancelAll();
        },
        [this, &watch] { return m_cancelled || watch.away(); });
    co_await fetching;
    if (m_cancelled) co_return stoppedBy(cancelledError());

    // The rest, with what the server does not have (those not asked for, the server being away,
    // are asked for again next time).
    SyncEvent::FetchedRecordZoneChanges event = takeIn();
    QCoro::Task<Absences> settling = settleAbsences(unlisted, gone, confirmedKnown, allowed, watch);
    Absences absences = co_await settling;
    if (m_cancelled) co_return stoppedBy(cancelledError());
    event.modifications += absences.found.modifications;
    event.conflicts += absences.found.conflicts;
    event.retagged += absences.found.retagged;
    event.unmarked += absences.found.unmarked;
    event.deletions = std::move(absences.deletions);
    event.notKept += absences.found.notKept + absences.notKept;
    event.held = std::move(absences.held);
    stateChanged = stateChanged || absences.stateChanged;
    if (absences.failure && !unread) unread = absences.failure;
    tell(event);
    if (m_cancelled) co_return stoppedBy(cancelledError());

    if (watch.away()) co_return stoppedBy(*watch.away());
    if (unread) co_return FetchResult{unread, false};
    report(SyncEvent::DidFetchChanges{});
    co_return FetchResult{};
}

QCoro::Task<SyncEngine::Absences> SyncEngine::settleAbsences(QStringList unlisted, QStringList gone, qsizetype confirmedKnown,
                                                            QSet<QString> allowed, AwayWatch& watch) {
    Absences result;
    const QSet<QString> proven(gone.cbegin(), gone.cend());
    QStringList forgotten, notKept, confirmed, waiting, fresh;
    for (const QString& name : unlisted + gone) {
        // Sent from here and never seen there: the server did not keep it.
        if (m_state.unconfirmed.contains(name)) notKept.append(name);
        // An edit of it waits to go out: it goes out as a new record instead.
        else if (hasPendingSave(name)) forgotten.append(name);
        // Held already: missing from two listings, the second after its pause, or still waiting.
        else if (m_held.contains(name)) (allowed.contains(name) ? confirmed : waiting).append(name);
        else fresh.append(name);
    }
    // Held records that are back, and those decided now, are held no longer.
    m_held = QSet<QString>(waiting.cbegin(), waiting.cend());
    m_allowed.intersect(m_held);
    // Too many at once for one listing's word (counting every wave still missing, those whose
    // pause ends now too, against what the server held before they went): what is missing for
    // the first time is held too, for a pause of its own, and nothing else that listing lacks
    // is acted on but the held deletions whose pause has passed.
    if (isMany(fresh.size() + waiting.size() + confirmed.size(), confirmedKnown)) {
        for (const QString& name : std::as_const(fresh)) m_held.insert(name);
        fresh.clear();
        notKept.clear();
        forgotten.clear();
    }
    result.held = QStringList(m_held.cbegin(), m_held.cend());
    result.held.sort();

    // A record only the listing lacks is asked for itself: it is gone only when it says so.
    QStringList asked;
    for (const QString& name : notKept + confirmed + fresh)
        if (!proven.contains(name)) asked.append(name);
    putFailedLast(asked);
    QList<std::optional<SyncResult<SyncRecord>>> answers;
    QCoro::Task<> asking = fetchEach(asked, &answers, &watch);
    co_await asking;
    if (m_cancelled) co_return result;
    QSet<QString> stillThere;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const QString& name = asked[i];
        // Not asked, the server being away: kept until a later fetch asks.
        if (!answers[i]) {
            stillThere.insert(name);
            continue;
        }
        const SyncResult<SyncRecord>& answer = *answers[i];
        if (!answer.ok() && answer.error().code == SyncCode::unknownItem) continue;
        stillThere.insert(name);
        if (!answer.ok()) {
            if (!result.failure) result.failure = answer.error();
            continue;
        }
        // Still served: it stays, and is judged as any copy found there.
        const SyncRecord& copy = answer.value();
        take(name, copy, judge(name, copy), result.found);
        result.stateChanged = true;
    }
    const auto isGone = [&](const QString& name) { return !stillThere.contains(name); };
    QStringList deletions;
    for (const QString& name : confirmed + fresh)
        if (isGone(name)) deletions.append(name);
    for (const QString& name : std::as_const(notKept))
        if (isGone(name)) result.notKept.append(name);
    result.deletions = deletions;
    for (const QString& name : std::as_const(result.deletions) + forgotten) {
        m_state.knownTags.remove(name);
        m_state.knownDigests.remove(name);
    }
    for (const QString& name : std::as_const(result.notKept)) sendAgainAsNew(name);
    result.stateChanged =
        result.stateChanged || !result.deletions.isEmpty() || !forgotten.isEmpty() || !result.notKept.isEmpty();
    co_return result;
}

bool SyncEngine::knows(const QString& name) const {
    if (m_state.knownTags.contains(name) || m_state.knownDigests.contains(name) || m_state.unconfirmed.contains(name)) return true;
    return std::any_of(m_pending.cbegin(), m_pending.cend(), [&](const Pending& p) { return p.change.name == name; });
}

QStringList SyncEngine::knownThere() const {
    QStringList names = m_state.knownTags.keys();
    // A record a server holds without a tag is known by its content alone.
    for (auto it = m_state.knownDigests.cbegin(); it != m_state.knownDigests.cend(); ++it)
        if (!m_state.knownTags.contains(it.key())) names.append(it.key());
    return names;
}

void SyncEngine::addChangesFoundHere(const QStringList& names) {
    if (m_cancelled || names.isEmpty()) return;
    for (const QString& name : names) {
        m_state.knownTags.remove(name);
        m_state.knownDigests.remove(name);
        sendAgain(name);
    }
    reportState();
}

QStringList SyncEngine::unconfirmedWithoutPending() const {
    QStringList names;
    for (const QString& name : m_state.unconfirmed.keys())
        if (std::none_of(m_pending.cbegin(), m_pending.cend(), [&](const Pending& p) { return p.change.name == name; }))
            names.append(name);
    return names;
}

void SyncEngine::sendAgain(const QString& name) {
    const bool pending = std::any_of(m_pending.cbegin(), m_pending.cend(), [&](const Pending& p) { return p.change.name == name; });
    if (!pending) m_pending.append({{PendingRecordZoneChange::Kind::save, name}, m_nextSerial++});
}

void SyncEngine::sendAgainAsNew(const QString& name) {
    m_state.knownTags.remove(name);
    m_state.knownDigests.remove(name);
    sendAgain(name);
}

QCoro::Task<> SyncEngine::fetchOne(QString name, std::optional<SyncResult<SyncRecord>>* result) {
    QCoro::Task<SyncResult<SyncRecord>> fetching = m_backend->fetchRecord(name);
    *result = co_await fetching;
}

void SyncEngine::noteFailure(AwayWatch& watch, const QString& name, const std::optional<SyncError>& failure) {
    watch.note(failure, m_failedRecords.contains(name));
    if (failure && failure->code != SyncCode::unknownItem) m_failedRecords.insert(name);
    else m_failedRecords.remove(name);
}

void SyncEngine::putFailedLast(QStringList& names) const {
    std::stable_partition(names.begin(), names.end(), [this](const QString& name) { return !m_failedRecords.contains(name); });
}

QCoro::Task<> SyncEngine::fetchEach(QStringList names, QList<std::optional<SyncResult<SyncRecord>>>* results, AwayWatch* watch) {
    *results = QList<std::optional<SyncResult<SyncRecord>>>(names.size());
    QCoro::Task<> fetching = forEachConcurrently(
        names.size(), kParallelRequests,
        [this, &names, results, watch](qsizetype i) -> QCoro::Task<> {
            QCoro::Task<> one = fetchOne(names[i], &(*results)[i]);
            co_await one;
            const SyncResult<SyncRecord>& result = *(*results)[i];
            noteFailure(*watch, names[i], result.ok() ? std::nullopt : std::optional<SyncError>(result.error()));
        },
        [this, watch] { return m_cancelled || watch->away(); });
    co_await fetching;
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
    if (m_pending.isEmpty() && !m_state.pendingZoneSave && unconfirmedWithoutPending().isEmpty())
        co_return m_state.tagsUnmarked ? std::optional<SyncError>(unmarkedError()) : std::nullopt;

    report(SyncEvent::WillSendChanges{});
    std::optional<SyncError> kept;  // the first failure, which leaves its change pending
    bool noZone = false;            // the zone could not be made: the records wait for the next send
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
            noZone = true;
        }
        report(event);
        reportState();
        if (m_cancelled) co_return cancelledError();
    }

    // What is pending now; whatever is handed over from here on waits for the next send, and so
    // does an unmarked save until the server's clock has moved on. Only the server being away
    // stops it: one record's failure is that record's.
    QList<Pending> snapshot;
    for (const Pending& pending : std::as_const(m_pending))
        if (pending.change.kind != PendingRecordZoneChange::Kind::save || !waitsForTheServersClock(pending.change.name))
            snapshot.append(pending);
    AwayWatch watch;
    for (qsizetype start = 0; start < snapshot.size() && !noZone && !watch.away(); start += kGroupSize) {
        QCoro::Task<> sending = sendGroup(snapshot.mid(start, kGroupSize), &kept, &watch);
        co_await sending;
        if (m_cancelled) co_return cancelledError();
    }
    // Every record saved is asked for in the same run, unless the server is away.
    if (watch.away()) {
        kept = watch.away();
    } else if (!noZone) {
        QCoro::Task<std::optional<SyncError>> confirming = confirmSaved();
        const std::optional<SyncError> unconfirmed = co_await confirming;
        if (m_cancelled) co_return cancelledError();
        if (!kept) kept = unconfirmed;
    }
    if (!kept && m_state.tagsUnmarked) kept = unmarkedError();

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
        else changed = m_state.unconfirmed.remove(name) > 0 || changed;
    }
    // Once the server is away, the rest is not asked for.
    QList<std::optional<SyncResult<SyncReadBack>>> answers(records.size());
    AwayWatch watch;
    QCoro::Task<> reading = forEachConcurrently(
        records.size(), kParallelRequests,
        [this, &records, &answers, &watch](qsizetype i) -> QCoro::Task<> {
            QCoro::Task<> one = readBackOne(records[i], &answers[i]);
            co_await one;
            watch.note(*answers[i]);
        },
        [this, &watch] { return m_cancelled || watch.away(); });
    co_await reading;
    if (m_cancelled) co_return cancelledError();

    SyncEvent::FetchedRecordZoneChanges event;
    std::optional<SyncError> failure = watch.away();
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
        case SyncReadBack::Kind::whole: {
            SyncRecord seen = records[i];
            seen.systemFields = copy.tag;
            if (copy.tag.isEmpty()) m_state.tagsUnmarked = true;  // the server gives its files no tag
            take(name, seen, sentUnder(name, copy.tag), event);
            break;
        }
        case SyncReadBack::Kind::other:
            take(name, *copy.copy, judge(name, *copy.copy), event);
            break;
        case SyncReadBack::Kind::notWhole: {
            // Kept cut off, or as something else: sent again in its place.
            if (copy.tag.isEmpty()) {
                m_state.knownTags.remove(name);
            } else {
                m_state.knownTags.insert(name, copy.tag);
                m_state.unconfirmed[name].noteTagHad(copy.tag);
            }
            m_state.knownDigests.remove(name);
            sendAgain(name);
            event.notKept.append(name);
            break;
        }
        }
        changed = true;
    }
    if (!event.isEmpty()) report(event);
    if (changed) reportState();
    co_return failure;
}

QCoro::Task<> SyncEngine::sendGroup(QList<Pending> group, std::optional<SyncError>* kept, AwayWatch* watch) {
    using Kind = PendingRecordZoneChange::Kind;
    for (const Pending& pending : std::as_const(group)) m_inFlight.insert(pending.serial);
    QList<std::optional<SyncRecord>> records(group.size());
    const std::shared_ptr<SyncEngineDelegate> delegate = m_delegate.lock();
    for (qsizetype i = 0; i < group.size() && delegate && !m_cancelled; ++i)
        if (group[i].change.kind == Kind::save) records[i] = delegate->recordToSend(group[i].change.name);

    // None for a change not sent, the server being away: it stays pending.
    QList<std::optional<Outcome>> outcomes(group.size());
    QCoro::Task<> sending = forEachConcurrently(
        group.size(), kParallelRequests,
        [this, &group, &records, &outcomes, watch](qsizetype i) -> QCoro::Task<> {
            const QString& name = group[i].change.name;
            QCoro::Task<> one = sendOne(group[i].change, records[i], &outcomes[i].emplace());
            co_await one;
            noteFailure(*watch, name, outcomes[i]->failure);
        },
        [this, watch] { return m_cancelled || watch->away(); });
    co_await sending;
    for (const Pending& pending : std::as_const(group)) m_inFlight.remove(pending.serial);
    if (m_cancelled) co_return;

    SyncEvent::SentRecordZoneChanges event;
    SyncEvent::FetchedRecordZoneChanges found;  // the server's copies of refused saves, judged
    for (qsizetype i = 0; i < group.size(); ++i) {
        const PendingRecordZoneChange& change = group[i].change;
        if (change.kind == Kind::save && !records[i]) {
            // Nothing to send any more (the script is gone): the save is dropped.
            removeIfUnchanged(change.name, group[i].serial);
            m_state.unconfirmed.remove(change.name);
            continue;
        }
        if (!outcomes[i]) continue;
        const Outcome& outcome = *outcomes[i];
        if (!outcome.failure) {
            if (change.kind == Kind::save) {
                SyncRecord saved = *records[i];
                saved.systemFields = outcome.tag;
                // Read back, and still no tag: the server gives its files none.
                if (outcome.readBack && outcome.tag.isEmpty()) m_state.tagsUnmarked = true;
                const QByteArray& replaced = records[i]->systemFields;
                // Under the tag it replaced, no other computer sees it as a change: it goes again.
                const bool unmarked = !replaced.isEmpty() && outcome.tag == replaced;
                // On the server by its answer; unless it was read back, the server has to show
                // it there, and the copies this computer had there tell it from the save.
                if (outcome.readBack && !unmarked) {
                    if (!replaced.isEmpty() && !outcome.tag.isEmpty()) m_state.tagsUnmarked = false;
                    m_state.unconfirmed.remove(change.name);
                } else {
                    // The copies this computer had: the one the save replaced, and an earlier
                    // save of it not yet seen there.
                    SentSave save = m_state.unconfirmed.value(change.name);
                    const QByteArray earlier = save.digest;
                    save.digest = digestOf(saved);
                    save.replaced = replaced;
                    for (const QByteArray& tag : {replaced, m_state.knownTags.value(change.name), outcome.tag})
                        save.noteTagHad(tag);
                    for (const QByteArray& had : {earlier, m_state.knownDigests.value(change.name)}) save.noteDigestHad(had);
                    if (!unmarked && !outcome.tag.isEmpty()) save.unmarked = false;
                    m_state.unconfirmed.insert(change.name, save);
                }
                know(change.name, saved);
                event.savedRecords.append(saved);
                removeIfUnchanged(change.name, group[i].serial);
                if (unmarked) take(change.name, saved, Finding::unmarked, found);
                continue;
            }
            m_state.knownTags.remove(change.name);
            m_state.knownDigests.remove(change.name);
            m_state.unconfirmed.remove(change.name);
            event.deletedRecordNames.append(change.name);
            removeIfUnchanged(change.name, group[i].serial);
            continue;
        }
        // The server's copy of a refused save: the record as sent is a save done (one whose
        // answer was lost, say); the copy this computer had takes the save again on its tag;
        // another computer's goes to the delegate, which applies that copy or sends the one
        // made here again. Every other failure leaves the change pending.
        std::optional<Finding> finding;
        if (outcome.conflict && outcome.serverRecord) finding = judge(change.name, *outcome.serverRecord, records[i]);
        if (finding == Finding::sent) {
            take(change.name, *outcome.serverRecord, *finding, found);
            removeIfUnchanged(change.name, group[i].serial);
            event.savedRecords.append(*outcome.serverRecord);
            continue;
        }
        if (finding == Finding::conflict || finding == Finding::newer) {
            SyncEvent::FetchedRecordZoneChanges settled;  // reported with the failure
            take(change.name, *outcome.serverRecord, Finding::conflict, settled);
            removeIfUnchanged(change.name, group[i].serial);
        } else if (finding) {
            // Only its tag was not the one this computer knew: it goes again on that tag, which
            // the delegate takes too.
            take(change.name, *outcome.serverRecord, Finding::known, found);
            if (found.retagged.isEmpty() || found.retagged.last().name != change.name) found.retagged.append(*outcome.serverRecord);
        } else if (!*kept) {
            *kept = outcome.failure;
        }
        if (change.kind != Kind::save) event.failedRecordDeletions.append({change.name, *outcome.failure});
        else if (finding == Finding::conflict || finding == Finding::newer) event.failedRecordSaves.append({*records[i], *outcome.failure, outcome.serverRecord});
        else event.failedRecordSaves.append({*records[i], *outcome.failure, std::nullopt});
        // Still pending, it goes behind the others: records that never answer must not lead
        // every send.
        moveBehind(group[i].serial);
    }
    if (!found.isEmpty()) report(found);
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
    // A record the server holds without a tag: a save can name no copy to replace.
    const bool untagged = record->systemFields.isEmpty() && m_state.knownDigests.contains(change.name) &&
                          !m_state.knownTags.contains(change.name);
    if (m_state.tagsUnmarked && (!record->systemFields.isEmpty() || untagged)) {
        // The server's tags do not tell whether its copy changed: that copy is read and judged
        // first, and only one this computer had or sent is written over.
        QCoro::Task<SyncResult<SyncRecord>> reading = m_backend->fetchRecord(change.name);
        const SyncResult<SyncRecord> there = co_await reading;
        if (m_cancelled) co_return;
        if (there.ok()) {
            const Finding finding = judge(change.name, there.value(), record);
            if (finding == Finding::conflict || finding == Finding::newer) {
                outcome->failure = SyncError::make(SyncCode::serverRecordChanged,
                                                   QStringLiteral("%1 on the server is another computer's copy under the same tag").arg(change.name));
                outcome->conflict = true;
                outcome->serverRecord = there.value();
                co_return;
            }
            if (untagged) {
                // Without a tag it cannot be written over safely: the save waits, and goes again
                // at the pace of the tries.
                outcome->failure = unmarkedError();
                co_return;
            }
        } else if (there.error().code != SyncCode::unknownItem) {
            outcome->failure = there.error();
            co_return;
        }
    }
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
