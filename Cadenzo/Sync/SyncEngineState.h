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

// A save sent from here that the server has not yet been seen to hold: what tells its copy
// apart from the others the server may show under the record's name. Digests are
// SyncEngine::digestOf() of a record; empty where not known (a state of an earlier build).
struct SentSave {
    QByteArray digest;          // of the record as sent
    QList<QByteArray> tagsHad;  // tags of copies this computer had: the one the save replaced, the one its answer named
    // Of every copy this computer had since the server was last seen to hold one of its saves:
    // the copy the first save replaced, and each save sent after it while none was seen there.
    QList<QByteArray> digestsHad;
    QByteArray replaced;        // the tag the save replaced; empty for a new record (or a state of an earlier build)
    // The server holds the save under the tag it replaced, so no other computer can see it as a
    // change: it goes again once the server's clock has moved on.
    bool unmarked = false;

    // Adds a tag of a copy this computer had, once; an empty tag names no copy.
    void noteTagHad(const QByteArray& tag) {
        if (!tag.isEmpty() && !tagsHad.contains(tag)) tagsHad.append(tag);
    }
    // Adds the digest of a copy this computer had, once; an empty one, or that of the save
    // itself, names no other copy.
    void noteDigestHad(const QByteArray& had) {
        if (!had.isEmpty() && had != digest && !digestsHad.contains(had)) digestsHad.append(had);
    }

    friend bool operator==(const SentSave&, const SentSave&) = default;
};

// What the sync engine keeps between launches ("engine.json"): the account it belongs to, the
// change tag of every record as the engine last saw it on the server (what a fetch compares
// the server's listing with) and the digest of that copy, the records sent from here that no
// read-back or download has shown on the server yet, the changes not yet sent, oldest first,
// at most one per record, and whether the server was found not to mark changes with new tags.
struct SyncEngineState {
    QString account;
    QMap<QString, QByteArray> knownTags;
    QMap<QString, QByteArray> knownDigests;
    QMap<QString, SentSave> unconfirmed;
    QList<PendingRecordZoneChange> pendingRecordZoneChanges;
    bool pendingZoneSave = false;
    bool tagsUnmarked = false;

    // Compact JSON.
    QByteArray serialize() const;
    // None unless `bytes` is a state this build wrote.
    static std::optional<SyncEngineState> deserialize(const QByteArray& bytes);

    friend bool operator==(const SyncEngineState&, const SyncEngineState&) = default;
};
