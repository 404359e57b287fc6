#include "CloudSync.h"

#include "ScriptPayload.h"
#include "SyncLog.h"
#include "WebDavBackend.h"

#include "Platform/Localization.h"
#include "Platform/RunningUnderTests.h"
#include "Scripts/ScriptCoding.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace {

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The script a record from the server carries, when it is the script the record is named
// after: a payload filed under another script's name would overwrite that script.
std::optional<Script> scriptOf(const SyncRecord& record) {
    if (!record.payload) return std::nullopt;
    std::optional<Script> script = ScriptPayload::decode(*record.payload);
    if (!script || ScriptCoding::parseId(record.name) != script->id) return std::nullopt;
    return script;
}

// The names of conflicted copies: a copy's id is a name-based UUID of the script's id and the
// digest of the text that lost, so every computer that keeps that text makes the same script.
const QUuid kConflictedCopies(QStringLiteral("{6f1d2c0e-8a4b-4d57-9c3e-2b7a5e41d9f8}"));
const QString kConflictedCopyTitle = QStringLiteral("sync.conflictedCopy %@ %@");

// Whether `title` is one the conflicted-copy rule makes, in any interface language: a title no
// one typed.
bool isConflictedCopyTitle(const QString& title) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("he")}) {
        const QStringList parts = Localization::textIn(language, kConflictedCopyTitle).split(QStringLiteral("%@"));
        if (parts.size() != 3) continue;
        const QRegularExpression made(QLatin1Char('^') + QRegularExpression::escape(parts[0]) + QStringLiteral(".*") +
                                      QRegularExpression::escape(parts[1]) + QStringLiteral(".+") +
                                      QRegularExpression::escape(parts[2]) + QLatin1Char('$'),
                                      QRegularExpression::DotMatchesEverythingOption);
        if (made.match(title).hasMatch()) return true;
    }
    return false;
}

// Whether the text that lost a conflict holds nothing the winner lacks: the same text whatever
// the ids and dates; or a conflicted copy as the rule made it, untouched since (its two dates
// still the same), which loses only to another computer's making of the same copy (its title
// perhaps in another interface language, its time in another time zone) or to what someone
// made of that copy.
bool nothingLost(const Script& loser, Script winner) {
    if (isConflictedCopyTitle(loser.title) && loser.createdAt == loser.updatedAt) return true;
    winner.id = loser.id;
    winner.createdAt = loser.createdAt;
    winner.updatedAt = loser.updatedAt;
    return loser == winner;
}

// The text that lost a conflict as a script of its own, the same on every computer that keeps
// it but for the title's language and time zone: its id from the script's id and its text, its
// dates the losing text's own (in whole seconds, as a script file keeps them), its title the
// script's with the marker and that date and time.
Script conflictedCopy(const Script& loser) {
    Script text = loser;
    text.id = QUuid();
    text.createdAt = text.updatedAt = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const QByteArray digest = QCryptographicHash::hash(ScriptPayload::encode(text).value_or(QByteArray()), QCryptographicHash::Sha256);
    Script copy = loser;
    copy.id = QUuid::createUuidV5(kConflictedCopies, ScriptCoding::canonicalId(loser.id).toUtf8() + ':' + digest.toHex());
    copy.createdAt = copy.updatedAt = QDateTime::fromSecsSinceEpoch(loser.updatedAt.toSecsSinceEpoch(), Qt::UTC);
    copy.title = Localization::format(kConflictedCopyTitle, loser.displayTitle(),
                                      copy.updatedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return copy;
}

// A script as the log names it: its id and title (the untitled one's localised name).
QString logged(const Script& script) {
    return QStringLiteral("%1 \"%2\"").arg(ScriptCoding::canonicalId(script.id), script.displayTitle().left(120));
}

}  // namespace

// The engine's delegate: holds its owner weakly, so the engine never keeps sync alive.
class CloudSync::Delegate final : public SyncEngineDelegate {
public:
    explicit Delegate(CloudSync* owner) : m_owner(owner) {}
    void handleEvent(const SyncEvent::Any& event) override {
        if (m_owner) m_owner->handle(event);
    }
    std::optional<SyncRecord> recordToSend(const QString& name) override {
        if (!m_owner) return std::nullopt;
        return m_owner->record(name);
    }

private:
    QPointer<CloudSync> m_owner;
};

bool operator==(const CloudSync::Status& a, const CloudSync::Status& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == CloudSync::Status::Kind::upToDate) return a.date == b.date;
    if (a.kind == CloudSync::Status::Kind::failed) return a.text == b.text;
    return true;
}

bool CloudSync::isSyncBuildEnabled() {
#ifdef CADENZO_LIBRARY_SYNC
    return !isRunningUnderTests();
#else
    return false;
#endif
}

CloudSync::CloudSync(LibraryModel& library, QString folder, Services services, QObject* parent)
    : QObject(parent),
      m_library(library),
      m_folder(std::move(folder)),
      m_clock(services.clock ? std::move(services.clock) : systemClock()),
      m_accounts(std::make_shared<SyncAccountStore>(services.secrets ? std::move(services.secrets) : makeSystemSecretStore(SecretKind::syncPassword))),
      m_buildEnabled(services.buildEnabled.value_or(isSyncBuildEnabled())),
      m_log(services.log ? std::move(services.log) : [](const QString& message) { SyncLog::write(message); }),
      m_keepsHere(std::move(services.keepsHere)) {
    m_backend = services.backend ? std::move(services.backend) : std::make_shared<WebDavBackend>(m_accounts, m_clock);
    const QPointer<CloudSync> self(this);
    m_library.onChange = [self](const QUuid& id) {
        if (self) self->localChange(id);
    };
    m_library.onDelete = [self](const QUuid& id) {
        if (self) self->localDeletion(id);
    };
}

CloudSync::~CloudSync() {
    ++m_generation;
    if (m_engine) m_engine->cancel();
}

void CloudSync::setStatus(const Status& status) {
    if (status == m_status) return;
    m_status = status;
    emit statusChanged();
}

void CloudSync::log(const QString& message) { m_log(message); }

bool CloudSync::isEnabled() const { return QSettings().value(kEnabledKey, false).toBool(); }

void CloudSync::setEnabled(bool on) {
    QSettings().setValue(kEnabledKey, on);
    if (on) {
        start();
        return;
    }
    // Everything under way stops: a connection still asking creates no engine, a refresh
    // reports nothing, and requests in flight are ended.
    ++m_generation;
    m_connecting = false;
    m_refreshing = false;
    m_refreshAgain = false;
    m_sendAgain = false;
    m_periodic.reset();
    m_soon.reset();
    dropEngine();
    setStatus(Status::of(Status::Kind::off));
}

void CloudSync::dropEngine() {
    if (m_engine) m_engine->cancel();
    m_engine.reset();
    m_delegate.reset();
    m_confirm.reset();
    // Saves sent back to the engine that goes are not sent back to the next one.
    m_sentBackBefore.clear();
    m_sendAgainDelay = kChangeDelaySeconds;
    m_notKept.clear();
    m_heldSince.clear();
    m_fetchFailure.reset();
    m_fetchFoundServerAway = false;
}

void CloudSync::start() {
    restoreArrivals();
    if (!(isEnabled() && m_buildEnabled)) {
        setStatus(Status::of(Status::Kind::off));
        return;
    }
    setStatus(Status::of(Status::Kind::checking));
    schedulePeriodicRefresh();
    QMetaObject::invokeMethod(
        this, [this] { QCoro::Task<> connecting = connect(); }, Qt::QueuedConnection);
}

void CloudSync::schedulePeriodicRefresh() {
    if (m_periodic) return;
    m_periodic = m_clock->schedule(kRefreshIntervalSeconds, [this] {
        std::unique_ptr<Clock::Timer> spent = std::move(m_periodic);
        if (!isEnabled()) return;
        schedulePeriodicRefresh();
        refresh();
    });
}

QCoro::Task<> CloudSync::connect() {
    if (m_connecting) co_return;
    if (!(isEnabled() && m_buildEnabled)) co_return;  // switched off before the connection began
    m_connecting = true;
    const QPointer<CloudSync> self(this);
    const quint64 generation = m_generation;

    QCoro::Task<SyncResult<int>> asking = m_backend->accountStatus();
    const SyncResult<int> answer = co_await asking;
    if (!self || generation != m_generation) co_return;  // switched off meanwhile: no engine
    if (!answer.ok()) {
        log(QStringLiteral("account status failed: ") + answer.error().description);
        setStatus(Status::failed(answer.error().localizedDescription));
        m_connecting = false;
        // A server away is asked again after the pause; an account it refuses waits for the user.
        if (SyncCode::isTransient(answer.error().code)) connectAgainLater(answer.error().code);
        co_return;
    }
    const int status = answer.value();
    log(QStringLiteral("account status %1 (1 = available)").arg(status));
    if (status != SyncBackend::available) {
        if (status == SyncBackend::restricted) setStatus(Status::of(Status::Kind::restricted));
        else if (status == SyncBackend::noAccount) setStatus(Status::of(Status::Kind::noAccount));
        else setStatus(Status::failed(Localization::text(QStringLiteral("sync.status.unavailable"))));
        m_connecting = false;
        if (status == SyncBackend::temporarilyUnavailable) connectAgainLater(SyncCode::serviceUnavailable);
        co_return;
    }
    m_connectionFailures = 0;
    if (m_engine) {
        refresh();
        m_connecting = false;
        co_return;
    }

    loadState();
    SyncStateFiles::pruneRemoved(m_folder, m_clock->wallNow().toUTC().date());
    const bool firstRun = !m_savedState;
    m_delegate = std::make_shared<Delegate>(this);
    m_engine = std::make_shared<SyncEngine>(m_backend, m_savedState, m_delegate, m_clock);
    log(QStringLiteral("engine started (first run: %1, %2 local scripts)").arg(yesNo(firstRun)).arg(m_library.scripts().size()));
    if (firstRun) {
        QList<PendingRecordZoneChange> saves;
        for (const Script& script : m_library.scripts())
            saves.append({PendingRecordZoneChange::Kind::save, ScriptCoding::canonicalId(script.id)});
        enqueue(saves, true, false);
    }
    // What changed here while no engine ran goes out now.
    if (!m_localChangesLoaded) m_localChanges = SyncStateFiles::readLocalChanges(m_folder);
    m_localChangesLoaded = true;
    if (!m_localChanges.isEmpty()) {
        QList<PendingRecordZoneChange> changes;
        for (const QString& name : std::as_const(m_localChanges.changed))
            changes.append({PendingRecordZoneChange::Kind::save, name});
        for (const QString& name : std::as_const(m_localChanges.deleted))
            changes.append({PendingRecordZoneChange::Kind::remove, name});
        enqueue(changes, false, false);
        m_localChanges = {};
        SyncStateFiles::writeLocalChanges(m_folder, m_localChanges);
    }
    sendChangesFoundHere();
    refresh();
    m_connecting = false;
}

void CloudSync::refresh() {
    if (!m_engine) {
        if (!m_connecting) start();
        return;
    }
    run(true);
}

void CloudSync::send() {
    if (m_engine) {
        run(false);
    } else if (!m_connecting) {
        QCoro::Task<> connecting = connect();
    }
}

void CloudSync::connectAgainLater(int code) {
    m_sendAgainDelay = nextPause(m_connectionFailures++ > 0, code);
    if (m_sendAgainDelay < kRefreshIntervalSeconds) scheduleSoon(m_sendAgainDelay);
}

double CloudSync::nextPause(bool again, int code) const {
    if (!again) return kChangeDelaySeconds;
    return std::min(m_sendAgainDelay * 2, SyncCode::meansNoAnswer(code) ? kNoAnswerLongestPauseSeconds : kRefreshIntervalSeconds);
}

void CloudSync::sendChangesFoundHere() {
    const SyncEngineState& state = m_engine->state();
    QStringList changed;
    for (const Script& script : m_library.scripts()) {
        const QString name = ScriptCoding::canonicalId(script.id);
        const auto known = state.knownDigests.constFind(name);
        if (known == state.knownDigests.cend() || state.unconfirmed.contains(name) || m_engine->hasPendingSave(name) ||
            m_engine->hasPendingDeletion(name))
            continue;
        const std::optional<SyncRecord> here = record(name);
        if (!here || SyncEngine::digestOf(*here) == *known) continue;
        changed.append(name);
        m_systemFields.remove(name);  // its copy there is weighed, not written over
    }
    if (changed.isEmpty()) return;
    log(QStringLiteral("%1 scripts here are not the copies last synced and go up as changes: %2")
            .arg(changed.size())
            .arg(changed.join(QStringLiteral(", "))));
    saveRecords();
    m_engine->addChangesFoundHere(changed);
}

void CloudSync::runNext(bool fetchFirst) {
    // Syncing until it runs, as it follows at once.
    setStatus(Status::of(Status::Kind::syncing));
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, fetchFirst] {
            if (generation != m_generation) return;
            if (fetchFirst) refresh();
            else send();
        },
        Qt::QueuedConnection);
}

void CloudSync::run(bool fetchFirst) {
    if (m_refreshing) {
        // One at a time; the one under way is followed by another.
        (fetchFirst ? m_refreshAgain : m_sendAgain) = true;
        return;
    }
    m_soon.reset();
    setStatus(Status::of(Status::Kind::syncing));
    QCoro::Task<> running = runRefresh(m_engine, fetchFirst);
}

void CloudSync::sendScriptsSyncDoesNotKnow() {
    QList<PendingRecordZoneChange> saves;
    for (const Script& script : m_library.scripts()) {
        if (m_keepsHere && m_keepsHere(script)) continue;
        const QString name = ScriptCoding::canonicalId(script.id);
        if (m_engine->knows(name)) continue;
        saves.append({PendingRecordZoneChange::Kind::save, name});
        m_systemFields.remove(name);  // a tag from before is no copy on the server now
    }
    if (saves.isEmpty()) return;
    log(QStringLiteral("%1 scripts here that sync did not know go up as new").arg(saves.size()));
    saveRecords();
    m_engine->addPendingRecordZoneChanges(saves);
}

QCoro::Task<> CloudSync::runRefresh(std::shared_ptr<SyncEngine> engine, bool fetchFirst) {
    const QPointer<CloudSync> self(this);
    const quint64 generation = m_generation;
    m_refreshing = true;
    m_sentBack.clear();
    const auto finish = [&](const std::optional<SyncError>& failure) {
        m_refreshing = false;
        QMap<QString, SyncError> sentBack = std::exchange(m_sentBack, {});
        // A run that failed, however far it got, leaves every save the server has not been
        // seen to keep, and every change still pending, to go again after the same pause (once
        // the account signs in again, when that is what failed). Changes that wait for the
        // library folder, which could not be made, wait for the next refresh with it.
        if (failure && failure->code != SyncCode::notAuthenticated) {
            for (auto it = engine->state().unconfirmed.cbegin(); it != engine->state().unconfirmed.cend(); ++it)
                if (!sentBack.contains(it.key())) sentBack.insert(it.key(), *failure);
            if (!engine->state().pendingZoneSave)
                for (const PendingRecordZoneChange& change : engine->state().pendingRecordZoneChanges)
                    if (!sentBack.contains(change.name)) sentBack.insert(change.name, *failure);
        }
        // A server away or silent is tried again after the same pause, whether or not anything
        // made here waits: what it holds is read as soon as it answers (the run itself goes
        // back, under no record's name).
        for (const std::optional<SyncError>& stopped : {failure, m_fetchFailure})
            if (stopped && SyncCode::isTransient(stopped->code) && !sentBack.contains(QString())) sentBack.insert(QString(), *stopped);
        // A save sent back the same way by the refresh before as well keeps coming back.
        std::optional<SyncError> sentBackAgain;
        for (auto it = sentBack.cbegin(); it != sentBack.cend() && !sentBackAgain; ++it) {
            const auto before = m_sentBackBefore.constFind(it.key());
            if (before != m_sentBackBefore.cend() && before->code == it->code) sentBackAgain = *it;
        }
        // A script the server did not keep counts as there once the server shows it.
        m_notKept.removeIf([&](const QString& name) { return !engine->state().unconfirmed.contains(name); });
        // A save the server holds under the tag it replaced waits for the server's clock.
        const bool unmarkedWaits = std::any_of(engine->state().unconfirmed.cbegin(), engine->state().unconfirmed.cend(),
                                               [](const SentSave& save) { return save.unmarked; });
        // Sent at once: changes handed over while this one ran, a conflict the copy made here won.
        bool sendNow = false;
        if (failure) {
            log(QStringLiteral("refresh failed: ") + failure->description);
            // Without an account the status says so already; a password the server refused
            // is a failure that names it.
            if (failure->code != SyncCode::notAuthenticated || m_status.kind != Status::Kind::noAccount)
                setStatus(Status::failed(failure->localizedDescription));
        } else {
            // Up to date only when nothing made here still has to reach the server: a script
            // it did not keep, or a change that keeps coming back, stays on show, and what
            // still waits goes at once.
            if (!m_notKept.isEmpty()) setStatus(Status::failed(Localization::text(QStringLiteral("sync.error.notKept"))));
            else if (sentBackAgain) setStatus(Status::failed(sentBackAgain->localizedDescription));
            else if (m_fetchFailure) setStatus(Status::failed(m_fetchFailure->localizedDescription));
            else if (!engine->heldDeletions().isEmpty()) setStatus(Status::of(Status::Kind::confirming));
            else if (unmarkedWaits) setStatus(Status::of(Status::Kind::waiting));
            else if (engine->hasPendingChanges() || !engine->state().unconfirmed.isEmpty()) sendNow = true;
            else setStatus(Status::upToDate(m_clock->wallNow()));
            log(QStringLiteral("refresh done"));
        }
        scheduleDeletionConfirmation();
        if (!sentBack.isEmpty()) {
            m_sendAgainDelay = nextPause(sentBackAgain.has_value(), sentBackAgain ? sentBackAgain->code : 0);
            if (!sendNow && m_sendAgainDelay < kRefreshIntervalSeconds) scheduleSoon(m_sendAgainDelay);
            m_sentBackBefore = sentBack;
        } else if (!failure) {
            m_sendAgainDelay = kChangeDelaySeconds;
            m_sentBackBefore.clear();
        }
        if (unmarkedWaits && !failure && !m_soon) scheduleSoon(kChangeDelaySeconds);
        const bool sendAgain = std::exchange(m_sendAgain, false) || sendNow;
        if (std::exchange(m_refreshAgain, false)) runNext(true);
        else if (sendAgain) runNext(false);
    };
    // Scripts that appeared here without sync hearing of them (put back from Removed while
    // Cadenzo was closed, say) are new here.
    sendScriptsSyncDoesNotKnow();
    std::optional<SyncError> fetchFailure;
    // Fetches and takes in how it ended; false when what is under way stopped counting meanwhile.
    const auto fetch = [&]() -> QCoro::Task<bool> {
        QCoro::Task<SyncEngine::FetchResult> fetching = engine->fetchChanges();
        const SyncEngine::FetchResult fetched = co_await fetching;
        if (!self || generation != m_generation || engine != m_engine) co_return false;
        fetchFailure = fetched.failure;
        m_fetchFailure = fetched.failure;
        m_fetchFoundServerAway = fetched.failure && fetched.serverAway;
        co_return true;
    };
    // A send after a fetch that found the server away, or met a time-out or a server error,
    // fetches too, once it has sent: when the server answers again, what it holds is read and
    // that failure does not stay on show, and downloads that never answer cannot keep the
    // changes made here back.
    const bool fetchAfter = !fetchFirst && (m_fetchFoundServerAway || (m_fetchFailure && SyncCode::isTransient(m_fetchFailure->code)));
    if (fetchFirst) {
        QCoro::Task<bool> fetching = fetch();
        if (!co_await fetching) co_return;
        // A record that cannot be read is no reason to keep the changes made here back; the
        // server being away is.
        if (m_fetchFoundServerAway) {
            finish(fetchFailure);
            co_return;
        }
    }
    QCoro::Task<std::optional<SyncError>> sending = engine->sendChanges();
    const std::optional<SyncError> sendFailure = co_await sending;
    if (!self || generation != m_generation || engine != m_engine) co_return;
    if (fetchAfter) {
        QCoro::Task<bool> fetching = fetch();
        if (!co_await fetching) co_return;
    }
    finish(sendFailure ? sendFailure : fetchFailure);
}

std::optional<QString> CloudSync::signIn(const SyncAccount& account, const std::optional<QString>& password) {
    QString error;
    if (!m_accounts->save(account, password, &error)) return error;
    m_backend->accountChanged();
    if (!isEnabled()) return std::nullopt;
    if (m_connecting) {
        // The connection under way asks with the old account: let it count for nothing.
        ++m_generation;
        m_connecting = false;
        m_refreshing = false;
    }
    if (m_engine) refresh();
    else start();
    return std::nullopt;
}

void CloudSync::enqueue(const QList<PendingRecordZoneChange>& changes, bool saveZone, bool sendSoon) {
    if (!m_engine) return;
    if (saveZone) m_engine->addPendingZoneSave();
    if (!changes.isEmpty()) m_engine->addPendingRecordZoneChanges(changes);
    if (sendSoon && m_engine) scheduleSoon(kChangeDelaySeconds);
}

void CloudSync::scheduleSoon(double seconds) {
    m_soon = m_clock->schedule(seconds, [this] {
        std::unique_ptr<Clock::Timer> spent = std::move(m_soon);
        send();
    });
}

void CloudSync::sendAgain(const QString& name, bool saveZone, const SyncError& reason) {
    enqueue({{PendingRecordZoneChange::Kind::save, name}}, saveZone, false);
    retryLater(name, reason);
}

void CloudSync::retryLater(const QString& name, const SyncError& reason) {
    m_sentBack.insert(name, reason);  // the refresh's end schedules the next try
}

bool CloudSync::nothingWaits() const {
    return m_engine && !m_engine->hasPendingChanges() && m_engine->heldDeletions().isEmpty() && m_notKept.isEmpty() &&
           m_engine->state().unconfirmed.isEmpty() && !m_engine->state().tagsUnmarked && !m_fetchFailure;
}

void CloudSync::scheduleDeletionConfirmation() {
    const QSet<QString> held = m_engine ? m_engine->heldDeletions() : QSet<QString>();
    const double now = m_clock->now();
    // Each held deletion counts its pause from the first listing that held it.
    m_heldSince.removeIf([&](const auto& it) { return !held.contains(it.key()); });
    int fresh = 0;
    for (const QString& name : held)
        if (!m_heldSince.contains(name)) {
            m_heldSince.insert(name, now);
            ++fresh;
        }
    if (fresh > 0) log(QStringLiteral("%1 deletions wait for a listing in %2 s").arg(fresh).arg(kDeletionConfirmSeconds));
    // The next pause to end. One that has ended already without its second look having been
    // asked for (a refresh ended as its timer fell due, and put that timer off) is asked for at
    // once: a later wave's pause, or any listing, never puts it off.
    std::optional<double> first;  // the earliest start of a pause
    for (const double since : std::as_const(m_heldSince))
        if (!first || since < *first) first = since;
    if (!first) {
        m_confirm.reset();
        return;
    }
    const double due = std::max(*first + kDeletionConfirmSeconds, now);
    m_confirm = m_clock->schedule(due - now, [this, due] {
        std::unique_ptr<Clock::Timer> spent = std::move(m_confirm);
        if (!m_engine) return;
        // The pauses that end by the time this was set for: a timer a moment early must not
        // leave them ended and never allowed, each later listing putting off the next try.
        // When the listing that makes their deletions does not come (the server away), their
        // second look is asked for again after another pause.
        QSet<QString> ended;
        for (auto it = m_heldSince.begin(); it != m_heldSince.end(); ++it)
            if (it.value() + kDeletionConfirmSeconds <= due) {
                ended.insert(it.key());
                it.value() = due;
            }
        m_engine->allowHeldDeletions(ended);
        refresh();
    });
}

void CloudSync::showWaiting() {
    if (m_status.kind == Status::Kind::upToDate) setStatus(Status::of(Status::Kind::waiting));
}

void CloudSync::localChange(const QUuid& id) {
    const QString name = ScriptCoding::canonicalId(id);
    if (m_engine) {
        enqueue({{PendingRecordZoneChange::Kind::save, name}}, false, true);
        showWaiting();
        return;
    }
    if (!m_localChangesLoaded) m_localChanges = SyncStateFiles::readLocalChanges(m_folder);
    m_localChangesLoaded = true;
    // Written only when the set grows: steady typing in one script writes once.
    if (m_localChanges.changed.contains(name)) return;
    m_localChanges.deleted.removeAll(name);
    m_localChanges.changed.append(name);
    SyncStateFiles::writeLocalChanges(m_folder, m_localChanges);
}

void CloudSync::localDeletion(const QUuid& id) {
    const QString name = ScriptCoding::canonicalId(id);
    m_systemFields.remove(name);
    saveRecords();
    if (m_engine) {
        enqueue({{PendingRecordZoneChange::Kind::remove, name}}, false, true);
        showWaiting();
        return;
    }
    if (!m_localChangesLoaded) m_localChanges = SyncStateFiles::readLocalChanges(m_folder);
    m_localChangesLoaded = true;
    m_localChanges.changed.removeAll(name);
    if (!m_localChanges.deleted.contains(name)) m_localChanges.deleted.append(name);
    SyncStateFiles::writeLocalChanges(m_folder, m_localChanges);
}

std::optional<SyncRecord> CloudSync::record(const QString& name) const {
    const std::optional<QUuid> id = ScriptCoding::parseId(name);
    if (!id) return std::nullopt;
    const Script* found = localScript(*id);
    if (!found || (m_keepsHere && m_keepsHere(*found))) return std::nullopt;
    std::optional<QByteArray> payload = ScriptPayload::encode(*found);
    if (!payload) return std::nullopt;
    // Based on the copy last seen, so the server can tell whether it changed since.
    return SyncRecord{name, m_systemFields.value(name), std::move(payload), found->updatedAt};
}

const Script* CloudSync::localScript(const QUuid& id) const {
    const auto& scripts = m_library.scripts();
    const auto found = std::find_if(scripts.begin(), scripts.end(), [&](const Script& script) { return script.id == id; });
    return found != scripts.end() ? &*found : nullptr;
}

void CloudSync::archiveSystemFields(const SyncRecord& record) {
    if (record.systemFields.isEmpty()) m_systemFields.remove(record.name);
    else m_systemFields.insert(record.name, record.systemFields);
}

void CloudSync::handle(const SyncEvent::Any& event) {
    // The state files are written once the event is decided, and only once the library's files
    // hold what it decided (saveState() and saveRecords() wait for them): a crash between the
    // writes finds the state as it was before the event, never a copy taken there that no script
    // here holds, nor one that leaves out a save the event queued.
    ++m_holdingWrites;
    apply(event);
    if (--m_holdingWrites == 0) writeHeld();
}

void CloudSync::apply(const SyncEvent::Any& event) {
    using namespace SyncEvent;
    if (const auto* change = std::get_if<AccountChange>(&event)) {
        log(QStringLiteral("account change ") + kindName(change->kind));
        if (change->kind == AccountChange::Kind::signOut) setStatus(Status::of(Status::Kind::noAccount));
        else if (change->kind == AccountChange::Kind::switchAccounts) accountSwitched();
    } else if (const auto* update = std::get_if<StateUpdate>(&event)) {
        m_savedState = update->serialization;
        saveState();
    } else if (const auto* database = std::get_if<FetchedDatabaseChanges>(&event)) {
        // The zone went with every record in it; nothing is removed here, and what the engine
        // no longer knows there goes up as new.
        if (database->zoneDeleted) {
            log(QStringLiteral("the library folder is gone from the server"));
            sendScriptsSyncDoesNotKnow();
        }
    } else if (const auto* fetchedChanges = std::get_if<FetchedRecordZoneChanges>(&event)) {
        log(QStringLiteral("fetched %1 changed, %2 deleted").arg(fetchedChanges->modifications.size()).arg(fetchedChanges->deletions.size()));
        if (!fetchedChanges->notKept.isEmpty())
            log(QStringLiteral("not kept by the server, sent again: %1").arg(fetchedChanges->notKept.join(QStringLiteral(", "))));
        if (!fetchedChanges->held.isEmpty())
            log(QStringLiteral("held %1 deletions: too many for one listing").arg(fetchedChanges->held.size()));
        fetched(*fetchedChanges);
    } else if (const auto* zones = std::get_if<SentDatabaseChanges>(&event)) {
        QStringList failures;
        for (const SyncError& error : zones->failedZoneSaves)
            failures.append(QLatin1Char('"') + QString::number(error.code) + QLatin1Char(' ') + error.localizedDescription + QLatin1Char('"'));
        log(QStringLiteral("zones saved %1, failed [%2]").arg(zones->savedZones.size()).arg(failures.join(QStringLiteral(", "))));
    } else if (const auto* sentChanges = std::get_if<SentRecordZoneChanges>(&event)) {
        QString line = QStringLiteral("sent %1 saved, %2 deleted, %3 failed")
                           .arg(sentChanges->savedRecords.size())
                           .arg(sentChanges->deletedRecordNames.size())
                           .arg(sentChanges->failedRecordSaves.size());
        for (const FailedRecordSave& failure : sentChanges->failedRecordSaves)
            line += QStringLiteral(" [%1 %2]").arg(failure.error.code).arg(failure.error.localizedDescription);
        log(line);
        for (const FailedRecordDeletion& failure : sentChanges->failedRecordDeletions)
            log(QStringLiteral("deletion of %1 failed: %2").arg(failure.name, failure.error.description));
        sent(*sentChanges);
    } else if (std::holds_alternative<WillFetchChanges>(event) || std::holds_alternative<WillSendChanges>(event)) {
        setStatus(Status::of(Status::Kind::syncing));
    } else if (std::holds_alternative<DidFetchChanges>(event) || std::holds_alternative<DidSendChanges>(event)) {
        if (m_status.kind == Status::Kind::syncing && nothingWaits()) setStatus(Status::upToDate(m_clock->wallNow()));
    }
}

void CloudSync::fetched(const SyncEvent::FetchedRecordZoneChanges& changes) {
    for (const SyncRecord& record : changes.modifications) {
        // A deletion made here and not sent yet wins: the script does not come back.
        if (m_engine && m_engine->hasPendingDeletion(record.name)) continue;
        archiveSystemFields(record);
        // Newer than the copy here by the server's tags, whatever the two dates say.
        if (const std::optional<Script> script = scriptOf(record)) m_library.applyRemote(*script);
    }
    for (const SyncRecord& record : changes.retagged) archiveSystemFields(record);
    // Each goes again, on the tag it is held under, once the server's clock has moved on.
    for (const QString& name : changes.unmarked)
        if (const QByteArray tag = m_engine ? m_engine->state().knownTags.value(name) : QByteArray(); !tag.isEmpty())
            m_systemFields.insert(name, tag);
    for (const SyncRecord& record : changes.conflicts)
        settleConflict(record, SyncError::make(SyncCode::serverRecordChanged,
                                               QStringLiteral("%1 on the server is another computer's copy").arg(record.name)));
    for (const QString& name : changes.deletions) {
        const std::optional<QUuid> id = ScriptCoding::parseId(name);
        if (!id) continue;
        m_systemFields.remove(name);
        removeHere(name, *id);
    }
    for (const QString& name : changes.notKept) {
        // It goes out again (the engine holds its save) until the server shows it: as a new
        // record, or in the place of a copy there that is not it whole.
        const QByteArray tag = m_engine ? m_engine->state().knownTags.value(name) : QByteArray();
        if (tag.isEmpty()) m_systemFields.remove(name);
        else m_systemFields.insert(name, tag);
        m_notKept.insert(name);
        retryLater(name, SyncError{SyncCode::unknownItem, Localization::text(QStringLiteral("sync.error.notKept")),
                                   QStringLiteral("the server does not hold %1 as it was sent").arg(name)});
    }
    saveRecords();
}

void CloudSync::removeHere(const QString& name, const QUuid& id) {
    const Script* found = localScript(id);
    if (!found) return;
    if (const std::optional<QString> problem = setAside(name, *found)) {
        // Kept here, so it is one of this computer's scripts the server lacks: it goes up again.
        log(QStringLiteral("kept %1 here, as it could not be set aside: %2").arg(name, *problem));
        enqueue({{PendingRecordZoneChange::Kind::save, name}}, false, false);
        return;
    }
    m_library.applyRemoteDeletion(id);
}

std::optional<QString> CloudSync::setAside(const QString& name, const Script& script) {
    const std::optional<QByteArray> file = ScriptCoding::encode(script);
    if (!file) return QStringLiteral("it cannot be written as a file");
    const QDate today = m_clock->wallNow().toUTC().date();
    std::optional<QString> problem = SyncStateFiles::setAside(m_folder, name, *file, today);
    if (!problem) SyncStateFiles::pruneRemoved(m_folder, today);
    return problem;
}

void CloudSync::sent(const SyncEvent::SentRecordZoneChanges& changes) {
    for (const SyncRecord& record : changes.savedRecords) archiveSystemFields(record);
    // Every failed change but a decided conflict is still pending in the engine: it is tried
    // again after a pause that grows while it keeps failing the same way.
    for (const FailedRecordSave& failure : changes.failedRecordSaves) {
        const QString& name = failure.record.name;
        switch (failure.error.code) {
        case SyncCode::notAuthenticated:
            // Tried again once the account signs in again.
            break;
        case SyncCode::unknownItem:
            // The server has no copy to replace: it goes as a new record.
            m_systemFields.remove(name);
            retryLater(name, failure.error);
            break;
        case SyncCode::serverRecordChanged:
            if (failure.serverRecord) settleConflict(*failure.serverRecord, failure.error);
            else retryLater(name, failure.error);
            break;
        case SyncCode::zoneNotFound:
            enqueue({}, true, false);
            retryLater(name, failure.error);
            break;
        default:
            // The run says why at its end, whichever record failed first.
            retryLater(name, failure.error);
            break;
        }
    }
    for (const FailedRecordDeletion& failure : changes.failedRecordDeletions)
        if (failure.error.code != SyncCode::notAuthenticated) retryLater(failure.name, failure.error);
    saveRecords();
}

void CloudSync::settleConflict(const SyncRecord& server, const SyncError& reason) {
    // Whatever wins, the next save of this record is based on the server's copy.
    archiveSystemFields(server);
    if (m_engine && m_engine->hasPendingDeletion(server.name)) return;  // the deletion made here wins
    const std::optional<QUuid> id = ScriptCoding::parseId(server.name);
    const Script* here = id ? localScript(*id) : nullptr;
    const std::optional<Script> local = here ? std::optional<Script>(*here) : std::nullopt;
    const QDateTime serverDate = server.updatedAt.value_or(distantPast());
    const QDateTime localDate = local ? local->updatedAt : distantPast();
    // The later edit wins, a tie goes to the server. A server copy that carries no script, or
    // another script than its name says, cannot win: the copy made here takes its place. The
    // text that loses becomes a script of its own, so no one's typing is lost to the rule.
    const std::optional<Script> serverScript = scriptOf(server);
    const bool serverWins = serverScript && serverDate >= localDate;
    if (local && serverScript) {
        const Script& winner = serverWins ? *serverScript : *local;
        const Script& loser = serverWins ? *local : *serverScript;
        if (const std::optional<Script> kept = keepLosingText(loser, winner))
            log(QStringLiteral("%1 was changed here and on another computer: %2 text wins; %3 text is kept as %4")
                    .arg(logged(winner), serverWins ? QStringLiteral("the server's") : QStringLiteral("this computer's"),
                         serverWins ? QStringLiteral("this computer's") : QStringLiteral("the server's"), logged(*kept)));
    }
    if (serverWins) m_library.applyRemote(*serverScript);
    else sendAgain(server.name, false, reason);
}

std::optional<Script> CloudSync::keepLosingText(const Script& loser, const Script& winner) {
    if (nothingLost(loser, winner)) return std::nullopt;
    // A script of its own beside the winner, which goes up and so reaches every computer. One
    // here already (this computer kept the same text before, or took it from the server) stays
    // as it is: as made, it holds the text; changed since, it was made of this very loss, and
    // holds what someone made of it. A copy made of the same text when it lost before and
    // changed since holds it no more: the text gets a copy of its own, named by its date too.
    Script copy = conflictedCopy(loser);
    if (const Script* kept = localScript(copy.id)) {
        if (kept->createdAt == kept->updatedAt || kept->createdAt == copy.createdAt) return *kept;
        copy.id = QUuid::createUuidV5(copy.id, QByteArray::number(copy.createdAt.toSecsSinceEpoch()));
        if (const Script* again = localScript(copy.id)) return *again;
    }
    m_library.applyRemote(copy);
    localChange(copy.id);
    return copy;
}

void CloudSync::accountSwitched() {
    dropEngine();
    ++m_generation;
    m_connecting = false;
    m_refreshing = false;
    m_refreshAgain = false;
    m_sendAgain = false;
    setStatus(Status::of(Status::Kind::off));
    SyncStateFiles::removeAll(m_folder);
    m_stateHeld = m_recordsHeld = false;
    m_arrivals.clear();  // so the file is written again
    m_systemFields.clear();
    m_savedState.reset();
    m_localChanges = {};
    m_localChangesLoaded = true;
    start();
}

void CloudSync::loadState() {
    const SyncStateFiles::Read<std::optional<QByteArray>> engine = SyncStateFiles::readEngineState(m_folder);
    if (engine.read) m_savedState = engine.value;
    const SyncStateFiles::Read<QMap<QString, QByteArray>> records = SyncStateFiles::readRecords(m_folder);
    if (records.read) m_systemFields = records.value;
}

void CloudSync::saveState() {
    if (!m_savedState) return;
    if (m_holdingWrites > 0) {
        m_stateHeld = true;
        return;
    }
    m_library.waitForSaves();
    SyncStateFiles::writeEngineState(m_folder, *m_savedState);
}

void CloudSync::saveRecords() {
    if (m_holdingWrites > 0) {
        m_recordsHeld = true;
        return;
    }
    m_library.waitForSaves();
    SyncStateFiles::writeRecords(m_folder, m_systemFields);
}

void CloudSync::writeHeld() {
    const bool state = std::exchange(m_stateHeld, false) && m_savedState;
    const bool records = std::exchange(m_recordsHeld, false);
    if (state || records) m_library.waitForSaves();
    if (state) SyncStateFiles::writeEngineState(m_folder, *m_savedState);
    if (records) SyncStateFiles::writeRecords(m_folder, m_systemFields);
    saveArrivals();
}

void CloudSync::restoreArrivals() {
    if (std::exchange(m_arrivalsRead, true)) return;
    QHash<QUuid, QDateTime> arrivals;
    const QMap<QString, SyncStateFiles::Arrival> read = SyncStateFiles::readArrivals(m_folder);
    for (const auto& [name, arrival] : read.asKeyValueRange()) {
        const std::optional<QUuid> id = ScriptCoding::parseId(name);
        const Script* script = id ? localScript(*id) : nullptr;
        // Only while the script is the copy that came then: an edit since dates it anew.
        if (script && script->updatedAt.toSecsSinceEpoch() == arrival.dated.toSecsSinceEpoch()) arrivals.insert(*id, arrival.came);
    }
    m_library.restoreArrivals(arrivals);
    m_arrivals = arrivalsNow();
}

QMap<QString, SyncStateFiles::Arrival> CloudSync::arrivalsNow() const {
    QMap<QString, SyncStateFiles::Arrival> arrivals;
    const QHash<QUuid, QDateTime> came = m_library.arrivals();
    for (auto it = came.cbegin(); it != came.cend(); ++it)
        if (const Script* script = localScript(it.key())) arrivals.insert(ScriptCoding::canonicalId(it.key()), {it.value(), script->updatedAt});
    return arrivals;
}

void CloudSync::saveArrivals() {
    if (!m_arrivalsRead) return;
    QMap<QString, SyncStateFiles::Arrival> arrivals = arrivalsNow();
    if (arrivals == m_arrivals) return;
    m_arrivals = std::move(arrivals);
    SyncStateFiles::writeArrivals(m_folder, m_arrivals);
}
