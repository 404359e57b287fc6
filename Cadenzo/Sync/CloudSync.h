#pragma once

#include "SyncAccount.h"
#include "SyncBackend.h"
#include "SyncEngine.h"
#include "SyncStateFiles.h"

#include "Platform/Clock.h"
#include "Scripts/LibraryModel.h"

#include <QCoroTask>

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

// What library sync runs on; tests hand in fakes.
struct CloudSyncServices {
    std::shared_ptr<Clock> clock;            // none: the system clock
    std::shared_ptr<SecretStore> secrets;    // none: the desktop's secret store
    std::shared_ptr<SyncBackend> backend;    // none: WebDAV with the stored account
    std::optional<bool> buildEnabled;        // none: CloudSync::isSyncBuildEnabled()
    std::function<void(const QString&)> log;  // none: the sync log
    // Scripts that stay on this computer while this says so (the practice script of the first
    // launch, until the user edits it); none: every script is sent.
    std::function<bool(const Script&)> keepsHere;
};

// Keeps the script library of the user's computers in step through one WebDAV folder (the
// user's server: Nextcloud, ownCloud, a NAS, Apache): one record file per script in the zone
// "Library", sent and fetched by a SyncEngine, with the engine's state and each record's change
// tag kept in the Sync folder, a diagnostic sync log, and one observable status for the
// settings. There is no push: the application refreshes (fetches, then sends) when it becomes
// active and every few minutes while sync is on; a local change is sent a few seconds after
// it, without a fetch first; after a fetch that found the server away, or met a time-out or a
// server error, each such send fetches too once it has sent, so that when the server answers
// again its changes arrive and the status says so. A connection or a run that finds the server
// away, or meets time-outs, is tried again after a pause of seconds that doubles while it keeps
// failing, whether or not anything made here waits.
//
// Sync runs only while the build switch and the user's choice ("sync.icloud.enabled") are both
// on; otherwise the object stays `off` and sends nothing, but it always takes the library's
// change and delete callbacks, so changes made meanwhile are remembered ("pending.json") and
// sent when an engine starts. Switching sync off cancels everything under way. A deletion made
// here beats a copy changed on the server.
//
// Which copy of a script is newer is the server's word (SyncEngine judges every copy by its
// content and tag): another computer's copy replaces the script here whatever the dates, unless
// a change made here waits to go out or to be seen on the server. Then the conflict rule
// decides (the later updatedAt wins, a tie goes to the server's copy), and the text that loses
// stays in the library as a conflicted copy: a script of its own, titled as the script with a
// marker and the losing text's date, which goes up and so reaches every computer. Its id comes
// from the script's id and the losing text, and its dates from that text, so however many
// computers judge the same conflict they make one script; a text that differs from the winner
// only in its dates is not kept, nor is a conflicted copy as the rule made it (in whichever
// interface language and time zone) that loses to another making of it or to what someone made
// of it. A text that loses again later, after the copy made of it was changed, gets a copy of
// its own.
//
// The state files never get ahead of the library: they are written only once the library's
// files hold every script sync handed it, and what one event decides (a conflict settled: the
// copy kept, the winner in place, its send queued) is written in one go at the event's end. At
// start, a script whose text is not the copy last synced, though no change of it waits, goes up
// as a change made here, weighed against the server's copy by the conflict rule.
//
// Sync never removes a script on the server's word alone (SyncEngine says when a record counts
// as deleted elsewhere), and whatever removes it, the script's file is first set aside in the
// Sync folder's "Removed/<day>" and kept there at least 30 days (SyncStateFiles); a script that
// cannot be set aside stays, and goes up again. A deletion made by the user here goes as it
// always did. A change that failed to go out stays pending whatever the server answered, and
// so does a script the server took but did not keep (or not whole), or kept under the tag its
// save replaced (it goes again a few seconds later, when the server's clock has moved on, and
// the status says it waits; a server that does that again is said not to mark changes); the
// status shows why until every such change is on the server, and says "up to date" only when
// nothing waits to go out, to be seen on the server, or to be confirmed as deleted, and the
// last fetch read everything (a fetch that could not read a record stays on show until one
// can); while a change made here waits for its send, it says so. A script of the library that
// sync neither knows on the server nor has a change of (put back from "Removed", say) is new
// here: every refresh and send sends it, but for the scripts that stay here. A script that came
// dated ahead of this computer's clock is listed as of when it came, also after a relaunch
// ("arrivals.json"). Main thread only.
class CloudSync final : public QObject {
    Q_OBJECT

public:
    struct Status {
        // confirming: the last listing lacked many scripts at once; they stay here until a
        // listing after kDeletionConfirmSeconds says the same. waiting: a change made here
        // waits to be sent (the few seconds after an edit), where it would otherwise say up to date.
        enum class Kind { upToDate, failed, off, checking, noAccount, restricted, syncing, confirming, waiting };
        Kind kind = Kind::off;
        QDateTime date;  // upToDate: when the last fetch and send ended
        QString text;    // failed: what went wrong, in the interface language

        static Status upToDate(const QDateTime& date) { return {Kind::upToDate, date, {}}; }
        static Status failed(const QString& text) { return {Kind::failed, {}, text}; }
        static Status of(Kind kind) { return {kind, {}, {}}; }
        // The same case with, for upToDate, the same date and, for failed, the same text.
        friend bool operator==(const Status& a, const Status& b);
    };

    using Services = CloudSyncServices;

    static inline const QString kEnabledKey = QStringLiteral("sync.icloud.enabled");
    static constexpr double kRefreshIntervalSeconds = 300;
    // A local change is sent this long after the last one, so steady typing sends once. A change
    // that failed to go out (whatever the server answered, its record or the zone missing
    // included), a script the server did not keep or kept under the tag its save replaced, a
    // saved script the server could not be asked for, and every change still pending when a
    // refresh fails, go again after this pause too, and so does a connection or a run that found
    // the server away or met time-outs, whether or not anything waits;
    // when one comes back the same way at every try, the pause doubles each time, until the
    // refresh every few minutes is the only try (or, while the server does not answer, until
    // kNoAnswerLongestPauseSeconds). A conflict the copy made here won goes again at once (the
    // next run starts from the event loop).
    static constexpr double kChangeDelaySeconds = 3;
    // While the server does not answer at all (it cannot be reached, or lets requests time
    // out), the pause grows only to this, so a change made meanwhile goes within seconds of its
    // return.
    static constexpr double kNoAnswerLongestPauseSeconds = 8;
    // The pause before a second listing may confirm deletions that one listing held back,
    // counted for each from the first listing that held it.
    static constexpr double kDeletionConfirmSeconds = 60;

    // True when this build syncs (the CMake option CADENZO_LIBRARY_SYNC) and the process does
    // not run under the test runner.
    static bool isSyncBuildEnabled();

    // Takes the library's callbacks (replacing any earlier ones); reads nothing from disk.
    // `folder` is the Sync folder.
    CloudSync(LibraryModel& library, QString folder, Services services = {}, QObject* parent = nullptr);
    ~CloudSync() override;

    const Status& status() const { return m_status; }
    bool buildEnabled() const { return m_buildEnabled; }
    const QString& folder() const { return m_folder; }
    SyncAccountStore& accounts() { return *m_accounts; }

    // Begins (or checks again) the connection when both switches are on, else sets `off`.
    void start();
    // Fetches, then sends, when an engine runs; else starts a connection unless one is running.
    void refresh();
    // Stores the user's choice and turns sync on or off.
    void setEnabled(bool on);
    bool isEnabled() const;

    // Stores the account (SyncAccountStore::save) and, while sync is on, connects with it: a
    // refresh tells a running engine, which starts over when the account is another one. None
    // when stored, else the reason in the interface language.
    std::optional<QString> signIn(const SyncAccount& account, const std::optional<QString>& password);

    // --- the data side: records and events ---
    // The record to send for a record name; none when it names no script of the library, or
    // one that stays here.
    std::optional<SyncRecord> record(const QString& name) const;
    void handle(const SyncEvent::Any& event);
    // The library's script with that id, if there is one; valid until the library changes.
    const Script* localScript(const QUuid& id) const;
    const QMap<QString, QByteArray>& systemFields() const { return m_systemFields; }
    const std::optional<QByteArray>& savedState() const { return m_savedState; }
    bool hasEngine() const { return m_engine != nullptr; }
    SyncEngine* engine() const { return m_engine.get(); }
    bool isConnecting() const { return m_connecting; }

signals:
    void statusChanged();

private:
    class Delegate;

    void setStatus(const Status& status);
    void log(const QString& message);
    QCoro::Task<> connect();
    // A connection that found the server away goes again after the pause, which doubles while
    // it keeps failing.
    void connectAgainLater(int code);
    // The pause after a try that failed with `code`: kChangeDelaySeconds after the first, twice
    // the last after one that failed the same way as the try before, up to the refresh interval,
    // or kNoAnswerLongestPauseSeconds when the server did not answer.
    double nextPause(bool again, int code) const;
    // Queues, as changes made here, the scripts whose text is not the copy last synced while
    // the state holds no change of them (SyncEngine::addChangesFoundHere()).
    void sendChangesFoundHere();
    // Sends what waits, without fetching first (a change made here, a change tried again);
    // after the refresh under way when one runs.
    void send();
    void run(bool fetchFirst);
    // The next run, from the event loop: a run that ended without waiting must not start the
    // next one inside itself.
    void runNext(bool fetchFirst);
    // Fetches first when `fetchFirst`, then sends; without it, fetches after sending when the
    // last fetch found the server away.
    QCoro::Task<> runRefresh(std::shared_ptr<SyncEngine> engine, bool fetchFirst);
    // Queues a save of every script of the library that sync neither knows on the server nor
    // has a change of, but the ones that stay here.
    void sendScriptsSyncDoesNotKnow();
    void enqueue(const QList<PendingRecordZoneChange>& changes, bool saveZone, bool sendSoon);
    // An up-to-date status gives way to one that says a change waits to be sent.
    void showWaiting();
    void localChange(const QUuid& id);
    void localDeletion(const QUuid& id);
    void archiveSystemFields(const SyncRecord& record);
    void sendAgain(const QString& name, bool saveZone, const SyncError& reason);
    void retryLater(const QString& name, const SyncError& reason);
    // Whether nothing made here waits to go out or to be seen on the server, no deletion waits
    // to be confirmed, and the server was not found to leave changes unmarked.
    bool nothingWaits() const;
    void scheduleDeletionConfirmation();
    // Sets the script aside in "Removed" and removes it from the library; it stays when it
    // cannot be set aside.
    void removeHere(const QString& name, const QUuid& id);
    void scheduleSoon(double seconds);
    void fetched(const SyncEvent::FetchedRecordZoneChanges& changes);
    void sent(const SyncEvent::SentRecordZoneChanges& changes);
    // The conflict rule between the server's copy and the script here (the later edit wins, a
    // tie goes to the server), for a copy of another computer found while a change made here
    // waited.
    void settleConflict(const SyncRecord& server, const SyncError& reason);
    // Keeps the text that lost a conflict in the library as a conflicted copy, a script of its
    // own beside the winner, which goes up and so reaches every computer; every computer that
    // keeps the same text makes the same script. The copy, or none when the loser holds nothing
    // the winner lacks.
    std::optional<Script> keepLosingText(const Script& loser, const Script& winner);
    // Writes the script, as its file in the library's folder, into "Removed/<today>" under
    // `name`, and lets go of the days kept long enough; none when it is written, else why not.
    std::optional<QString> setAside(const QString& name, const Script& script);
    void accountSwitched();
    void dropEngine();
    void schedulePeriodicRefresh();
    void apply(const SyncEvent::Any& event);
    void loadState();
    // Write "engine.json" and "records.json" once the library's files hold what sync handed
    // it, or, while an event is handled, once it is.
    void saveState();
    void saveRecords();
    void writeHeld();
    // Lists the scripts that came dated ahead, in an earlier launch, as of when they came (once
    // per process), and keeps that moment for the next launch whenever it changes.
    void restoreArrivals();
    QMap<QString, SyncStateFiles::Arrival> arrivalsNow() const;
    void saveArrivals();

    LibraryModel& m_library;
    QString m_folder;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<SyncAccountStore> m_accounts;
    std::shared_ptr<SyncBackend> m_backend;
    bool m_buildEnabled;
    std::function<void(const QString&)> m_log;
    std::function<bool(const Script&)> m_keepsHere;

    Status m_status;
    std::shared_ptr<SyncEngine> m_engine;
    bool m_connecting = false;
    std::shared_ptr<Delegate> m_delegate;
    QMap<QString, QByteArray> m_systemFields;
    std::optional<QByteArray> m_savedState;
    SyncStateFiles::LocalChanges m_localChanges;  // while no engine runs
    bool m_localChangesLoaded = false;
    // Raised whenever what is under way must stop counting: switching off, an account switch.
    quint64 m_generation = 0;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    bool m_sendAgain = false;
    // Why the last fetch did not read everything; shown until a fetch does.
    std::optional<SyncError> m_fetchFailure;
    bool m_fetchFoundServerAway = false;  // it stopped there: the server was away
    // The changes this refresh has to send again (they failed, or the server did not keep
    // them), with why, and those of the refresh before that had to.
    QMap<QString, SyncError> m_sentBack;
    QMap<QString, SyncError> m_sentBackBefore;
    double m_sendAgainDelay = kChangeDelaySeconds;
    int m_connectionFailures = 0;  // in a row, the server being away
    // While an event is handled, the state files it changes are written at its end.
    int m_holdingWrites = 0;
    bool m_stateHeld = false;
    bool m_recordsHeld = false;
    bool m_arrivalsRead = false;
    QMap<QString, SyncStateFiles::Arrival> m_arrivals;  // as last written
    // Scripts the server took but did not keep, until a listing shows them there.
    QSet<QString> m_notKept;
    std::unique_ptr<Clock::Timer> m_periodic;
    std::unique_ptr<Clock::Timer> m_soon;
    std::unique_ptr<Clock::Timer> m_confirm;  // the second listing of the next held deletions
    // Each held deletion: when its pause began, at the first listing that held it, and again
    // each time its second look was asked for.
    QMap<QString, double> m_heldSince;
};
