/*
 * Sorts sync's error codes into groups, finds the user's text for a code and builds errors from
 * the two. The groups nest: meansNoAnswer lies within isTransient, which lies within
 * meansServerAway. So code 4 is in all three, 6 in the last two, and 9 in meansServerAway alone.
 */
#include "SyncTypes.h"

#include "Platform/Localization.h"

namespace SyncCode {

bool isTransient(int code) {
    switch (code) {
    case networkUnavailable:
    case networkFailure:
    case serviceUnavailable:
    case requestRateLimited:
    case zoneBusy:
        return true;
    default:
        return false;
    }
}

bool meansServerAway(int code) { return isTransient(code) || code == notAuthenticated; }

bool meansNoAnswer(int code) { return code == networkUnavailable || code == networkFailure; }

QString localizedDescription(int code) {
    // A code with no case below, internalError among them, keeps this text.
    const char* key = "sync.error.internal";
    switch (code) {
    case networkUnavailable:
    case networkFailure: key = "sync.error.network"; break;
    case serviceUnavailable: key = "sync.error.unavailable"; break;
    case requestRateLimited:
    case zoneBusy: key = "sync.error.busy"; break;
    case notAuthenticated: key = "sync.error.signIn"; break;
    case permissionFailure: key = "sync.error.permission"; break;
    case unknownItem: key = "sync.error.unknownItem"; break;
    case serverRecordChanged: key = "sync.error.changed"; break;
    case serverRejectedRequest: key = "sync.error.rejected"; break;
    case quotaExceeded: key = "sync.error.quota"; break;
    case zoneNotFound: key = "sync.error.zoneNotFound"; break;
    default: break;
    }
    return Localization::text(QString::fromLatin1(key));
}

}  // namespace SyncCode

const QDateTime& distantPast() {
    // Midnight UTC on the first day of year 1: a valid date, unlike a default QDateTime.
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}

SyncError SyncError::make(int code, const QString& description) {
    return SyncError{code, SyncCode::localizedDescription(code), description};
}

namespace SyncEvent {

QString kindName(AccountChange::Kind kind) {
    switch (kind) {
    case AccountChange::Kind::signIn: return QStringLiteral("signIn");
    case AccountChange::Kind::signOut: return QStringLiteral("signOut");
    case AccountChange::Kind::switchAccounts: return QStringLiteral("switchAccounts");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind lacks its name.
    return {};
}

}  // namespace SyncEvent
