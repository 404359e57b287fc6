#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// One change waiting to be sent: a save or a deletion of the named record.
struct PendingRecordZoneChange {
    enum class Kind { save, remove };
    Kind kind = Kind::save;
    QString name;
    friend bool operator==(const PendingRecordZoneChange&, const PendingRecordZoneChange&) = default;
};

// What the sync engine keeps between launches ("engine.json"): the account it belongs to, the
// change tag of every record as the engine last saw it on the server (what a fetch compares
// the server's listing with), the records sent from here that no listing or download has
// shown on the server yet, and the changes not yet sent, oldest first, at most one per record.
struct SyncEngineState {
    QString account;
    QMap<QString, QByteArray> knownTags;
    QSet<QString> unconfirmed;
    QList<PendingRecordZoneChange> pendingRecordZoneChanges;
    bool pendingZoneSave = false;

    // Compact JSON.
    QByteArray serialize() const;
    // None unless `bytes` is a state this build wrote.
    static std::optional<SyncEngineState> deserialize(const QByteArray& bytes);

    friend bool operator==(const SyncEngineState&, const SyncEngineState&) = default;
};
