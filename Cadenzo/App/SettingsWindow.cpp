/*
 * Fills a table of functions and pointers through which the settings panes reach the application,
 * and shows the window built from it. The constructor fills the table once, and show() hands it to
 * tabs() whenever a view has to be made. Some entries are raw pointers to helpers this object
 * owns, so the view may not outlive it. The menu item from addMenuItem() leads to the same show().
 */
#include "SettingsWindow.h"

#include "AppModel.h"
#include "CreditsList.h"
#include "Hotkeys.h"
#include "Legal.h"
#include "LoginItem.h"

#include "Platform/Localization.h"
#include "Prompter/PrompterControllerControls.h"
#include "Settings/DeckSettingsPane.h"
#include "Settings/GeneralSettings.h"
#include "Settings/HotkeySettings.h"
#include "Settings/PrivacySettings.h"
#include "Settings/PrompterSettingsPane.h"
#include "Sync/CloudSyncSection.h"
#include "Settings/RemoteSettingsPane.h"
#include "Settings/SpeechModels.h"
#include "Settings/VoiceSettingsPane.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QMenu>

SettingsWindow::SettingsWindow(AppModel& app, GlobalShortcuts* shortcuts, Dialogs& dialogs, QObject* parent)
    : QObject(parent),
      m_processStarter(makeSystemProcessStarter()),
      m_screens(makeSystemScreenInfo()),
      m_screenGrab(makeSystemScreenGrab()),
      m_models(speechModelsOf(app.models())),
      m_prompterControls(new PrompterControllerControls(app.prompter(), this)) {
    SettingsEnvironment& e = m_environment;
    // The lambdas below copy this pointer, as they run after the constructor has returned.
    AppModel* model = &app;

    e.currentLanguage = [] { return Legal::currentLanguage(); };
    e.applyLanguage = [] { Legal::applyLanguage(); };
    e.desktopLanguages = [] { return QLocale::system().uiLanguages(); };
    // Read once here, while currentLanguage asks again at each call, so the two may come apart
    // later.
    e.runningLanguage = Localization::language();
    e.openAtLogin = [] { return LoginItem::isEnabled(); };
    e.setOpenAtLogin = [](bool on) { LoginItem::setEnabled(on, [](const QString& line) { TrackingLog::write(line); }); };
    e.openAtLoginApplies = LoginItem::isInstalledBuild();
    e.processStarter = m_processStarter.get();
    e.dialogs = &dialogs;
    e.programPath = QCoreApplication::applicationFilePath();
    e.processID = QCoreApplication::applicationPid();
    // Asked for from the event loop, after the click that asked for it has been handled.
    e.quit = [] { QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection); };
    e.showOnboarding = [model] { model->showOnboarding(); };

    e.makeSyncSection = [model](QWidget* parent) { return new CloudSyncSection(model->sync(), parent); };

    e.library = &app.library();
    e.startMeetingAwareness = [model] { model->meeting().start(); };
    e.stopMeetingAwareness = [model] { model->meeting().invalidateTimer(); };
    e.now = [model] { return model->clock().wallNow(); };

    e.prompter = m_prompterControls;
    e.applyStyle = [model] { model->prompter().applyStyle(); };
    e.screens = m_screens.get();

    e.shortcuts = shortcuts;
    for (const Hotkeys::Entry& entry : Hotkeys::hotkeyList()) e.hotkeys.append({entry.name, entry.titleKey});

    e.voice = &app.voice();
    e.models = m_models.get();
    e.tracker = &app.wordTracker();
    // An empty owner gives a pointer without a reference count: dropping the last copy deletes
    // nothing, and holding one does not keep the clock alive.
    e.clock = std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &app.clock());  // the model's, not owned
    e.deck = &app.deck();
    e.remote = [model] { return &model->remote(); };
    e.captureExclusion = &app.captureExclusion();
    e.screenGrab = m_screenGrab.get();
    e.siteURL = [](const QString& path, const QString& language) { return Legal::siteURL(path, language); };
    e.makeCredits = [](QWidget* parent) { return new CreditsList(parent); };
    e.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// The view has no parent to delete it, and it must go before the members do, since the environment
// gave its panes raw pointers to them. The destructor body runs before the members are destroyed,
// which gives that order; with no view open the delete does nothing.
SettingsWindow::~SettingsWindow() { delete m_view; }

QList<SettingsTab> SettingsWindow::tabs(const SettingsEnvironment& environment) {
    return {
        GeneralSettings::tab(environment),
        PrompterSettingsPane::tab(environment),
        VoiceSettingsPane::tab(environment),
        DeckSettingsPane::tab(environment),
        RemoteSettingsPane::tab(environment),
        HotkeySettings::tab(environment),
        PrivacySettings::tab(environment),
    };
}

void SettingsWindow::show() {
    // The QPointer is null again once a closed view has been deleted, and the next call then
    // builds a new one.
    if (!m_view) {
        m_view = new SettingsView(tabs(m_environment));
        m_view->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_view->show();
    m_view->raise();
    m_view->activateWindow();
}

QAction* SettingsWindow::addMenuItem(QMenu& menu, QAction* before) {
    // An action from another menu counts as none, and the insert calls below append when given
    // null.
    if (before && !menu.actions().contains(before)) before = nullptr;
    auto* action = new QAction(Localization::text(QStringLiteral("menu.settings")), &menu);
    connect(action, &QAction::triggered, this, &SettingsWindow::show);
    // A separator above the item unless one is there already (the one that sets Quit apart).
    const QList<QAction*> items = menu.actions();
    // With New, separator, Quit and Quit as `before`, `at` is 2 and item 1 is a separator, so only
    // the one under the new item is added: New, separator, Settings, separator, Quit. In an empty
    // menu `at` is 0 and no separator is made.
    const qsizetype at = before ? items.indexOf(before) : items.size();
    if (at > 0 && !items[at - 1]->isSeparator()) menu.insertSeparator(before);
    menu.insertAction(before, action);
    if (before) menu.insertSeparator(before);
    action->setObjectName(QStringLiteral("openSettings"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action->setMenuRole(QAction::PreferencesRole);
    return action;
}
