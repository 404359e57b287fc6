/*
 * Converts the slide following mode to and from its settings text, and reads the stored one from
 * QSettings at each call, so a changed setting counts from the next question on.
 */
#include "DeckMode.h"

#include <QSettings>

namespace DeckModes {

DeckMode fromRawValue(const QString& raw) {
    if (raw == QLatin1String("deckNotes")) return DeckMode::deckNotes;
    if (raw == QLatin1String("linkedScript")) return DeckMode::linkedScript;
    if (raw == QLatin1String("off")) return DeckMode::off;
    // The comparison is case-sensitive, so "Off" ends up here just like an empty text.
    return DeckMode::automatic;
}

QString rawValue(DeckMode mode) {
    switch (mode) {
    case DeckMode::automatic: return QStringLiteral("automatic");
    case DeckMode::deckNotes: return QStringLiteral("deckNotes");
    case DeckMode::linkedScript: return QStringLiteral("linkedScript");
    case DeckMode::off: return QStringLiteral("off");
    }
    return QStringLiteral("automatic");
}

DeckMode stored() {
    return fromRawValue(QSettings().value(QLatin1String(kSettingsKey)).toString());
}

}  // namespace DeckModes
