/*
 * Turns the sync engine's state into compact JSON and back. Writing goes field by field: tags as
 * text, digests as base64, pending changes as an ordered array. Reading first settles the format
 * version and the type of each top-level value, then fills a fresh state map by map, and one entry
 * of the wrong shape refuses the whole input. Older layouts are still accepted: keys added later
 * may be absent, and digests made in another form are dropped while the tags stay. The two
 * directions must change together, since they share nothing but the key names and the two format
 * numbers.
 */
#include "SyncEngineState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// A state with any other number is refused outright, so raising this makes every state already on
// disk unreadable; a key that may be absent can be added without that.
constexpr int kVersion = 1;
// How the digests are made (SyncEngine::digestOf()): 2 takes dates to the second; the states of
// earlier builds, without it, hold digests that took their milliseconds in.
constexpr int kDigestForm = 2;

QString base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }
// A value that is not a string gives empty bytes here, not an error, so callers check the type
// first.
QByteArray fromBase64(const QJsonValue& value) { return QByteArray::fromBase64(value.toString().toLatin1()); }

}  // namespace

// Cannot fail: a field without a value is written as empty or left out, in a shape that
// deserialize() accepts.
QByteArray SyncEngineState::serialize() const {
    QJsonObject tags;
    for (auto it = knownTags.cbegin(); it != knownTags.cend(); ++it) tags.insert(it.key(), QString::fromUtf8(it.value()));
    QJsonObject digests;
    for (auto it = knownDigests.cbegin(); it != knownDigests.cend(); ++it) digests.insert(it.key(), base64(it.value()));
    QJsonObject sent;
    for (auto it = unconfirmed.cbegin(); it != unconfirmed.cend(); ++it) {
        // When no earlier copy was noted, value(-1) gives empty bytes, so digestHad is still
        // written as a string, which the reader insists on.
        QJsonArray had, digestsHad;
        for (const QByteArray& tag : it->tagsHad) had.append(QString::fromUtf8(tag));
        for (const QByteArray& digest : it->digestsHad) digestsHad.append(base64(digest));
        // "digestHad", the last of them, for the builds that knew one only.
        QJsonObject save{{QStringLiteral("digest"), base64(it->digest)},
                         {QStringLiteral("tagsHad"), had},
                         {QStringLiteral("digestHad"), base64(it->digestsHad.value(it->digestsHad.size() - 1))},
                         {QStringLiteral("digestsHad"), digestsHad}};
        // This and the next key are written only when set; reading an absent one gives the same
        // empty tag or false.
        if (!it->replaced.isEmpty()) save.insert(QStringLiteral("replaced"), QString::fromUtf8(it->replaced));
        if (it->unmarked) save.insert(QStringLiteral("unmarked"), true);
        sent.insert(it.key(), save);
    }
    QJsonArray pending;
    // Each change is an object with a single key, its kind: a save of A, then a deletion of B,
    // becomes [{"save":"A"},{"delete":"B"}]. The array keeps the sending order, which an object
    // keyed by name would lose.
    for (const PendingRecordZoneChange& change : pendingRecordZoneChanges)
        pending.append(QJsonObject{{change.kind == PendingRecordZoneChange::Kind::save ? QStringLiteral("save")
                                                                                        : QStringLiteral("delete"),
                                    change.name}});
    QJsonObject object{
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("digestForm"), kDigestForm},
        {QStringLiteral("account"), account},
        {QStringLiteral("knownTags"), tags},
        {QStringLiteral("knownDigests"), digests},
        {QStringLiteral("unconfirmed"), sent},
        {QStringLiteral("pending"), pending},
        {QStringLiteral("pendingZoneSave"), pendingZoneSave},
    };
    if (tagsUnmarked) object.insert(QStringLiteral("tagsUnmarked"), true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// All or nothing: the state built so far is discarded at the first bad entry, so the caller never
// gets part of one. Keys it does not know are ignored.
std::optional<SyncEngineState> SyncEngineState::deserialize(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    // An absent or non-numeric version reads as 0, so it is refused too.
    if (object.value(QStringLiteral("version")).toInt() != kVersion) return std::nullopt;
    const QJsonValue account = object.value(QStringLiteral("account"));
    const QJsonValue tags = object.value(QStringLiteral("knownTags"));
    const QJsonValue pending = object.value(QStringLiteral("pending"));
    const QJsonValue zone = object.value(QStringLiteral("pendingZoneSave"));
    // Absent in the states of earlier builds: nothing sent waits to be seen; a list of names in
    // those of later ones, which knew nothing more of each save.
    const QJsonValue unconfirmed = object.value(QStringLiteral("unconfirmed"));
    const QJsonValue digests = object.value(QStringLiteral("knownDigests"));
    const QJsonValue unmarked = object.value(QStringLiteral("tagsUnmarked"));
    if (!account.isString() || !tags.isObject() || !pending.isArray() || !zone.isBool()) return std::nullopt;
    if (!unmarked.isUndefined() && !unmarked.isBool()) return std::nullopt;
    if (!unconfirmed.isUndefined() && !unconfirmed.isArray() && !unconfirmed.isObject()) return std::nullopt;
    if (!digests.isUndefined() && !digests.isObject()) return std::nullopt;
    // Digests made as this build makes them; those of earlier builds are left out, so a copy is
    // known by its tag and a save goes by the conflict rule, as where none was kept.
    const bool digestsRead = object.value(QStringLiteral("digestForm")).toInt() == kDigestForm;

    SyncEngineState state;
    state.account = account.toString();
    state.pendingZoneSave = zone.toBool();
    state.tagsUnmarked = unmarked.toBool();
    const QJsonObject tagObject = tags.toObject();
    for (auto it = tagObject.begin(); it != tagObject.end(); ++it) {
        if (!it.value().isString()) return std::nullopt;
        state.knownTags.insert(it.key(), it.value().toString().toUtf8());
    }
    const QJsonObject digestObject = digests.toObject();
    for (auto it = digestObject.begin(); it != digestObject.end(); ++it) {
        // The type is checked even when the digests are being left out, so a malformed state is
        // refused whatever its digest form.
        if (!it.value().isString()) return std::nullopt;
        if (digestsRead) state.knownDigests.insert(it.key(), fromBase64(it.value()));
    }
    // toArray() of an object is empty, as is toObject() of an array, so at most one of this loop
    // and the next finds entries; with the key absent, neither does.
    for (const QJsonValue& name : unconfirmed.toArray()) {
        if (!name.isString()) return std::nullopt;
        state.unconfirmed.insert(name.toString(), {});
    }
    const QJsonObject sentObject = unconfirmed.toObject();
    for (auto it = sentObject.begin(); it != sentObject.end(); ++it) {
        const QJsonObject fields = it.value().toObject();
        const QJsonValue digest = fields.value(QStringLiteral("digest"));
        const QJsonValue had = fields.value(QStringLiteral("tagsHad"));
        const QJsonValue digestHad = fields.value(QStringLiteral("digestHad"));
        // Absent in the states of earlier builds.
        const QJsonValue replaced = fields.value(QStringLiteral("replaced"));
        const QJsonValue saveUnmarked = fields.value(QStringLiteral("unmarked"));
        const QJsonValue digestsHad = fields.value(QStringLiteral("digestsHad"));
        if (!it.value().isObject() || !digest.isString() || !had.isArray() || !digestHad.isString()) return std::nullopt;
        if ((!replaced.isUndefined() && !replaced.isString()) || (!saveUnmarked.isUndefined() && !saveUnmarked.isBool()) ||
            (!digestsHad.isUndefined() && !digestsHad.isArray()))
            return std::nullopt;
        // The digest has to be in place before the loop over digestsHad, because noteDigestHad()
        // compares each entry with it.
        SentSave save{digestsRead ? fromBase64(digest) : QByteArray(), {}, {}, replaced.toString().toUtf8(), saveUnmarked.toBool()};
        for (const QJsonValue& tag : had.toArray()) {
            if (!tag.isString()) return std::nullopt;
            save.tagsHad.append(tag.toString().toUtf8());
        }
        // Without the list, the single digestHad stands in as a list of one. noteDigestHad() skips
        // empty entries, repeats and the save's own digest: with digest D, the entries A, D, A
        // leave only A.
        for (const QJsonValue& one : digestsHad.isArray() ? digestsHad.toArray() : QJsonArray{digestHad}) {
            if (!one.isString()) return std::nullopt;
            if (digestsRead) save.noteDigestHad(fromBase64(one));
        }
        state.unconfirmed.insert(it.key(), save);
    }
    for (const QJsonValue& entry : pending.toArray()) {
        const QJsonObject change = entry.toObject();
        // An entry that is no object becomes an empty one and is refused here as well; past this
        // check begin() points at a real key.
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
