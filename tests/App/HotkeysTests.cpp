/*
 * Pins the hotkey list's names, order and title keys, then declares the hotkeys to a fake shortcut
 * service and reads each one's default key text back by name.
 */
#include "App/Hotkeys.h"

#include "FakeGlobalShortcuts.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(Hotkeys, eightNamesInOrderWithCtrlAltDefaults) {
    TestSupport::clearSettings();
    QStringList names;
    for (const auto& entry : Hotkeys::hotkeyList()) {
        names.append(entry.name);
        EXPECT_EQ(entry.titleKey, QStringLiteral("hotkey.") + entry.name);
    }
    EXPECT_EQ(names, (QStringList{"startStop", "pauseResume", "speedUp", "speedDown", "nextCue", "previousCue", "lineBack", "toggleMode"}));

    FakeGlobalShortcuts shortcuts;
    Hotkeys::declareHotkeys(shortcuts);
    const QStringList expected = {"Ctrl+Alt+Return", "Ctrl+Alt+P", "Ctrl+Alt+=", "Ctrl+Alt+-",
                                  "Ctrl+Alt+]", "Ctrl+Alt+[", "Ctrl+Alt+Up", "Ctrl+Alt+F"};
    // The lists pair by position, so both must change together: index 2 matches speedUp with
    // Ctrl+Alt+=.
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(shortcuts.displayText(names[i]), expected[i]) << names[i].toStdString();
}
