/*
 * Arranges the main window: the sidebar, and beside it either a detail view of the selected script
 * or the empty view, above a backdrop and at times beneath an opening. Signals of the library
 * drive showSelection(), which swaps the view beside the sidebar. The window works with the
 * library alone until attachApp() adds the menus, the control bar and the application's own way to
 * select and import. The constructor has already made the first view by then, so attachApp()
 * equips that one itself and leaves prepareDetail for those that follow.
 */
#include "MainView.h"

#include "AppModel.h"
#include "CommandRouter.h"
#include "EmptyLibraryView.h"
#include "LibraryCommands.h"
#include "LibrarySidebar.h"
#include "PrompterCommands.h"
#include "ScriptDetailView.h"
#include "ScriptSegments.h"
#include "ScriptTextEditor.h"
#include "StandardCommands.h"
#include "StudioWindows.h"

#include "InterfaceKit/FlutedBackdrop.h"
#include "Onboarding/MacOpeningView.h"
#include "Platform/AnimatedImage.h"
#include "Platform/MotionPreferences.h"
#include "Platform/PowerState.h"
#include "Platform/RunningUnderTests.h"
#include "Prompter/IconButton.h"
#include "Prompter/PrompterControlBar.h"
#include "Prompter/PrompterController.h"
#include "Prompter/PrompterControllerControls.h"
#include "Scripts/LibraryModel.h"

#include <QHBoxLayout>
#include <QMenuBar>
#include <QResizeEvent>
#include <QSettings>

#include <algorithm>
#include <cmath>

MainView::MainView(LibraryModel& library, Dialogs& dialogs, PowerState& power, std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_library(library), m_power(power) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    m_backdrop = new FlutedBackdrop(flute(m_power.lowPowerMode()), this);
    m_backdrop->lower();

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(16, 38, 16, 16);
    m_layout->setSpacing(16);
    m_sidebar = new LibrarySidebar(library, dialogs, clock, this);
    m_sidebar->setFixedWidth(sidebarWidth(kMinimumWidth));
    m_layout->addWidget(m_sidebar);
    connect(m_sidebar, &LibrarySidebar::scriptOpened, this, [this] {
        // With the empty view showing there is no editor to focus.
        if (m_detail) m_detail->editor()->setFocus(Qt::OtherFocusReason);
    });

    connect(&m_library, &LibraryModel::selectionChanged, this, &MainView::showSelection);
    // A change to the scripts can take away the selected one. Changes that keep the same script
    // selected end early in showSelection(), so the editor is not rebuilt.
    connect(&m_library, &LibraryModel::scriptsChanged, this, &MainView::showSelection);
    if (wantsOpening()) {
        OpeningServices services{clock, makeSystemAnimatedImage(clock), makeSystemMotionPreferences(), m_power.lowPowerMode()};
        // The opening may call this function from its own code, so its deletion waits for the
        // event loop.
        m_opening = new MacOpeningView([this] { m_opening->deleteLater(); }, std::move(services), this);
    }
    showSelection();
}

bool MainView::wantsOpening() {
    if (hasShownOpening) return false;
    if (!isRunningUnderTests()) return true;
    // Under tests the opening appears only if this setting holds a value that can be read as text.
    const QVariant capture = QSettings().value(QStringLiteral("CZOpeningCapture"));
    return capture.isValid() && capture.canConvert<QString>();
}

void MainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Noted on showing, not on construction, so a window that is built but never shown does not
    // use up the opening.
    hasShownOpening = true;
}

int MainView::sidebarWidth(double contentWidth) {
    // 27 percent of the width, held between 232 and 300: a width of 1000 gives 270, 800 gives 232
    // instead of 216, and 1200 gives 300 instead of 324.
    return int(std::lround(std::min(std::max(0.27 * contentWidth, 232.0), 300.0)));
}

Tokens::Flute MainView::flute(bool lowPowerMode) {
    return lowPowerMode ? Tokens::Flute{16, 0.45, 0.18, 0.12} : Tokens::Flute{13, 0.55, 0.22, 0.16};
}

void MainView::attachApp(AppModel& app, const GlobalShortcuts* shortcuts) {
    // A second call does nothing, so menus and connections are not doubled.
    if (m_menuBar) return;
    m_menuBar = new QMenuBar(this);
    m_layout->setMenuBar(m_menuBar);
    // The menu bar is a newer child and would otherwise lie above the opening.
    if (m_opening) m_opening->raise();
    m_libraryCommands = new LibraryCommands(app, *m_menuBar);
    m_prompterCommands = new PrompterCommands(app, shortcuts, *m_menuBar);
    m_standardCommands = new StandardCommands(*m_libraryCommands, *m_menuBar);

    AppModel* model = &app;
    // From here on the sidebar selects and imports through the application and no longer directly
    // through the library.
    m_sidebar->selectScript = [model](const QUuid& id) { model->selectScript(id); };
    m_sidebar->importFiles = [model](const QStringList& paths) { model->importFiles(paths); };
    connect(&app, &AppModel::searchFocusRequestChanged, m_sidebar, &LibrarySidebar::focusSearch);

    // Has to exist before prepareDetail runs, because makeControlBar() hands it to every bar.
    m_prompterControls = new PrompterControllerControls(app.prompter(), this);
    // Keeps plain pointers to the application and the shortcuts, so both must outlive the views
    // this window makes.
    prepareDetail = [this, model, shortcuts](ScriptDetailView& detail) {
        detail.setControlBar(makeControlBar(*model, shortcuts, detail));
    };
    if (m_detail) prepareDetail(*m_detail);
}

PrompterControlBar* MainView::makeControlBar(AppModel& app, const GlobalShortcuts* shortcuts, ScriptDetailView& detail) {
    PrompterControlBar::Sources sources;
    sources.prompter = m_prompterControls;
    sources.commands = &app.commands();
    sources.phones = &app.remote();
    AppModel* model = &app;
    sources.openStudio = [model](const QUuid& id) { model->studios().open(id); };
    sources.shortcuts = shortcuts;
    LibraryModel* library = &app.library();
    sources.librarySelection = [library] { return library->selection(); };
    // The bar is a child of the detail view and goes with it, which keeps the references to
    // `detail` in the functions below valid for as long as the bar can call them.
    auto* bar = new PrompterControlBar(sources, &detail);
    const QUuid scriptID = detail.scriptID();
    bar->setOnSegments([model, scriptID, &detail] {
        ScriptSegments::open(*model, scriptID, detail.window(), model->studios().projectStore());
    });

    bar->setEmpty(detail.isEmpty());
    // With the bar as context, the connection ends when the bar is deleted, although the library
    // lives on.
    connect(library, &LibraryModel::scriptsChanged, bar, [bar, &detail] { bar->setEmpty(detail.isEmpty()); });
    // The starting value is set before the two are connected, so it does not echo back; after
    // that, each side follows the other.
    bar->setShowAliases(detail.showAliases());
    connect(bar, &PrompterControlBar::showAliasesChanged, &detail, &ScriptDetailView::setShowAliases);
    connect(&detail, &ScriptDetailView::showAliasesChanged, bar, &PrompterControlBar::setShowAliases);
    return bar;
}

ScriptDetailView* MainView::detailView() const { return m_detail; }
EmptyLibraryView* MainView::emptyView() const { return m_empty; }

void MainView::showSelection() {
    const std::optional<Script> selected = m_library.selectedScript();
    const std::optional<QUuid> id = selected ? std::optional<QUuid>(selected->id) : std::nullopt;
    // On the first call no id has been shown yet, which looks the same as no selection. Without
    // m_shownOnce an empty library would never get its empty view.
    if (m_shownOnce && id == m_shownID) return;
    m_shownOnce = true;
    m_shownID = id;
    // A new selection gets a fresh detail view with fresh view state.
    QWidget* old = m_detail ? static_cast<QWidget*>(m_detail.data()) : static_cast<QWidget*>(m_empty.data());
    QWidget* next = nullptr;
    if (id) {
        // Going through the list with the keyboard leaves the keyboard in the list.
        auto* detail = new ScriptDetailView(m_library, *id, this, !m_sidebar->keepsKeyboard());
        if (prepareDetail) prepareDetail(*detail);
        m_detail = detail;
        m_empty = nullptr;
        next = detail;
    } else {
        m_empty = new EmptyLibraryView(this);
        m_detail = nullptr;
        next = m_empty;
    }
    if (old) {
        // The layout hands back the item that held the old view; it is the caller's to delete.
        delete m_layout->replaceWidget(old, next);
        // The old view stays a child of this window until the event loop deletes it, so it is
        // hidden now. Deleting it at once could pull it away while one of its own calls is still
        // running.
        old->hide();
        old->deleteLater();
    } else {
        m_layout->addWidget(next, 1);
    }
    // Set for both branches, as replaceWidget() takes no stretch; the view gets all the width the
    // sidebar leaves.
    m_layout->setStretchFactor(next, 1);
    next->show();
    // The opening stays above everything the window holds.
    if (m_opening) m_opening->raise();
}

void MainView::resizeEvent(QResizeEvent* event) {
    // The backdrop and the opening are not in the layout, so they are sized by hand to cover the
    // whole window.
    m_backdrop->setGeometry(rect());
    if (m_opening) m_opening->setGeometry(rect());
    m_sidebar->setFixedWidth(sidebarWidth(event->size().width()));
    QWidget::resizeEvent(event);
}

void MainView::paintEvent(QPaintEvent*) {
    // Low power is read each time the window is drawn.
    m_backdrop->setFlute(flute(m_power.lowPowerMode()));
}
