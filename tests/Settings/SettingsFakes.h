/*
 * Gives the settings tests an environment in which nothing reaches the real desktop: each service
 * is a fake, and each action of the application is a callback that counts or records.
 * SettingsFakes owns these fakes and hands out pointers to them, so it must outlive every pane
 * built from its environment and must not be copied or moved meanwhile. Constructing it clears the
 * user defaults, so values a test wants stored come after it. The helpers below it choose from a
 * list as a user would and switch the interface language for one scope.
 */
#pragma once

#include "Settings/SettingsEnvironment.h"

#include "FakeClock.h"
#include "FakeDialogs.h"
#include "FakeGlobalShortcuts.h"
#include "FakePrompterControls.h"
#include "FakeProcessStarter.h"
#include "FakeScreenInfo.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/MemoryScriptStore.h"

#include <QComboBox>
#include <QSettings>

#include <memory>

#include <gtest/gtest.h>

// The eight hotkeys with their default combinations, as the application declares them.
inline const QList<std::pair<HotkeyListEntry, KeyCombination>>& testHotkeys() {
    // Built once on the first call and shared from then on. Each name also gives its label key, so
    // "startStop" becomes "hotkey.startStop" with Ctrl+Alt+Return.
    static const QList<std::pair<HotkeyListEntry, KeyCombination>> list = [] {
        const std::pair<const char*, Qt::Key> keys[] = {
            {"startStop", Qt::Key_Return}, {"pauseResume", Qt::Key_P},       {"speedUp", Qt::Key_Equal},
            {"speedDown", Qt::Key_Minus},  {"nextCue", Qt::Key_BracketRight}, {"previousCue", Qt::Key_BracketLeft},
            {"lineBack", Qt::Key_Up},      {"toggleMode", Qt::Key_F},
        };
        QList<std::pair<HotkeyListEntry, KeyCombination>> entries;
        for (const auto& [name, key] : keys)
            entries.append({HotkeyListEntry{QString::fromLatin1(name), QStringLiteral("hotkey.") + QString::fromLatin1(name)},
                            KeyCombination{key, Qt::ControlModifier | Qt::AltModifier}});
        return entries;
    }();
    return list;
}

// Everything a settings pane reaches, as fakes the test reads and sets. Each test starts with
// empty user defaults.
struct SettingsFakes {
    // Declared before the library, whose initializer uses it: members are initialized in the order
    // of their declaration.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    LibraryModel library{std::make_shared<MemoryScriptStore>(), clock};
    FakePrompterControls prompter;
    int applyStyleCalls = 0;
    FakeScreenInfo screens;
    FakeGlobalShortcuts shortcuts;
    FakeDialogs dialogs;
    FakeProcessStarter starter;
    int quits = 0;
    int meetingStarts = 0;
    int meetingStops = 0;
    int languageApplications = 0;
    QStringList desktopLanguages{QStringLiteral("he-IL")};
    QString runningLanguage = QStringLiteral("he");
    bool openAtLogin = true;
    QList<bool> openAtLoginWrites;

    SettingsFakes() {
        TestSupport::clearSettings();
        for (const auto& [entry, combination] : testHotkeys()) shortcuts.declare(entry.name, combination);
    }

    SettingsEnvironment environment() {
        SettingsEnvironment e;
        // Read from the defaults at each call, so a language stored after the pane was built is
        // seen. With nothing stored it is Hebrew.
        e.currentLanguage = [] { return QSettings().value(QStringLiteral("settings.language"), QStringLiteral("he")).toString(); };
        e.applyLanguage = [this] { ++languageApplications; };
        e.desktopLanguages = [this] { return desktopLanguages; };
        // Copied when the environment is made. A test must set it before that, whereas the desktop
        // languages above are looked up at each call.
        e.runningLanguage = runningLanguage;
        e.openAtLogin = [this] { return openAtLogin; };
        // Records the request and leaves `openAtLogin` as it is, so a pane that reads it back
        // finds the old state, as if the system had not followed.
        e.setOpenAtLogin = [this](bool on) { openAtLoginWrites.append(on); };
        e.processStarter = &starter;
        e.dialogs = &dialogs;
        e.programPath = QStringLiteral("/opt/cadenzo/Cadenzo");
        e.processID = 4242;
        e.quit = [this] { ++quits; };
        e.library = &library;
        e.startMeetingAwareness = [this] { ++meetingStarts; };
        e.stopMeetingAwareness = [this] { ++meetingStops; };
        e.now = [this] { return clock->wallNow(); };
        e.prompter = &prompter;
        e.applyStyle = [this] { ++applyStyleCalls; };
        e.screens = &screens;
        e.shortcuts = &shortcuts;
        for (const auto& hotkey : testHotkeys()) e.hotkeys.append(hotkey.first);
        return e;
    }
};

// Chooses the option whose data is `value`, as a click in the open list does.
inline void choose(QComboBox* picker, const QVariant& value) {
    const int index = picker->findData(value);
    // A failed assertion here leaves this function only, not the test that called it; the picker
    // then stays untouched.
    ASSERT_GE(index, 0) << value.toString().toStdString();
    // The index is set first so that a handler of activated already finds the new option current.
    // Qt does not emit activated for a change made in code, hence the explicit signal, which also
    // fires when the option was selected before.
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

// Runs a test body with the interface texts of `language`, back to Hebrew afterwards.
struct InterfaceLanguage {
    explicit InterfaceLanguage(const char* language) { Localization::setLanguage(QString::fromLatin1(language)); }
    // Runs on an early return from a failed assertion too. It sets Hebrew and not the language
    // found before, so nested use would not restore the outer one.
    ~InterfaceLanguage() { Localization::setLanguage(QStringLiteral("he")); }
};
