#pragma once

#include "Platform/Dialogs.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/ProcessStarter.h"
#include "Platform/ScreenInfo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class LibraryModel;
class PrompterControls;
class QWidget;

// One global hotkey as the settings list it: the name its combination is kept under and the
// key of its title.
struct HotkeyListEntry {
    QString name;      // "startStop" …
    QString titleKey;  // "hotkey.startStop" …
};

// What the settings panes reach of the running application. The application fills it in once,
// from its long-lived objects, before the settings window is made (tests hand in fakes); every
// object named here outlives the window. Panes own none of it: they edit the user defaults and
// call only the operations listed here.
struct SettingsEnvironment {
    // --- general pane ---
    // The stored language choice, resolved as start-up resolves it ("system", "he", "en" or a
    // stored unknown text).
    std::function<QString()> currentLanguage;
    // Turns the stored choice into the language list start-up reads; called after every pick.
    std::function<void()> applyLanguage;
    // The desktop's preferred languages, most wanted first.
    std::function<QStringList()> desktopLanguages;
    // The language the running interface was loaded in, "he" or "en".
    QString runningLanguage;
    // The open-at-login wish, and its setter (stores it and registers or unregisters).
    std::function<bool()> openAtLogin;
    std::function<void(bool)> setOpenAtLogin;
    // The relaunch: starts the new copy, tells the user when that fails, and ends this one.
    ProcessStarter* processStarter = nullptr;
    Dialogs* dialogs = nullptr;
    QString programPath;         // the program the new copy runs
    qint64 processID = 0;        // this copy, which the new one waits for
    std::function<void()> quit;  // ends this copy through the normal shutdown
    // Opens the onboarding window again; none until the application has one (no button then).
    std::function<void()> showOnboarding;
    // Makes the sync section of the general pane; none until the application syncs.
    std::function<QWidget*(QWidget* parent)> makeSyncSection;

    // --- meeting section ---
    LibraryModel* library = nullptr;
    // Start and stop watching the cameras.
    std::function<void()> startMeetingAwareness;
    std::function<void()> stopMeetingAwareness;
    std::function<QDateTime()> now;  // the date and time now

    // --- prompter pane ---
    PrompterControls* prompter = nullptr;  // its notch or floating mode and the switch between them
    // Re-reads size, lines, screen and width into a visible prompter.
    std::function<void()> applyStyle;
    const ScreenInfo* screens = nullptr;

    // --- hotkey pane ---
    GlobalShortcuts* shortcuts = nullptr;
    QList<HotkeyListEntry> hotkeys;  // in the order listed
};
