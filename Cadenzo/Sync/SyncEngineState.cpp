#include "SyncEngineState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

constexpr int kVersion = 1;

}  // namespace

QByteArray SyncEngineState::serialize() const {
    QJsonObject tags;
    for (auto it = knownTags.cbegin(); it != knownTags.cend(); ++it) tags.insert(it.key(), QString::fromUtf8(it.value()));
    QStringList sent(unconfirmed.cbegin(), unconfirmed.cend());
    sent.sort();
    QJsonArray pending;
    for (const PendingRecordZoneChange& change : pendingRecordZoneChanges)
        pending.append(QJsonObject{{change.kind == PendingRecordZoneChange::Kind::save ? QStringLiteral("save")
                                                                                        : QStringLiteral("delete"),
                                    change.name}});
    const QJsonObject object{
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("account"), account},
        {QStringLiteral("knownTags"), tags},
        {QStringLiteral("unconfirmed"), QJsonArray::fromStringList(sent)},
        {QStringLiteral("pending"), pending},
        {QStringLiteral("pendingZoneSave"), pendingZoneSave},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SyncEngineState> SyncEngineState::deserialize(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("version")).toInt() != kVersion) return std::nullopt;
    const QJsonValue account = object.value(QStringLiteral("account"));
    const QJsonValue tags = object.value(QStringLiteral("knownTags"));
    const QJsonValue pending = object.value(QStringLiteral("pending"));
    const QJsonValue zone = object.value(QStringLiteral("pendingZoneSave"));
    // Absent in the states of earlier builds: nothing sent waits to be seen.
    const QJsonValue unconfirmed = object.value(QStringLiteral("unconfirmed"));
    if (!account.isString() || !tags.isObject() || !pending.isArray() || !zone.isBool()) return std::nullopt;
    if (!unconfirmed.isUndefined() && !unconfirmed.isArray()) return std::nullopt;

    SyncEngineState state;
    state.account = account.toString();
    state.pendingZoneSave = zone.toBool();
    const QJsonObject tagObject = tags.toObject();
    for (auto it = tagObject.begin(); it != tagObject.end(); ++it) {
        if (!it.value().isString()) return std::nullopt;
        state.knownTags.insert(it.key(), it.value().toString().toUtf8());
    }
    for (const QJsonValue& name : unconfirmed.toArray()) {
        if (!name.isString()) return std::nullopt;
        state.unconfirmed.insert(name.toString());
    }
    for (const QJsonValue& entry : pending.toArray()) {
        const QJsonObject change = entry.toObject();
        if (change.size() != 1) return std::nullopt;
        const QString kind = change.begin().key();
        const QJsonValue name = change.begin().value();
        if (!name.isString() || (kind != QLatin1String("save") && kind != QLatin1String("delete"))) return std::nullopt;
        state.pendingRecordZoneChanges.append(
            {kind == QLatin1String("save") ? PendingRecordZoneChange::Kind::save : PendingRecordZoneChange::Kind::remove,
             name.toString()});
    }
    return state;
}
