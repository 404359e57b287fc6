#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The values that travel between the sync object, the sync engine and the server behind it.

// The error codes of sync, numbered as the record services number them, so a log line means
// the same on every computer. Only the codes the server side can produce are named.
namespace SyncCode {
inline constexpr int internalError = 1;
inline constexpr int networkUnavailable = 3;
inline constexpr int networkFailure = 4;
inline constexpr int serviceUnavailable = 6;
inline constexpr int requestRateLimited = 7;
inline constexpr int notAuthenticated = 9;
inline constexpr int permissionFailure = 10;
inline constexpr int unknownItem = 11;
inline constexpr int serverRecordChanged = 14;
inline constexpr int serverRejectedRequest = 15;
inline constexpr int zoneBusy = 23;
inline constexpr int quotaExceeded = 25;
inline constexpr int zoneNotFound = 26;

// Codes after which the same request may simply be tried again later: the change stays
// pending.
bool isTransient(int code);
// Codes after which nothing else is asked of the server until the next try: it is away, or
// the account has to sign in again first.
bool meansServerAway(int code);
// Codes of a request the server did not answer: it could not be reached, or no whole answer
// came in time.
bool meansNoAnswer(int code);
// What the user is told for a code, in the interface language.
QString localizedDescription(int code);
}  // namespace SyncCode

// A failed request: its code, the text the user is shown, and the full text the sync log gets
// (what was asked of which address and what came back; never a password).
struct SyncError {
    int code = SyncCode::internalError;
    QString localizedDescription;
    QString description;

    // An error with the code's own text for the user.
    static SyncError make(int code, const QString& description);

    friend bool operator==(const SyncError&, const SyncError&) = default;
};

// One script as the server keeps it. `systemFields` is the archived change tag of the copy it
// was made from (empty for a record the server has never had); `payload` and `updatedAt` are
// the record's two fields, either of which a record from the server may lack.
// Earlier than any date a record or a script carries.
const QDateTime& distantPast();

struct SyncRecord {
    QString name;
    QByteArray systemFields;
    std::optional<QByteArray> payload;
    std::optional<QDateTime> updatedAt;

    friend bool operator==(const SyncRecord&, const SyncRecord&) = default;
};

// A save the server refused: the record as sent, why, and for a changed record the server's
// own copy.
struct FailedRecordSave {
    SyncRecord record;
    SyncError error;
    std::optional<SyncRecord> serverRecord;
};

// A deletion the server refused: the record's name and why. The deletion stays pending.
struct FailedRecordDeletion {
    QString name;
    SyncError error;
};

// What the engine reports to its delegate, in the order it happens.
namespace SyncEvent {
struct StateUpdate {
    QByteArray serialization;  // the engine's whole state, for "engine.json"
};
struct AccountChange {
    enum class Kind { signIn, signOut, switchAccounts };
    Kind kind;
};
struct FetchedDatabaseChanges {
    bool zoneDeleted = false;  // the zone the engine knew is gone from the server
};
// What the server showed of records: fetched, asked for because a listing lacked them, or read
// back after a save. Each copy was judged by what this computer knows of the record's tags and
// contents (SyncEngine), never by a date alone.
struct FetchedRecordZoneChanges {
    // Copies another computer wrote while nothing made here waits: they replace the script here,
    // whatever its date.
    QList<SyncRecord> modifications;
    QStringList deletions;  // record names
    // Records sent from here that the server does not have although it took them: they go out
    // again as new records (pending saves), and are never deletions.
    QStringList notKept;
    // Deletions this fetch holds back: too many at once to go on one listing's word. They are
    // made only when a listing after a pause still lacks them.
    QStringList held;
    // Copies another computer wrote while a change of the record made here waits to go out or to
    // be seen on the server: the conflict rule decides between the two (the changes made here
    // are no longer pending; the winner is sent again when it is the copy made here).
    QList<SyncRecord> conflicts;
    // Copies this computer has already under a tag it did not know (its own save, seen there; the
    // copy it had, tagged anew): only their tags are new.
    QList<SyncRecord> retagged;
    // Records sent from here that the server holds under the tag their save replaced, so the
    // other computers cannot see them as changed: they go again (pending saves) once the
    // server's clock has moved on.
    QStringList unmarked;

    bool isEmpty() const {
        return modifications.isEmpty() && deletions.isEmpty() && notKept.isEmpty() && held.isEmpty() && conflicts.isEmpty() &&
               retagged.isEmpty() && unmarked.isEmpty();
    }
};
struct SentDatabaseChanges {
    QStringList savedZones;
    QList<SyncError> failedZoneSaves;
};
struct SentRecordZoneChanges {
    QList<SyncRecord> savedRecords;
    QStringList deletedRecordNames;
    QList<FailedRecordSave> failedRecordSaves;
    QList<FailedRecordDeletion> failedRecordDeletions;
};
struct WillFetchChanges {};
struct DidFetchChanges {};
struct WillSendChanges {};
struct DidSendChanges {};

using Any = std::variant<StateUpdate, AccountChange, FetchedDatabaseChanges, FetchedRecordZoneChanges,
                         SentDatabaseChanges, SentRecordZoneChanges, WillFetchChanges, DidFetchChanges,
                         WillSendChanges, DidSendChanges>;

// "signIn", "signOut" or "switchAccounts".
QString kindName(AccountChange::Kind kind);
}  // namespace SyncEvent
