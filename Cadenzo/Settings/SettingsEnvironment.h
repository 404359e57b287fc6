#pragma once

#include "Platform/CaptureExclusion.h"
#include "Platform/Clock.h"
#include "Platform/Dialogs.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/ProcessStarter.h"
#include "Platform/ScreenGrab.h"
#include "Platform/ScreenInfo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class DeckSync;
class LibraryModel;
class PrompterControls;
class QWidget;
class RemoteServer;
class SpeechModels;
class VoiceInput;
class WordTracker;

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
    // False for a copy run from its build folder, which only keeps the wish for an installed copy.
    bool openAtLoginApplies = true;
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

    // --- voice pane and its tracking-engine section ---
    VoiceInput* voice = nullptr;       // the shared microphone capture
    SpeechModels* models = nullptr;    // the downloadable speech models
    WordTracker* tracker = nullptr;    // the prompter's word tracker
    // The time the meter's redraws, the calibration and the pairing countdown go by.
    std::shared_ptr<Clock> clock;

    // --- deck pane ---
    DeckSync* deck = nullptr;
    // The relay program the browsers are pointed at; none: the one installed with Cadenzo.
    std::function<QString()> relayProgram;

    // --- remote pane ---
    // The phone remote's server, made on first use and kept by the application.
    std::function<RemoteServer*()> remote;

    // --- privacy pane ---
    CaptureExclusion* captureExclusion = nullptr;
    ScreenGrab* screenGrab = nullptr;
    // The product site's page `path` in `language` ("en", "he", "system" …).
    std::function<QUrl(const QString& path, const QString& language)> siteURL;
    // The credits of what Cadenzo ships.
    std::function<QWidget*(QWidget* parent)> makeCredits;
    // Opens an address in the user's browser.
    std::function<void(const QUrl&)> openURL;
};
