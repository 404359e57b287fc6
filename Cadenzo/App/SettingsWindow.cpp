#include "SettingsWindow.h"

#include "AppModel.h"
#include "Hotkeys.h"
#include "Legal.h"
#include "LoginItem.h"

#include "Platform/Localization.h"
#include "Prompter/PrompterControllerControls.h"
#include "Settings/GeneralSettings.h"
#include "Settings/HotkeySettings.h"
#include "Settings/PrompterSettingsPane.h"
#include "Sync/CloudSyncSection.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QAction>
#include <QCoreApplication>
#include <QLocale>
#include <QMenu>

SettingsWindow::SettingsWindow(AppModel& app, GlobalShortcuts* shortcuts, Dialogs& dialogs, QObject* parent)
    : QObject(parent),
      m_processStarter(makeSystemProcessStarter()),
      m_screens(makeSystemScreenInfo()),
      m_prompterControls(new PrompterControllerControls(app.prompter(), this)) {
    SettingsEnvironment& e = m_environment;
    AppModel* model = &app;

    e.currentLanguage = [] { return Legal::currentLanguage(); };
    e.applyLanguage = [] { Legal::applyLanguage(); };
    e.desktopLanguages = [] { return QLocale::system().uiLanguages(); };
    e.runningLanguage = Localization::language();
    e.openAtLogin = [] { return LoginItem::isEnabled(); };
    e.setOpenAtLogin = [](bool on) { LoginItem::setEnabled(on, [](const QString& line) { TrackingLog::write(line); }); };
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
}

SettingsWindow::~SettingsWindow() { delete m_view; }

QList<SettingsTab> SettingsWindow::tabs(const SettingsEnvironment& environment) {
    return {
        GeneralSettings::tab(environment),
        PrompterSettingsPane::tab(environment),
        HotkeySettings::tab(environment),
    };
}

void SettingsWindow::show() {
    if (!m_view) {
        m_view = new SettingsView(tabs(m_environment));
        m_view->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_view->show();
    m_view->raise();
    m_view->activateWindow();
}

QAction* SettingsWindow::addMenuItem(QMenu& menu) {
    menu.addSeparator();
    QAction* action = menu.addAction(Localization::text(QStringLiteral("menu.settings")), this, &SettingsWindow::show);
    action->setObjectName(QStringLiteral("openSettings"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action->setMenuRole(QAction::PreferencesRole);
    return action;
}
