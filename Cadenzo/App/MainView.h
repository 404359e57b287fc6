#pragma once

#include "InterfaceKit/Tokens.h"
#include "Platform/Clock.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Dialogs;
class EmptyLibraryView;
class FlutedBackdrop;
class LibraryModel;
class LibrarySidebar;
class PowerState;
class QHBoxLayout;
class ScriptDetailView;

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

    // Called with every new detail view, so the application can give it its control bar.
    std::function<void(ScriptDetailView&)> prepareDetail;

    LibrarySidebar* sidebar() const { return m_sidebar; }
    FlutedBackdrop* backdrop() const { return m_backdrop; }
    // The detail shown now: a script's detail view, or none while the placeholder shows.
    ScriptDetailView* detailView() const;
    EmptyLibraryView* emptyView() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelection();

    LibraryModel& m_library;
    PowerState& m_power;
    FlutedBackdrop* m_backdrop = nullptr;
    LibrarySidebar* m_sidebar = nullptr;
    QHBoxLayout* m_layout = nullptr;
    QPointer<ScriptDetailView> m_detail;
    QPointer<EmptyLibraryView> m_empty;
    std::optional<QUuid> m_shownID;
    bool m_shownOnce = false;
};
