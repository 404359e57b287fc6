#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The files of the Sync folder, which let a later launch go on where this one stopped:
// "engine.json" (the engine's state, whose inside only the engine reads), "records.json" (each
// record name's archived change tag, as Base64 text in one compact JSON object),
// "pending.json" (the scripts changed and deleted while no engine ran, sent when one starts)
// and "arrivals.json" (when each script that came dated ahead of this computer's clock came).
// The folder is made, owner-only, before every write and never by a read; files are replaced
// atomically. Every error is ignored: a file that cannot be read counts as missing, one that
// cannot be decoded as empty, and a failed write leaves the old file.
//
// Beside them, "Removed" keeps every script that sync removed from this computer, as the
// library held it (the same file as in the library's Scripts folder, "<ID>.json"), in a folder
// per day of removal ("Removed/<yyyy-MM-dd>", UTC), for at least kRemovedKeepDays days.
namespace SyncStateFiles {

inline const QString kEngineFile = QStringLiteral("engine.json");
inline const QString kRecordsFile = QStringLiteral("records.json");
inline const QString kPendingFile = QStringLiteral("pending.json");
inline const QString kArrivalsFile = QStringLiteral("arrivals.json");
inline const QString kRemovedFolder = QStringLiteral("Removed");
inline constexpr int kRemovedKeepDays = 30;

// A file's content as read: `read` false when it could not be read at all.
template <typename T>
struct Read {
    bool read = false;
    T value{};
};

// The engine state's serialization, or none when "engine.json" holds no state the engine reads.
Read<std::optional<QByteArray>> readEngineState(const QString& folder);
void writeEngineState(const QString& folder, const QByteArray& serialization);

// Empty when "records.json" does not decode.
Read<QMap<QString, QByteArray>> readRecords(const QString& folder);
void writeRecords(const QString& folder, const QMap<QString, QByteArray>& systemFields);
QByteArray encodeRecords(const QMap<QString, QByteArray>& systemFields);

// Record names changed and deleted here while no engine ran, each at most once and in one of
// the two lists only.
struct LocalChanges {
    QStringList changed;
    QStringList deleted;
    bool isEmpty() const { return changed.isEmpty() && deleted.isEmpty(); }
    friend bool operator==(const LocalChanges&, const LocalChanges&) = default;
};
LocalChanges readLocalChanges(const QString& folder);
// Writes them, or removes the file when there are none.
void writeLocalChanges(const QString& folder, const LocalChanges& changes);

// When a script that came dated ahead came (`came`, to the second), and the date it came with
// (`dated`), by record name. Entries that cannot be read are left out.
struct Arrival {
    QDateTime came;
    QDateTime dated;
    friend bool operator==(const Arrival&, const Arrival&) = default;
};
QMap<QString, Arrival> readArrivals(const QString& folder);
// Writes them, or removes the file when there are none.
void writeArrivals(const QString& folder, const QMap<QString, Arrival>& arrivals);

// Removes everything in the folder except the scripts set aside in "Removed".
void removeAll(const QString& folder);

// Writes `file` (a script file's content) as "Removed/<day>/<name>.json", or "<name>-2.json" and
// so on when the day holds one of that name already, never replacing a file. None when it is
// written whole, else why not.
std::optional<QString> setAside(const QString& folder, const QString& name, const QByteArray& file, const QDate& day);
// Removes the day folders of "Removed" more than kRemovedKeepDays days before `today`;
// anything else there is left alone.
void pruneRemoved(const QString& folder, const QDate& today);

}  // namespace SyncStateFiles
