#include "AppDelegate.h"

#include "Hotkeys.h"
#include "LoginItem.h"
#include "OnboardingLaunch.h"
#include "SyncWiring.h"

#include "Audio/VoiceSettings.h"
#include "InterfaceKit/FontRegistry.h"
#include "Platform/Localization.h"
#include "Platform/ProcessWatch.h"
#include "Platform/SpeechRecognizer.h"
#include "Platform/ToolkitTranslations.h"
#include "Scripts/JSONScriptStore.h"
#include "SlideControl/NativeHostInstaller.h"
#include "Studio/StudioTemporary.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFontDatabase>

namespace {

void logLine(const QString& line) { qInfo().noquote() << line; }

void trackingLogLine(const QString& line) { TrackingLog::write(line); }

// A path or message from outside, fit for one log line: control characters become '?'.
QString printable(QString text) {
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
    return text;
}

// What this copy of the program found of the files it runs with, for the tracking log: its own
// place, the speech helper and the browser relay installed with it, its font families and Qt's
// translations of its own dialogs.
QString launchReport() {
    const auto shown = [](const QString& path) { return path.isEmpty() ? QStringLiteral("none") : printable(path); };
    QStringList fonts;
    for (const FontRegistry::Family family : FontRegistry::allFamilies)
        if (QFontDatabase::hasFamily(FontRegistry::rawValue(family))) fonts << FontRegistry::rawValue(family);
    const QString language = Localization::language();
    const QString toolkitTexts = ToolkitTranslations::loadedLanguage();
    return QStringLiteral("launch: program %1, speech helper %2, browser relay %3, fonts %4, Qt's texts %5")
        .arg(shown(QCoreApplication::applicationFilePath()), shown(speechHelperProgram()),
             shown(NativeHostInstaller::relayProgram()), fonts.isEmpty() ? QStringLiteral("none") : fonts.join(u' '),
             language == QLatin1String("en") ? language : shown(toolkitTexts));
}

// What a copy that yields to the running one says of its request to come forward.
QString activationLine(SingleInstance::Activation activation) {
    switch (activation) {
    case SingleInstance::Activation::answered:
        return QStringLiteral("one copy: Cadenzo already runs and answered: it comes forward, and this copy ends");
    case SingleInstance::Activation::notAnswered:
        return QStringLiteral("one copy: Cadenzo already runs but did not answer within %1 s; this copy ends all the same")
            .arg(SingleInstance::kAnswerTimeoutMs / 1000);
    case SingleInstance::Activation::notReached:
        return QStringLiteral("one copy: Cadenzo already runs but did not answer, as nothing listens for it; this copy ends all the same");
    }
    return {};
}

}  // namespace

AppDelegate::AppDelegate(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
    if (!m_services.instance) m_services.instance = makeSystemSingleInstance();
    if (!m_services.waitForProcessEnd) m_services.waitForProcessEnd = ::waitForProcessEnd;
    if (!m_services.makeStore) {
        m_services.makeStore = [] { return std::make_shared<JSONScriptStore>(); };
    }
}

AppDelegate::~AppDelegate() = default;

AppDelegate::Launch AppDelegate::launch() {
    // 1. One copy per user. The check comes before the library is loaded, so a copy that
    //    quits here has nothing it could write back over the running copy's edits. A copy
    //    started by a relaunch first lets the copy it replaces finish its shutdown.
    if (const auto previous = m_services.previousCopy) {
        logLine(QStringLiteral("relaunch: waiting for the previous copy (process %1) to end").arg(*previous));
        if (!m_services.waitForProcessEnd(*previous, kPreviousCopyTimeoutMs))
            logLine(QStringLiteral("relaunch: the previous copy (process %1) is still running").arg(*previous));
    }
    switch (m_services.instance->claim()) {
    case SingleInstance::Claim::claimed:
        if (const QString reason = m_services.instance->unreachableReason(); !reason.isEmpty())
            logLine(QStringLiteral("one copy: a second copy of Cadenzo will end without bringing this one forward: %1").arg(printable(reason)));
        break;
    case SingleInstance::Claim::otherCopyRuns:
        if (!m_services.yieldToOtherCopy) break;
        // This copy ends whatever the answer; the log says whether the running copy heard it.
        logLine(activationLine(m_services.instance->activateOther()));
        return Launch::otherCopyRaised;
    case SingleInstance::Claim::unguarded:
        // No other copy can be known of, so this one runs, unguarded.
        logLine(QStringLiteral("one copy: a second copy of Cadenzo will not be noticed: %1")
                    .arg(printable(m_services.instance->unguardedReason())));
        break;
    }
    connect(m_services.instance.get(), &SingleInstance::activationRequested, this, &AppDelegate::activationRequested);
    // What exports and captions of a copy that was killed left behind goes now.
    StudioTemporary::removeLeftovers();

    m_app = std::make_unique<AppModel>(m_services.makeStore(), m_services.model);
    m_caretRest = std::make_unique<CaretRest>(m_app->sharedClock());

    // 2. Fonts, and what was found of the installed files.
    FontRegistry::registered();
    trackingLogLine(launchReport());
    // 3. Login item.
    if (m_services.loginItems) {
        LoginItem::syncAtLaunch(*m_services.loginItems, trackingLogLine);
    } else {
        LoginItem::syncAtLaunch(trackingLogLine);
    }
    // 5. Library sync (it checks the user's choice and the build itself), refreshed whenever
    //    the application becomes active.
    SyncWiring::start(*m_app);
    // 6. Practice script.
    m_app->addSampleScriptIfEmpty();
    // 7. Global hotkeys.
    m_shortcuts = m_services.shortcuts ? m_services.shortcuts : std::shared_ptr<GlobalShortcuts>(makeSystemGlobalShortcuts(logLine));
    Hotkeys::registerHotkeys(*m_shortcuts, *m_app);
    // 8. Browser bridge.
    m_bridge = std::make_unique<BridgeServer>(m_app->bridgeMessageHandler(), m_app->bridgeDisconnectHandler(),
                                              m_services.bridgePath);
    if (!m_bridge->start())
        logLine(QStringLiteral("bridge: the browser bridge cannot listen, so Google Slides will not be followed: %1")
                    .arg(printable(m_bridge->startError())));
    // 9. Slide following looks for a presentation program to follow.
    m_app->deck().start();
    // 9. Phone remote: started whether or not it then listens (remote off, no phone paired).
    RemoteServer& remote = m_app->remote();
    remote.onPhonesChanged = [app = m_app.get()] {
        emit app->remotePhonesChanged();
        app->deck().start();
    };
    remote.start();
    m_app->setRemoteStarted();
    // 10. Meeting awareness.
    m_app->setUpMeetingAwareness();
    // 11. The first launch's onboarding: it opens once the event loop runs, after the library
    //     window has come up.
    if (OnboardingLaunch::isDue(m_services.underTests))
        QMetaObject::invokeMethod(m_app.get(), &AppModel::showOnboarding, Qt::QueuedConnection);
    // 12. Speech models that become ready may take over a running tracking.
    m_app->models().onReady = m_app->modelReadyHandler();
    // 13. Models the word tracking will want are prepared ahead.
    if (VoiceSettings::load().followVoice && VoiceSettings::load().trackWords) m_app->models().prepareIfNeeded();
    return Launch::running;
}

void AppDelegate::terminate() {
    if (m_app) m_app->library().saveAll();
}
