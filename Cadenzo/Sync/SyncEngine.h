#pragma once

#include "SyncBackend.h"
#include "SyncEngineState.h"
#include "SyncTypes.h"

#include "Platform/Clock.h"

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// Who the engine reports to and asks for the records it sends. Called on the main thread only.
class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;
    virtual void handleEvent(const SyncEvent::Any& event) = 0;
    // The record to send for a pending save; none when there is nothing to send any more
    // (the pending save is then dropped).
    virtual std::optional<SyncRecord> recordToSend(const QString& name) = 0;
};

// The record sync engine: keeps the changes waiting to be sent and what it last saw on the
// server, fetches what other computers changed and sends what changed here, over one
// SyncBackend, and tells its delegate every step as an event (the state after every change of
// it, so it can be kept on disk). Main thread only.
//
// Every copy of a record found on the server — downloaded by a fetch, asked for because a
// listing lacked it, read back after a save, or sent back as the server's copy when a save was
// refused — is judged by one rule (judge()), by what this computer knows of the record's
// contents and tags and never by the computers' clocks, which may differ. Where the copy's
// content is at hand, the content decides, not its tag: a server may give two copies one tag
// (a tag made of the file's size and its time in whole seconds repeats for two writes of one
// length within a second), so a tag alone only decides for a copy without content. Contents
// are told apart by digestOf(), which takes dates to the second, as a script file keeps them.
// - A record sent from here and not yet seen on the server: a copy that is the record as sent
//   confirms the save; one with the content of a copy this computer had since the server was
//   last seen to hold its save (the copy the first save replaced, any save sent after it;
//   without content: under a tag this computer had, one a save replaced or one its answer
//   named) is that copy kept in place of the save, which is reported not kept and goes out
//   again in its place; any other copy is another computer's, and a conflict, whatever its tag.
// - Any other record: a copy with the content of the copy this computer knows (where that is
//   not known, under the tag it knows) is that copy. Any other copy is another computer's
//   write, which is newer than what this computer knows: taken here whatever the dates when
//   nothing made here waits, else a conflict. A conflict goes to the delegate, which decides by
//   the conflict rule; the change made here is dropped, and sent again by the delegate when it
//   wins.
// A save counts as done only once the server holds it under a tag other than the one it
// replaced: under that tag, the other computers, which compare the server's listing with the
// tag they know, never see it as a change. Such a save is reported unmarked and goes again once
// kServerClockSeconds have passed, so the server's clock has moved on and gives a new tag. A
// save answered so a second time in a row means the server does not mark changes, and so does
// a listing that gives a record no tag, or gives every one of two or more records one tag:
// from then on (until a save of a known record gets a new tag, or a listing shows a known
// record under another tag) every send ends with that failure, every fetch downloads every
// record listed and judges it by its content, a save of a record the server has is sent only
// after the server's copy was read and judged as above, never on the word of its tag (and
// waits, when the server holds that record without a tag: nothing could say which copy it
// replaces), and an unmarked save is not sent again, as it would only come back so again: it
// waits there, judged at every look, until another computer's copy takes its place.
// The server's word alone never deletes anything here:
// - A record sent from here counts as on the server only once the server has shown it there,
//   read back after its save (every send that saved records ends by asking for each of them,
//   never for the whole folder) or downloaded; a listing's tag is not enough (a server may keep
//   the old copy under the new tag). Until then a server without it has not kept it: it is
//   reported not kept and goes out again as a new record, never as a deletion; one whose copy
//   there is not the record whole goes out again in that copy's place.
// - Of the other records this computer knew, one the server no longer has is reported
//   deleted, unless an edit of it waits to go out, which then goes out as a new record; a name
//   it never knew is never a deletion. "No longer has" takes the record's own answer: a
//   download of it that says it is not there. A record a listing lacks is asked for first; if
//   it is still served (a listing cut short by a limit, a proxy's stale copy) it stays, and
//   an answer that is no answer keeps it until a later fetch asks again.
// - When the listing lacks many known records at once (all of those the server was seen to
//   hold, or more than half when that is more than two), nothing is removed on that listing's
//   word: the deletions are held (reported, and heldDeletions() names them) until
//   allowHeldDeletions() says a pause has passed for them; the first listing after that makes
//   those it still lacks and whose records say they are gone. Every such pause is allowed once.
//   The count takes in the records held already, those whose pause ends now too: a record
//   missing for the first time beside them is held with a pause of its own, so every wave of
//   absences waits its full pause, also one first seen at the listing that ends another's.
// A fetch takes in the copies as they come, kGroupSize at a time, and each at once while the
// records whose last download failed are asked for. A download that failed counts as nothing
// fetched: its tag stays as it was, so the next fetch asks again. A record that cannot be read (no record, too large, refused, an error answer, no
// answer in time) does not stop the fetch: the rest is fetched and the fetch ends with that
// failure. Only the server being away stops it: a request says it cannot be reached, refuses
// the account or asks to be left alone, or kParallelRequests requests in a row got no answer.
// The same holds for the records a send asks for after saving them. A fetch that finds the
// server away gives up the downloads still under way; they are asked for in their turn next time. A record whose last
// download, save or deletion failed is asked for behind the others, and its going unanswered
// again does not count towards the server being away once the server has answered anything
// (for a fetch, its listing): records that never answer hold back none that do.
//
// A send creates the zone first when asked (when that fails, the records wait for the next
// send), then sends the pending changes in their order, in groups, several requests at a time,
// then asks for every saved record not yet seen on the server. A change that failed goes behind
// the others, and no answer for it again does not count the server away once another record's
// request has been answered: records that never answer do not keep the rest back. A pending
// change handed over while a send runs stays pending for the next send, also when it names a
// record that is being sent. Every change that failed stays pending, whatever the failure, and the send returns the
// first such failure after reporting what it did. One record's failure (an error answer, its
// file locked, no answer while others answer) stops nothing: the rest is sent and every saved
// record asked for in the same send. Only the server being away, told as for a fetch, leaves
// the changes not yet sent and the asking for the next send, and the send returns why; a
// record that could not be asked for stays unconfirmed and its failure is the send's. A save
// refused because the server's copy changed reads that copy and judges it: the record as sent
// is a save done; the copy this computer had takes the save again, on its tag; another
// computer's copy comes with the failure, and the change is dropped for the delegate to settle
// (a copy that could not be read leaves the change pending). A deletion always wins against a
// copy changed on the server.
//
// The engine checks the account before each fetch and send: no account reports a sign-out,
// another account than the state's reports an account switch (the owner then starts over), and
// a state without account takes the current one (a sign-in).
class SyncEngine {
public:
    static constexpr int kGroupSize = 50;       // records per fetched or sent event
    static constexpr int kParallelRequests = 6;  // requests under way at once
    // How long an unmarked save waits before it goes again: long enough for a server that tags
    // its files by their time in whole seconds to give the next write another tag.
    static constexpr double kServerClockSeconds = 1.0;
    static inline const QString kZoneName = QStringLiteral("Library");

    // `state`: a serialization from an earlier state update, or none to start afresh. `clock`
    // times the pause of unmarked saves; none: the system clock.
    SyncEngine(std::shared_ptr<SyncBackend> backend, const std::optional<QByteArray>& state,
               std::weak_ptr<SyncEngineDelegate> delegate, std::shared_ptr<Clock> clock = nullptr);
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    const SyncEngineState& state() const { return m_state; }
    // What tells one copy of a record from another: its payload (as JSON, whatever its layout)
    // and its date, not its tag.
    static QByteArray digestOf(const SyncRecord& record);

    // Adds pending changes; each replaces the one pending for the same record. A state update
    // follows when anything changed.
    void addPendingRecordZoneChanges(const QList<PendingRecordZoneChange>& changes);
    void addPendingZoneSave();
    bool hasPendingDeletion(const QString& name) const { return hasPending(name, PendingRecordZoneChange::Kind::remove); }
    bool hasPendingSave(const QString& name) const { return hasPending(name, PendingRecordZoneChange::Kind::save); }
    bool hasPendingChanges() const { return !m_pending.isEmpty() || m_state.pendingZoneSave; }
    // Whether the record is known on the server, waits to be seen there, or has a change pending.
    bool knows(const QString& name) const;
    // Records whose script here is not the copy known on the server while no change of it waits
    // (a change this computer decided on that the state kept on disk does not hold, as after a
    // crash): each goes out as a change made here, which the server's copy is weighed against
    // by the conflict rule, as what is known of it there is forgotten. A state update follows.
    void addChangesFoundHere(const QStringList& names);

    // The deletions held back (record names); empty when none waits.
    const QSet<QString>& heldDeletions() const { return m_held; }
    // The pause after the listing that held these deletions back has passed: the next listing
    // makes those of them it still lacks. Names not held are let be.
    void allowHeldDeletions(const QSet<QString>& names);

    // How a fetch ended: `failure` is none when everything was fetched. `serverAway` says the
    // fetch stopped there because the server is away, so a send now is pointless; otherwise the
    // failure is that of a record that could not be read, which the fetch went on past.
    struct FetchResult {
        std::optional<SyncError> failure;
        bool serverAway = false;
    };
    QCoro::Task<FetchResult> fetchChanges();
    // None when done; the failure that ended it otherwise.
    QCoro::Task<std::optional<SyncError>> sendChanges();

    // Stops everything under way; no event is reported after this.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    class AwayWatch;
    struct Pending {
        PendingRecordZoneChange change;
        quint64 serial;  // a new one for every hand-over, so a send never removes a newer one
    };
    // What a copy of a record found on the server is to this computer (see the class comment).
    enum class Finding {
        known,     // the copy this computer knows there, perhaps under a tag it did not know
        sent,      // the record as sent from here: its save is on the server
        unmarked,  // the same, but under the tag its save replaced: no other computer sees it
        notKept,   // a copy this computer had before its save: the server did not keep the save
        newer,     // another computer's write, while nothing made here waits
        conflict,  // another computer's write, while a change made here waits
    };
    // How one pending change went: the saved copy's tag, or the failure with the server's copy.
    struct Outcome {
        QByteArray tag;
        bool readBack = false;                   // the saved copy was read back whole
        std::optional<SyncError> failure;
        bool conflict = false;                   // refused because the server's copy changed
        std::optional<SyncRecord> serverRecord;  // that copy, when it could be read
    };
    // What a fetch makes of the known records the server does not have.
    struct Absences {
        SyncEvent::FetchedRecordZoneChanges found;  // what the records the listing lacked, asked for, showed
        QStringList deletions;
        QStringList notKept;
        QStringList held;
        std::optional<SyncError> failure;  // a record that could not be asked for
        bool stateChanged = false;
    };

    bool hasPending(const QString& name, PendingRecordZoneChange::Kind kind) const;
    // The records known to be on the server: by their tag, or by their content alone.
    QStringList knownThere() const;
    void report(const SyncEvent::Any& event);
    void reportState();
    std::optional<SyncError> checkAccount();
    void removeIfUnchanged(const QString& name, quint64 serial);
    // Moves the pending change with that serial, if it is still pending, behind the others.
    void moveBehind(quint64 serial);
    // Notes a record's request in `watch`, and whether it failed for the next request of it: a
    // record whose request failed before and gets no answer again, while others are answered,
    // does not make the server away.
    void noteFailure(AwayWatch& watch, const QString& name, const std::optional<SyncError>& failure);
    // Moves the records whose last request failed behind the others, in their order.
    void putFailedLast(QStringList& names) const;
    // `unlisted`: known records the listing lacks; `gone`: known records whose download said
    // they are not there; `allowed`: the held deletions this listing may make. The records that
    // only the listing lacks are asked for while `watch` does not say the server is away, else
    // kept.
    QCoro::Task<Absences> settleAbsences(QStringList unlisted, QStringList gone, qsizetype confirmedKnown, QSet<QString> allowed,
                                         AwayWatch& watch);
    // The rule every copy found on the server goes through. `sentNow`: the record a save just
    // sent, refused because the server's copy changed.
    Finding judge(const QString& name, const SyncRecord& copy, const std::optional<SyncRecord>& sentNow = std::nullopt) const;
    // Takes what judge() found into the state and `event`: the tag and content now known there,
    // a save confirmed, sent again (at once, or once the server's clock has moved on), or
    // dropped for the conflict rule.
    void take(const QString& name, const SyncRecord& copy, Finding finding, SyncEvent::FetchedRecordZoneChanges& event);
    void know(const QString& name, const SyncRecord& copy);
    // sent, or unmarked when `tag` is the one the save of the record replaced.
    Finding sentUnder(const QString& name, const QByteArray& tag) const;
    // Whether the record's save came back unmarked less than kServerClockSeconds ago.
    bool waitsForTheServersClock(const QString& name) const;
    SyncError unmarkedError() const;
    // Makes sure a save of the record is pending.
    void sendAgain(const QString& name);
    // Forgets the record's tag and makes sure a save of it is pending, which goes as a new record.
    void sendAgainAsNew(const QString& name);
    // Asks the server for every saved record it has not been seen to hold and has no change
    // pending; one it lacks, or does not hold whole, is reported not kept and sent again.
    QCoro::Task<std::optional<SyncError>> confirmSaved();
    QStringList unconfirmedWithoutPending() const;
    SyncError cancelledError() const;
    SyncError busyError() const;

    QCoro::Task<> fetchOne(QString name, std::optional<SyncResult<SyncRecord>>* result);
    // Downloads the records named, several at a time, until `watch` says the server is away; a
    // record not asked for then has no result.
    QCoro::Task<> fetchEach(QStringList names, QList<std::optional<SyncResult<SyncRecord>>>* results, AwayWatch* watch);
    QCoro::Task<> readBackOne(SyncRecord record, std::optional<SyncResult<SyncReadBack>>* result);
    // Sends the group's changes, several at a time, until `watch` says the server is away; a
    // change not sent then stays pending, untold.
    QCoro::Task<> sendGroup(QList<Pending> group, std::optional<SyncError>* kept, AwayWatch* watch);
    QCoro::Task<> sendOne(PendingRecordZoneChange change, std::optional<SyncRecord> record, Outcome* outcome);

    std::shared_ptr<SyncBackend> m_backend;
    std::weak_ptr<SyncEngineDelegate> m_delegate;
    std::shared_ptr<Clock> m_clock;
    SyncEngineState m_state;
    QList<Pending> m_pending;  // mirrors m_state.pendingRecordZoneChanges, with serials
    QSet<quint64> m_inFlight;  // serials of the changes a send is carrying
    QSet<QString> m_held;      // deletions held back until a listing after a pause
    QSet<QString> m_allowed;   // those of them whose pause has passed
    QMap<QString, double> m_unmarkedAt;  // when each unmarked save came back so, on m_clock
    QSet<QString> m_failedRecords;       // the records whose last download, save or deletion failed
    quint64 m_nextSerial = 1;
    bool m_busy = false;
    bool m_cancelled = false;
};
