#pragma once

#include <QString>

// What slide following does, as the user chose it under "deck.mode".
enum class DeckMode {
    automatic,     // "automatic": the deck's notes, unless the prompter's text has slide markers
    deckNotes,     // "deckNotes": always the deck's notes
    linkedScript,  // "linkedScript": never notes, only moves within the text shown
    off,           // "off": no following at all
};

namespace DeckModes {

inline constexpr char kSettingsKey[] = "deck.mode";

// The stored value; a missing or unknown one is automatic.
DeckMode fromRawValue(const QString& raw);
QString rawValue(DeckMode mode);
// The mode stored now, read afresh at every call.
DeckMode stored();

}  // namespace DeckModes
