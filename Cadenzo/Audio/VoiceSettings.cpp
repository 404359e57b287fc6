#include "VoiceSettings.h"

#include <QSettings>

#include <cmath>

namespace {

// The settings file keeps every value as text, so a "number" is a text that reads as one.
std::optional<double> number(const QVariant& value) {
    if (!value.isValid()) return std::nullopt;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

// The store's conversions: anything that does not read as a number or a truth word is 0 or false.
double doubleOr(const QSettings& store, const QString& key, double fallback) {
    if (!store.contains(key)) return fallback;
    return number(store.value(key)).value_or(0.0);
}

int intOr(const QSettings& store, const QString& key, int fallback) {
    if (!store.contains(key)) return fallback;
    const double d = number(store.value(key)).value_or(0.0);
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(d);
}

bool boolOr(const QSettings& store, const QString& key, bool fallback) {
    if (!store.contains(key)) return fallback;
    const QVariant value = store.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes")) return true;
    return number(value).value_or(0.0) != 0.0;
}

}  // namespace

VoiceSettings VoiceSettings::load() {
    const QSettings store;
    VoiceSettings s;
    const QString uid = store.value(QStringLiteral("voice.deviceUID")).toString();
    if (!uid.isEmpty()) s.deviceUID = uid;
    s.margin = doubleOr(store, QStringLiteral("voice.margin"), 9.0);
    s.calibratedFloorDB = number(store.value(QStringLiteral("voice.calibratedFloorDB")));
    s.calibratedSpeechDB = number(store.value(QStringLiteral("voice.calibratedSpeechDB")));
    s.followVoice = boolOr(store, QStringLiteral("voice.scrollMode"), true);
    s.adaptiveSpeed = boolOr(store, QStringLiteral("voice.adaptiveSpeed"), true);
    s.silenceHintSeconds = intOr(store, QStringLiteral("voice.silenceHintSeconds"), 6);
    s.trackWords = boolOr(store, QStringLiteral("voice.trackWords"), true);
    // Any text other than the raw value of a choice, the empty one included, is automatic.
    s.trackingEngine = TrackingEngineChoice::fromRawValue(store.value(QStringLiteral("voice.trackingEngine")).toString());
    return s;
}
