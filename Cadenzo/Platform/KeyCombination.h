#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>

// One key with its modifiers, as a global shortcut is pressed: Qt's key code and modifier
// flags, so the same physical keys on every layout Qt knows.
struct KeyCombination {
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers;

    // "Ctrl+Alt+Return", as menus and tooltips show it (always left to right).
    QString displayText() const;
    // The stored form ("Ctrl+Alt+Return", Qt's portable text); fromStorage() reads it back
    // and gives none for an empty or unreadable text.
    QString storageText() const;
    static std::optional<KeyCombination> fromStorage(const QString& text);

    bool operator==(const KeyCombination& other) const = default;
};
