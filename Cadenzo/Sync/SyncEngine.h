#pragma once

#include "SyncBackend.h"
#include "SyncEngineState.h"
#include "SyncTypes.h"

#include <QCoroTask>

#include <QByteArray>
#include <QList>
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
// A fetch compares the zone's listing with the tags it knows and downloads only the records
// whose tag changed. A record this computer knew that the server no longer has (gone from the
// listing, or unknown to its download) is reported deleted, unless an edit of it waits to go
// out, which then goes out as a new record; a name it never knew is never a deletion. A
// download that failed counts as nothing fetched: its tag stays as it was, so the next fetch
// asks again. A send creates the zone first when asked (when that fails, the records wait for
// the next send), then sends the pending changes in their order, in groups, several requests
// at a time. A pending change handed over while a send runs stays pending for the next send,
// also when it names a record that is being sent. Changes that failed for a passing reason
// (network, server busy or unavailable, a refused password) stay pending, and so does a save
// refused because the server's copy changed until that copy could be read; a save the server
// refused for any other reason is reported and dropped; a deletion always wins against a copy
// changed on the server. An operation that ends with a passing failure returns it, after
// reporting what it did.
//
// The engine checks the account before each fetch and send: no account reports a sign-out,
// another account than the state's reports an account switch (the owner then starts over), and
// a state without account takes the current one (a sign-in).
class SyncEngine {
public:
    static constexpr int kGroupSize = 50;       // records per fetched or sent event
    static constexpr int kParallelRequests = 6;  // requests under way at once
    static inline const QString kZoneName = QStringLiteral("Library");

    // `state`: a serialization from an earlier state update, or none to start afresh.
    SyncEngine(std::shared_ptr<SyncBackend> backend, const std::optional<QByteArray>& state,
               std::weak_ptr<SyncEngineDelegate> delegate);
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    const SyncEngineState& state() const { return m_state; }

    // Adds pending changes; each replaces the one pending for the same record. A state update
    // follows when anything changed.
    void addPendingRecordZoneChanges(const QList<PendingRecordZoneChange>& changes);
    void addPendingZoneSave();
    bool hasPendingDeletion(const QString& name) const { return hasPending(name, PendingRecordZoneChange::Kind::remove); }
    bool hasPendingSave(const QString& name) const { return hasPending(name, PendingRecordZoneChange::Kind::save); }

    // None when done; the failure that ended it otherwise.
    QCoro::Task<std::optional<SyncError>> fetchChanges();
    QCoro::Task<std::optional<SyncError>> sendChanges();

    // Stops everything under way; no event is reported after this.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    struct Pending {
        PendingRecordZoneChange change;
        quint64 serial;  // a new one for every hand-over, so a send never removes a newer one
    };
    // How one pending change went: the saved copy's tag, or the failure with the server's copy.
    struct Outcome {
        QByteArray tag;
        std::optional<SyncError> failure;
        std::optional<SyncRecord> serverRecord;
        bool undecided = false;  // a changed server copy that could not be read: the change stays
    };

    bool hasPending(const QString& name, PendingRecordZoneChange::Kind kind) const;
    void report(const SyncEvent::Any& event);
    void reportState();
    std::optional<SyncError> checkAccount();
    void removeIfUnchanged(const QString& name, quint64 serial);
    SyncError cancelledError() const;
    SyncError busyError() const;

    QCoro::Task<> fetchOne(QString name, std::optional<SyncResult<SyncRecord>>* result);
    QCoro::Task<> sendGroup(QList<Pending> group, std::optional<SyncError>* passing);
    QCoro::Task<> sendOne(PendingRecordZoneChange change, std::optional<SyncRecord> record, Outcome* outcome);

    std::shared_ptr<SyncBackend> m_backend;
    std::weak_ptr<SyncEngineDelegate> m_delegate;
    SyncEngineState m_state;
    QList<Pending> m_pending;  // mirrors m_state.pendingRecordZoneChanges, with serials
    QSet<quint64> m_inFlight;  // serials of the changes a send is carrying
    quint64 m_nextSerial = 1;
    bool m_busy = false;
    bool m_cancelled = false;
};
