#pragma once

#include "Platform/GlobalShortcuts.h"

#include <QList>
#include <QString>

// The eight global hotkeys: their names (the identity under which a recorded combination is
// kept), title keys and default combinations, all Ctrl+Alt with a key.
namespace Hotkeys {

struct Entry {
    QString name;      // "startStop" …
    QString titleKey;  // "hotkey.startStop" …
};

// In the order of the settings list and of registration.
const QList<Entry>& hotkeyList();

// Ctrl+Alt+Return, Ctrl+Alt+P, Ctrl+Alt+=, Ctrl+Alt+-, Ctrl+Alt+], Ctrl+Alt+[, Ctrl+Alt+Up,
// Ctrl+Alt+F.
KeyCombination defaultCombination(const QString& name);

// Declares the eight names with their defaults.
void declareHotkeys(GlobalShortcuts& shortcuts);

}  // namespace Hotkeys
