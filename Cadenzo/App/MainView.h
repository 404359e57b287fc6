#pragma once

#include "InterfaceKit/Tokens.h"
#include "Onboarding/MacOpeningView.h"
#include "Platform/Clock.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
class Dialogs;
class EmptyLibraryView;
class FlutedBackdrop;
class GlobalShortcuts;
class LibraryCommands;
class LibraryModel;
class LibrarySidebar;
class PowerState;
class PrompterCommands;
class PrompterControlBar;
class PrompterControls;
class QHBoxLayout;
class QMenuBar;
class ScriptDetailView;
class StandardCommands;

// The content of the library window: the fluted backdrop, the sidebar at a width that follows
// the window, and the selected script's detail view (or the empty placeholder).
class MainView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 820;
    static constexpr int kMinimumHeight = 520;

    MainView(LibraryModel& library, Dialogs& dialogs, PowerState& power, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);

    // 0.27 of the content width, at least 232 and at most 300 points.
    static int sidebarWidth(double contentWidth);
    // The backdrop's glass: wider, weaker ribs while the system saves power.
    static Tokens::Flute flute(bool lowPowerMode);

    // Set once a library window has been on screen in this process; the opening plays only
    // before that.
    static inline bool hasShownOpening = false;
    // Whether a new window opens with the opening: only before any window has been shown, and
    // under tests only when the setting "CZOpeningCapture" holds a text.
    static bool wantsOpening();
    // The opening over the window while it plays; none after it (or when it did not play).
    MacOpeningView* opening() const { return m_opening; }

    // Called with every new detail view, so the application can give it its control bar.
    std::function<void(ScriptDetailView&)> prepareDetail;

    // Joins the window to the application, once: the menu bar with the library, prompter and
    // standard (Quit, editing, About) commands; row clicks, dropped files and search-focus requests through the app model; and
    // the prompter's control bar under every script's detail view. `shortcuts` (optional) gives
    // the menus and the bar's tooltips the current hotkey combinations.
    void attachApp(AppModel& app, const GlobalShortcuts* shortcuts);

    LibrarySidebar* sidebar() const { return m_sidebar; }
    FlutedBackdrop* backdrop() const { return m_backdrop; }
    // Present once the window is joined to the application.
    QMenuBar* menuBar() const { return m_menuBar; }
    LibraryCommands* libraryCommands() const { return m_libraryCommands; }
    PrompterCommands* prompterCommands() const { return m_prompterCommands; }
    StandardCommands* standardCommands() const { return m_standardCommands; }
    // The detail shown now: a script's detail view, or none while the placeholder shows.
    ScriptDetailView* detailView() const;
    EmptyLibraryView* emptyView() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showSelection();
    PrompterControlBar* makeControlBar(AppModel& app, const GlobalShortcuts* shortcuts, ScriptDetailView& detail);

    LibraryModel& m_library;
    PowerState& m_power;
    FlutedBackdrop* m_backdrop = nullptr;
    LibrarySidebar* m_sidebar = nullptr;
    QHBoxLayout* m_layout = nullptr;
    QMenuBar* m_menuBar = nullptr;
    LibraryCommands* m_libraryCommands = nullptr;
    PrompterCommands* m_prompterCommands = nullptr;
    StandardCommands* m_standardCommands = nullptr;
    PrompterControls* m_prompterControls = nullptr;
    QPointer<ScriptDetailView> m_detail;
    QPointer<EmptyLibraryView> m_empty;
    QPointer<MacOpeningView> m_opening;
    std::optional<QUuid> m_shownID;
    bool m_shownOnce = false;
};
