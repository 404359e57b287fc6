/*
 * Turns a pin into compact JSON bytes and back, and keeps those bytes under one settings key.
 * Saving goes through encode and loading through decode, and both give nothing rather than a
 * partial pin, so a damaged entry reads as no pin at all. The two directions must agree on the
 * field names and on the shift between Unix time and the reference date.
 */
#include "ScriptPin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>

namespace {

const QString kKey = QStringLiteral("meeting.pin");

// 2001-01-01T00:00:00Z in seconds since the Unix epoch: the reference date of stored dates.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

std::optional<double> referenceSeconds(const QDateTime& date) {
    if (!date.isValid()) return std::nullopt;
    // A start of 2001-01-01 00:00:01.500 UTC is 978307201500 ms since the Unix epoch and gives
    // 1.5; earlier dates come out negative.
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateUnixSeconds;
}

std::optional<QDateTime> dateFromReferenceSeconds(const QJsonValue& value) {
    // A missing key arrives here as an undefined value and fails this test just as a string does.
    if (!value.isDouble()) return std::nullopt;
    // Rounded because the sum in binary floating point can fall just short of a whole millisecond,
    // which the integer cast below would cut down to the one before.
    const double ms = std::round((value.toDouble() + kReferenceDateUnixSeconds) * 1000.0);
    // Keeps the conversion to an integer defined; far beyond any date a pin can have.
    if (!std::isfinite(ms) || std::fabs(ms) > 1.0e17) return std::nullopt;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QByteArray> encode(const ScriptPin& pin) {
    const auto start = referenceSeconds(pin.start);
    const auto end = referenceSeconds(pin.end);
    if (!start || !end) return std::nullopt;
    QJsonObject object;
    object.insert(QStringLiteral("scriptID"), pin.scriptID.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QStringLiteral("start"), *start);
    object.insert(QStringLiteral("end"), *end);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ScriptPin> decode(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue id = object.value(QStringLiteral("scriptID"));
    if (!id.isString()) return std::nullopt;
    const QString idText = id.toString();
    // Only the plain 36-character form, as written; QUuid would also take braces.
    if (idText.size() != 36) return std::nullopt;
    const QUuid scriptID = QUuid::fromString(idText);
    // Text that does not parse also gives the null UUID, so a null result is accepted only when
    // the text spells out that very UUID.
    if (scriptID.isNull() && idText != QStringLiteral("00000000-0000-0000-0000-000000000000")) return std::nullopt;

    const auto start = dateFromReferenceSeconds(object.value(QStringLiteral("start")));
    const auto end = dateFromReferenceSeconds(object.value(QStringLiteral("end")));
    if (!start || !end) return std::nullopt;
    return ScriptPin{scriptID, *start, *end};
}

}  // namespace

std::optional<ScriptPin> ScriptPin::load() {
    QSettings settings;
    const QVariant stored = settings.value(kKey);
    if (!stored.isValid()) return std::nullopt;
    return decode(stored.toByteArray());
}

void ScriptPin::save(const std::optional<ScriptPin>& pin) {
    QSettings settings;
    const auto data = pin ? encode(*pin) : std::nullopt;
    if (data) settings.setValue(kKey, *data);
    else settings.remove(kKey);
}
