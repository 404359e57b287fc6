#pragma once

#include "Platform/GlobalShortcuts.h"

#include <QList>
#include <QString>

class AppModel;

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

// Declares the eight names and installs their key-up actions on the app model's prompter:
// start/stop and pause/resume open a hidden prompter and start it (the latter as the phone
// remote's play/pause does); speed, cue and line keys act on the engine whether or not the
// prompter is shown; the mode key switches between the notch and the floating panel. The
// actions hold the app model without owning it; it must outlive `shortcuts`' use of them.
void registerHotkeys(GlobalShortcuts& shortcuts, AppModel& app);

}  // namespace Hotkeys
