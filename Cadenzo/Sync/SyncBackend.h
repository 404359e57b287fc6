#pragma once

#include "SyncTypes.h"

#include <QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

// A value or the error that took its place.
template <typename T>
class SyncResult {
public:
    // An internal error until something is assigned.
    SyncResult() : m_value(SyncError{}) {}
    SyncResult(T value) : m_value(std::move(value)) {}
    SyncResult(SyncError error) : m_value(std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    const T& value() const { return std::get<0>(m_value); }
    const SyncError& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, SyncError> m_value;
};

// One record the zone holds, as a listing names it: the record name and its change tag.
struct SyncZoneEntry {
    QString name;
    QByteArray tag;
    friend bool operator==(const SyncZoneEntry&, const SyncZoneEntry&) = default;
};

// A save the server took: the tag its copy has now (empty when it did not say), and whether
// that copy was read back already and is the record as sent.
struct SyncSaved {
    QByteArray tag;
    bool readBack = false;
};

// What the server serves under a record's name when asked after a save: the record as sent
// (whole), another record (written since, in `copy`), or something that is not the record
// whole (cut off, or no record at all). `tag` is the tag of what was read.
struct SyncReadBack {
    enum class Kind { whole, other, notWhole };
    Kind kind = Kind::notWhole;
    QByteArray tag;
    std::optional<SyncRecord> copy;
};

// The server side of library sync for one account: one zone of records, each with a change tag
// that the server replaces on every write. The sync engine is its only user; the application's
// is a WebDAV server, tests use one in memory. Every operation is asynchronous, runs on the main
// thread and never throws: it ends with its result or a SyncError.
class SyncBackend {
public:
    enum AccountStatus { couldNotDetermine = 0, available = 1, restricted = 2, noAccount = 3, temporarilyUnavailable = 4 };

    virtual ~SyncBackend() = default;

    // Who the account is, as one text that changes exactly when the account does (another
    // server or another user); empty while no account is set up.
    virtual QString accountIdentity() const = 0;
    // Reads the account again (after the user changed it) and asks the server about it. A
    // password the server refuses is notAuthenticated.
    virtual QCoro::Task<SyncResult<int>> accountStatus() = 0;
    // Every record of the zone with its tag. zoneNotFound when the zone does not exist.
    virtual QCoro::Task<SyncResult<QList<SyncZoneEntry>>> listZone() = 0;
    // The server's copy, its systemFields set to its tag. unknownItem when the server has none
    // (it says so: not found, or gone); another failure when what came is not the whole copy,
    // or is no record.
    virtual QCoro::Task<SyncResult<SyncRecord>> fetchRecord(QString name) = 0;
    // Creates the record when its systemFields are empty (serverRecordChanged when the server
    // has one already), else replaces the copy with that tag (serverRecordChanged when the
    // server's copy is another one, unknownItem when it has none).
    virtual QCoro::Task<SyncResult<SyncSaved>> saveRecord(SyncRecord record) = 0;
    // Reads the server's copy of a record saved from here and compares it with `record` as it
    // was sent. unknownItem when the server has none; another failure when no whole answer came.
    virtual QCoro::Task<SyncResult<SyncReadBack>> readBack(SyncRecord record) = 0;
    // Deletes the copy with `tag` (serverRecordChanged when the server's copy is another one),
    // or with an empty tag whatever copy the server has; a record already gone is no error.
    virtual QCoro::Task<std::optional<SyncError>> deleteRecord(QString name, QByteArray tag) = 0;
    // Creates the zone; one that exists already is no error.
    virtual QCoro::Task<std::optional<SyncError>> saveZone() = 0;
    // Ends every request still under way, each with an error.
    virtual void cancelAll() = 0;
    // The user changed the account: it is read again before the next request.
    virtual void accountChanged() {}
};
