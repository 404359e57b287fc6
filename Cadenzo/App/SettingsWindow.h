#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsView.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppModel;
class PrompterControls;
class SpeechModels;
class QAction;
class QMenu;

// The application's settings window: one at a time, made when first asked for and again after
// it was closed (it opens on the tab chosen last). Its panes reach the application through the
// environment filled in here from the app model, the hotkeys and the dialogs.
class SettingsWindow final : public QObject {
    Q_OBJECT

public:
    // The window's panes reach `app`, `shortcuts` (may be none: the hotkey pane is then empty)
    // and `dialogs`, which must outlive this object.
    SettingsWindow(AppModel& app, GlobalShortcuts* shortcuts, Dialogs& dialogs, QObject* parent = nullptr);
    ~SettingsWindow() override;

    // The tabs of the window in this build; a new pane is one more line here.
    static QList<SettingsTab> tabs(const SettingsEnvironment& environment);

    // What the panes reach; tests change parts of it before the window is first made.
    SettingsEnvironment& environment() { return m_environment; }

    // Shows the window (made anew when there is none) and brings it to the front.
    void show();
    // The window's content; none while no window is open.
    SettingsView* view() const { return m_view; }

    // Adds "Settings…" with Ctrl+, to `menu`, set apart by separators; it shows this window.
    // With `before` (the File menu's Quit) the item goes in above it, so Quit stays last;
    // otherwise at the end.
    QAction* addMenuItem(QMenu& menu, QAction* before = nullptr);

private:
    std::unique_ptr<ProcessStarter> m_processStarter;
    std::unique_ptr<ScreenInfo> m_screens;
    std::unique_ptr<ScreenGrab> m_screenGrab;
    std::unique_ptr<SpeechModels> m_models;
    PrompterControls* m_prompterControls;  // a child of this object
    SettingsEnvironment m_environment;
    QPointer<SettingsView> m_view;
};
