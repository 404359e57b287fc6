/*
 * Reads and writes the small files that carry sync's state from one launch to the next, and keeps
 * and prunes the copies of removed scripts. Readers go through readFile and turn bad content into
 * an empty value or a shorter map; writers go through writeFile, which makes the folder first.
 * Pending changes and arrivals are stored as no file at all when there are none. setAside and
 * pruneRemoved share the format of the day folder's name, so the two must change together.
 */
#include "SyncStateFiles.h"

#include "SyncEngineState.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Scripts/ScriptCoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SyncStateFiles {
namespace {

// An empty file gives an empty array; only one that cannot be opened gives nullopt. Readers tell a
// missing file from a bad one by this.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

void writeFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    AppPaths::ensurePrivateFolder(folder);
    (void)AtomicFile::write(folder + QLatin1Char('/') + name, bytes, AtomicFile::Access::ownerOnly);
}

// Only ever clears `ok`, so one flag can serve several calls. A repeated name keeps its first
// place: A, B, A gives A, B.
QStringList names(const QJsonValue& value, bool* ok) {
    QStringList list;
    if (!value.isArray()) {
        *ok = false;
        return list;
    }
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString()) *ok = false;
        else if (!list.contains(entry.toString())) list.append(entry.toString());
    }
    return list;
}

}  // namespace

Read<std::optional<QByteArray>> readEngineState(const QString& folder) {
    const std::optional<QByteArray> bytes = readFile(folder + QLatin1Char('/') + kEngineFile);
    if (!bytes) return {};
    // The state is decoded only to test it; the caller gets the bytes as they were stored.
    if (!SyncEngineState::deserialize(*bytes)) return {true, std::nullopt};
    return {true, *bytes};
}

void writeEngineState(const QString& folder, const QByteArray& serialization) { writeFile(folder, kEngineFile, serialization); }

Read<QMap<QString, QByteArray>> readRecords(const QString& folder) {
    const std::optional<QByteArray> bytes = readFile(folder + QLatin1Char('/') + kRecordsFile);
    if (!bytes) return {};
    Read<QMap<QString, QByteArray>> result{true, {}};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return result;
    const QJsonObject object = document.object();
    // Collected apart from the result, so that one entry that fails to decode leaves the whole map
    // empty rather than half filled.
    QMap<QString, QByteArray> fields;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) return result;
        const auto decoded = QByteArray::fromBase64Encoding(it.value().toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return result;
        fields.insert(it.key(), *decoded);
    }
    result.value = std::move(fields);
    return result;
}

QByteArray encodeRecords(const QMap<QString, QByteArray>& systemFields) {
    QJsonObject object;
    for (auto it = systemFields.cbegin(); it != systemFields.cend(); ++it)
        object.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    // Forward slashes escaped, as the other computers' JSON writers do.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

void writeRecords(const QString& folder, const QMap<QString, QByteArray>& systemFields) {
    writeFile(folder, kRecordsFile, encodeRecords(systemFields));
}

LocalChanges readLocalChanges(const QString& folder) {
    const std::optional<QByteArray> bytes = readFile(folder + QLatin1Char('/') + kPendingFile);
    if (!bytes) return {};
    // Broken JSON gives an empty object here; its missing lists then clear `ok`, and the result is
    // empty.
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    bool ok = true;
    LocalChanges changes{names(object.value(QStringLiteral("changed")), &ok), names(object.value(QStringLiteral("deleted")), &ok)};
    if (!ok) return {};
    // A name in both lists counts as deleted: changed A, B with deleted B leaves changed A.
    for (const QString& name : std::as_const(changes.deleted)) changes.changed.removeAll(name);
    return changes;
}

void writeLocalChanges(const QString& folder, const LocalChanges& changes) {
    if (changes.isEmpty()) {
        QFile::remove(folder + QLatin1Char('/') + kPendingFile);
        return;
    }
    const QJsonObject object{{QStringLiteral("changed"), QJsonArray::fromStringList(changes.changed)},
                             {QStringLiteral("deleted"), QJsonArray::fromStringList(changes.deleted)}};
    writeFile(folder, kPendingFile, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QMap<QString, Arrival> readArrivals(const QString& folder) {
    const std::optional<QByteArray> bytes = readFile(folder + QLatin1Char('/') + kArrivalsFile);
    QMap<QString, Arrival> arrivals;
    if (!bytes) return arrivals;
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const std::optional<QDateTime> came = ScriptCoding::parseDate(entry.value(QStringLiteral("came")).toString());
        const std::optional<QDateTime> dated = ScriptCoding::parseDate(entry.value(QStringLiteral("dated")).toString());
        // An entry with one bad date is dropped; the others are kept.
        if (came && dated) arrivals.insert(it.key(), {*came, *dated});
    }
    return arrivals;
}

void writeArrivals(const QString& folder, const QMap<QString, Arrival>& arrivals) {
    QJsonObject object;
    for (auto it = arrivals.cbegin(); it != arrivals.cend(); ++it) {
        const std::optional<QString> came = ScriptCoding::formatDate(it->came), dated = ScriptCoding::formatDate(it->dated);
        if (came && dated) object.insert(it.key(), QJsonObject{{QStringLiteral("came"), *came}, {QStringLiteral("dated"), *dated}});
    }
    // Tests the object, not `arrivals`: entries whose dates cannot be formatted were left out
    // above, so it can be empty when the map is not.
    if (object.isEmpty()) {
        QFile::remove(folder + QLatin1Char('/') + kArrivalsFile);
        return;
    }
    writeFile(folder, kArrivalsFile, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void removeAll(const QString& folder) {
    QDir dir(folder);
    // System is needed to list broken links as well, and Hidden for names that begin with a dot.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == kRemovedFolder) continue;
        // A link to a folder is removed as a link; going into it would delete files outside this
        // folder.
        if (entry.isDir() && !entry.isSymLink()) QDir(entry.filePath()).removeRecursively();
        else QFile::remove(entry.filePath());
    }
}

std::optional<QString> setAside(const QString& folder, const QString& name, const QByteArray& file, const QDate& day) {
    const QString dayFolder = folder + QLatin1Char('/') + kRemovedFolder + QLatin1Char('/') + day.toString(Qt::ISODate);
    if (!AppPaths::ensurePrivateFolder(dayFolder)) return QStringLiteral("could not make ") + dayFolder;
    QString path = dayFolder + QLatin1Char('/') + name + QStringLiteral(".json");
    // exists() follows links and is false for a broken one, hence the second test. With A.json and
    // A-2.json there, the loop stops at A-3.json.
    for (int copy = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++copy)
        path = dayFolder + QLatin1Char('/') + name + QStringLiteral("-%1.json").arg(copy);
    if (const std::optional<AtomicFile::Failure> failure = AtomicFile::write(path, file, AtomicFile::Access::ownerOnly))
        return failure->description();
    return std::nullopt;
}

void pruneRemoved(const QString& folder, const QDate& today) {
    const QDir removed(folder + QLatin1Char('/') + kRemovedFolder);
    for (const QFileInfo& entry : removed.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDate day = QDate::fromString(entry.fileName(), Qt::ISODate);
        // The name must parse as a date and format back to the same text, so a folder that
        // setAside would not have named is kept.
        if (!day.isValid() || entry.isSymLink() || entry.fileName() != day.toString(Qt::ISODate)) continue;
        // With 30 days kept, a folder of 1 January stays on 31 January (30 days) and goes on 1
        // February (31).
        if (day.daysTo(today) > kRemovedKeepDays) QDir(entry.filePath()).removeRecursively();
    }
}

}  // namespace SyncStateFiles
