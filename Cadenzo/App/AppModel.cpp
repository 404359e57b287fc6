/*
 * Creates the long-lived parts of the program, wires them together and carries out the actions
 * that involve several of them. The constructor builds in dependency order: sync needs the
 * library, and the prompter needs voice input and the word tracker. Opening the prompter goes
 * through showPrompter(), which reads the library's selection and stores the script's ID in the
 * settings, where the choice for a later meeting finds it. The command router, studio windows and
 * remote server are made on first use. Handlers given to the speech models and the browser bridge
 * post their work to the receiving object's event loop.
 */
#include "AppModel.h"

#include "CommandRouter.h"
#include "DeckWiring.h"
#include "OnboardingLaunch.h"
#include "StudioWindows.h"
#include "WindowSharing.h"

#include "Audio/AudioSpeechEngineFactory.h"
#include "Audio/LoadedWhisper.h"
#include "Audio/VoiceInputTap.h"
#include "Audio/VoiceSettings.h"
#include "Onboarding/OnboardingWindow.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/LocalizedError.h"
#include "Platform/Localization.h"
#include "Platform/SystemError.h"
#include "Platform/WhisperRuntime.h"
#include "Prompter/PrompterPlacement.h"
#include "Prompter/ScreenPrompterStage.h"
#include "Prompter/WordTrackerAdapter.h"
#include "Scripts/ScriptImporter.h"
#include "Scripts/ScriptPin.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSettings>

namespace {

const QString kLastShownKey = QStringLiteral("prompter.lastShownScript");
const QString kAutoShowKey = QStringLiteral("meeting.autoShow");

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// The services moved in this list are used through the members from here on; the fields still read
// from services below are ones not yet moved.
AppModel::AppModel(std::shared_ptr<ScriptStore> store, Services services, QObject* parent)
    : QObject(parent),
      m_clock(std::move(services.clock)),
      m_dialogs(std::move(services.dialogs)),
      m_captureExclusion(std::move(services.captureExclusion)),
      m_log(std::move(services.trackingLog)),
      m_remoteServices(std::move(services.remote)) {
    if (!m_dialogs) m_dialogs = makeSystemDialogs();
    if (!m_captureExclusion) m_captureExclusion = makeSystemCaptureExclusion();
    if (!m_log) m_log = [](const QString& line) { TrackingLog::write(line); };
    std::shared_ptr<CameraProbe> probe = services.cameraProbe ? services.cameraProbe : makeSystemCameraProbe();
    std::shared_ptr<AudioBackend> audio = services.audio ? services.audio : std::shared_ptr<AudioBackend>(makeSystemAudioBackend());
    // One runtime serves both the model store and the system speech engines made further down.
    std::shared_ptr<WhisperRuntime> runtime =
        services.whisperRuntime ? services.whisperRuntime : std::shared_ptr<WhisperRuntime>(makeWhisperRuntime());

    m_searchFocusRequest = 0;
    m_models = std::make_unique<ModelStore>(runtime, m_log);
    m_models->refresh();
    DeckSyncServices deckServices = std::move(services.deck);
    // The model's clock replaces whatever the deck services carried, so slide following, meetings,
    // the library, sync and voice input run on the same time, fake or real.
    deckServices.clock = m_clock;
    m_deck = std::make_unique<DeckSync>(std::move(deckServices));
    m_meeting = std::make_unique<MeetingAwareness>(std::move(probe), m_clock);
    m_shownForMeeting = false;
    m_library = std::make_unique<LibraryModel>(std::move(store), m_clock);
    // A import without failures stays silent; otherwise all failures share one alert, one per
    // line.
    connect(m_library.get(), &LibraryModel::importFinished, this, [this](const QStringList& failures) {
        if (failures.isEmpty()) return;
        m_dialogs->alert(nullptr, Localization::text(QStringLiteral("import.failed.title")), failures.join(QLatin1Char('\n')));
    });
    CloudSyncServices syncServices = std::move(services.sync);
    syncServices.clock = m_clock;
    // Lets sync recognise a practice script that nobody has edited.
    syncServices.keepsHere = &AppModel::isUntouchedPracticeScript;
    m_sync = std::make_unique<CloudSync>(
        *m_library, services.syncFolder.isEmpty() ? AppPaths::applicationDataFolder() + QStringLiteral("/Sync") : services.syncFolder,
        std::move(syncServices));
    m_voice = std::make_unique<VoiceInput>(std::move(audio), m_clock);

    std::shared_ptr<SpeechEngineFactory> engines = services.engines;
    // The system factory is also kept under its concrete type, because its script source can be
    // set only once the word tracker exists. It stays null when an engine factory was passed in.
    std::shared_ptr<AudioSpeechEngineFactory> systemEngines;
    if (!engines) {
        systemEngines = std::make_shared<AudioSpeechEngineFactory>();
        systemEngines->setWhisperEnvironment({runtime, m_clock, &LoadedWhisper::shared()});
        engines = systemEngines;
    }
    auto wordTracker = std::make_unique<WordTracker>(std::make_shared<VoiceInputTap>(*m_voice), engines, m_clock, m_log);
    // Taken before ownership moves through the adapter into the prompter, so this pointer is good
    // only as long as the prompter keeps the tracker.
    m_wordTracker = wordTracker.get();
    if (systemEngines) {
        // The system engine listens for the words of the script being tracked.
        systemEngines->setScriptSource([tracker = m_wordTracker]() -> const TrackedScript* {
            // The aligner is looked up at each call, so the engine gets the script tracked at that
            // moment, or null when there is no aligner.
            return tracker->aligner() ? &tracker->aligner()->script() : nullptr;
        });
    }
    std::unique_ptr<PrompterStage> stage = services.makeStage ? services.makeStage() : makeScreenPrompterStage(m_clock);
    m_prompter = std::make_unique<PrompterController>(*m_voice, std::move(stage),
                                                      std::make_unique<WordTrackerAdapter>(std::move(wordTracker)), m_clock);
    DeckWiring::connect(*m_deck, *m_prompter, [this] { return remoteConnected(); });

    // Selects the first script only if nothing is selected yet; an empty library keeps no
    // selection.
    if (!m_library->selection() && !m_library->scripts().isEmpty()) {
        m_library->setSelection(m_library->scripts().first().id);
    }
}

AppModel::~AppModel() = default;

// Asking for the router creates it. Code that only wants to know whether one exists tests
// m_commands instead, as meetingCameraChanged() does.
CommandRouter& AppModel::commands() {
    if (!m_commands) m_commands = std::make_unique<CommandRouter>(*this);
    return *m_commands;
}

StudioWindows& AppModel::studios() {
    if (!m_studios) m_studios = std::make_unique<StudioWindows>(*this);
    return *m_studios;
}

// Also creates the command router, which the server takes its commands to. The stored services are
// copied, and a clock given in them wins over the model's.
RemoteServer& AppModel::remote() {
    if (!m_remote) {
        RemoteServerServices services = m_remoteServices;
        if (!services.clock) services.clock = m_clock;
        m_remote = std::make_unique<RemoteServer>(commands(), std::move(services));
    }
    return *m_remote;
}

// Reads m_remote directly, since calling remote() would create a server just to answer the
// question. It stays false until setRemoteStarted() was called, even if a server exists.
bool AppModel::remoteConnected() const { return m_remoteStarted && m_remote && !m_remote->connected().isEmpty(); }

// Works as a change signal: setting the same number again emits nothing, so a new request needs a
// new value.
void AppModel::setSearchFocusRequest(int value) {
    if (value == m_searchFocusRequest) return;
    m_searchFocusRequest = value;
    emit searchFocusRequestChanged(value);
}

void AppModel::showPrompter() {
    const std::optional<Script> script = m_library->selectedScript();
    if (!script) {
        m_log(QStringLiteral("prompter: open asked, but no script is selected"));
        return;
    }
    QSettings().setValue(kLastShownKey, script->id.toString(QUuid::WithoutBraces));
    m_prompter->show(*script);
    m_deck->start();
}

// Only the ID of the given script is used; the text shown is read from the library again.
void AppModel::showPrompter(const Script& script) {
    m_library->setSelection(script.id);
    showPrompter();
}

void AppModel::showOnboarding() { OnboardingWindow::show(OnboardingLaunch::environment(*this)); }

void AppModel::selectScript(const QUuid& id) {
    m_library->setSelection(id);
    // An open prompter follows the selection unless it is showing slide notes or already has this
    // script; a closed one is not opened.
    if (m_prompter->isVisible() && !m_prompter->showsDeckNotes() && m_prompter->shownScriptID() != id) showPrompter();
}

void AppModel::toggleStartStop() {
    PrompterEngine& engine = m_prompter->engine();
    m_log(QStringLiteral("prompter: start/stop (visible ") + yesNo(m_prompter->isVisible()) + QStringLiteral(", running ") +
          yesNo(engine.isRunning()) + QStringLiteral(")"));
    // A running countdown counts as started, so a second press during it hides the prompter
    // instead of starting again.
    if (m_prompter->isVisible() && (engine.isRunning() || engine.countdown())) {
        m_prompter->hide();
        return;
    }
    // Opening can fail when no script is selected, hence the second check. A prompter that is
    // visible but stopped skips the opening and just starts.
    if (!m_prompter->isVisible()) showPrompter();
    if (!m_prompter->isVisible()) return;
    // With a countdown setting of 3, the engine gets 3 when it scrolls by itself and 0 when it
    // follows the voice.
    engine.start(engine.followsVoice() ? 0 : prompterSettings().countdown);
    m_prompter->startSilenceWatch();
}

void AppModel::setUpMeetingAwareness() {
    // The callback is in place before the watch starts, so a change reported right away is not
    // lost.
    m_meeting->onChange = [this](bool on) { meetingCameraChanged(on); };
    if (QSettings().value(kAutoShowKey).toBool()) m_meeting->start();
}

void AppModel::meetingCameraChanged(bool on) {
    // Read afresh at each camera change, so switching the setting off takes effect without
    // stopping the watch.
    if (!QSettings().value(kAutoShowKey).toBool()) return;
    // The studio's own recording turns the camera on; an open studio keeps the prompter as it is.
    if (m_commands && m_commands->studio()) return;
    if (!on) {
        // Only a prompter opened by the camera going on is hidden when it goes off; one that was
        // already open then does not set this flag.
        if (m_shownForMeeting) {
            m_prompter->hide();
            m_shownForMeeting = false;
        }
        return;
    }
    if (m_prompter->isVisible()) return;
    const std::optional<QUuid> choice = meetingScriptChoice();
    if (!choice) return;
    m_library->setSelection(*choice);
    showPrompter();
    m_shownForMeeting = true;
}

// Tries the pinned script, then the last one shown, then the selection, and may return nothing.
std::optional<QUuid> AppModel::meetingScriptChoice() const {
    const QUuid lastShown(QSettings().value(kLastShownKey).toString());
    const QDateTime now = m_clock->wallNow();
    const std::optional<ScriptPin> pin = ScriptPin::load();
    const std::optional<QUuid> selection = m_library->selection();

    // Guards against IDs in the settings whose script has since left the library.
    const auto holds = [this](const QUuid& id) {
        for (const Script& script : m_library->scripts()) {
            if (script.id == id) return true;
        }
        return false;
    };
    // The end is exclusive: a pin from 10:00 to 11:00 wins at 10:00 but no longer at 11:00.
    if (pin && pin->start <= now && now < pin->end && holds(pin->scriptID)) return pin->scriptID;
    // A missing or malformed setting gives a null ID and falls through to the selection.
    if (!lastShown.isNull() && holds(lastShown)) return lastShown;
    return selection;
}

QString AppModel::samplePracticeBody() { return Localization::text(QStringLiteral("sample.practice.body")); }

// Relies on addSampleScriptIfEmpty() giving both dates the same moment. Both languages are
// compared, as the interface language may have changed since the script was added. Rewording the
// localized sample makes a copy added with the old words count as touched.
bool AppModel::isUntouchedPracticeScript(const Script& script) {
    if (script.createdAt != script.updatedAt || !script.aliases.isEmpty()) return false;
    for (const char* language : {"he", "en"}) {
        if (script.title == Localization::textIn(QLatin1String(language), QStringLiteral("sample.practice.title")) &&
            script.body == Localization::textIn(QLatin1String(language), QStringLiteral("sample.practice.body")))
            return true;
    }
    return false;
}

void AppModel::addSampleScriptIfEmpty() {
    if (!m_library->scripts().isEmpty()) return;
    const QDateTime now = m_clock->wallNow();
    Script script;
    script.id = QUuid::createUuid();
    script.title = Localization::text(QStringLiteral("sample.practice.title"));
    script.body = samplePracticeBody();
    // The Hebrew practice text reads right to left; the English one, used when the interface
    // is in English, left to right.
    script.direction = Localization::language() == QStringLiteral("he") ? TextDirection::rtl : TextDirection::ltr;
    script.createdAt = now;
    script.updatedAt = now;
    m_library->add(script);
}

void AppModel::importScripts() {
    const QStringList files =
        m_dialogs->openFiles(nullptr, Localization::text(QStringLiteral("import.panel.message")), ScriptImporter::importableExtensions());
    // An empty list means that no file was chosen, so nothing is imported.
    if (files.isEmpty()) return;
    importFiles(files);
}

void AppModel::importFiles(const QStringList& filePaths) {
    // The files are read off the window's thread; the failures come back in one alert.
    m_library->importFilesInBackground(filePaths);
}

void AppModel::exportScript(ScriptExport::Format format) {
    const std::optional<Script> script = m_library->selectedScript();
    if (!script) return;
    const QString extension = ScriptExport::fileExtension(format);
    const std::optional<QString> path =
        m_dialogs->saveFile(nullptr, extension, script->displayTitle() + QLatin1Char('.') + extension);
    // No path means that no target was chosen, which ends the export without an alert.
    if (!path) return;
    QString failure;
    try {
        const QByteArray bytes = ScriptExport::data(*script, format);
        // The result holds a value only when writing failed, so entering this branch is the error
        // case. Failures here and those thrown while the data is made end in the same alert.
        if (const auto written = AtomicFile::write(*path, bytes)) failure = SystemError::text(written->code);
    } catch (const LocalizedError& error) {
        failure = error.localizedDescription();
    }
    if (failure.isEmpty()) return;
    m_dialogs->alert(nullptr, Localization::format(QStringLiteral("export.failed %@"), QFileInfo(*path).fileName()), failure);
}

// The leading :: reaches the free function; without it the name would resolve to this one-argument
// member and not compile.
void AppModel::applyWindowSharing(bool hidden) { ::applyWindowSharing(hidden, *m_captureExclusion); }

std::function<void(const WhisperModel&)> AppModel::modelReadyHandler() {
    return [this](const WhisperModel& model) {
        // A model whose ID matches no tracking engine choice is ignored.
        const std::optional<TrackingEngineChoice> ready = TrackingEngineChoice::fromRawValue(model.id);
        if (!ready) return;
        // Queued so that the tracker is touched on this object's thread, whichever thread reports
        // the model. The voice settings are loaded when the call runs, so they are current then.
        QMetaObject::invokeMethod(
            this,
            [this, choice = *ready] { m_wordTracker->upgradeEngine(choice, VoiceSettings::load().trackingEngine); },
            Qt::QueuedConnection);
    };
}

// The handler keeps a bare pointer to the slides source, which belongs to m_deck, so the bridge
// server must end before this model does.
BridgeServer::MessageHandler AppModel::bridgeMessageHandler() {
    GoogleSlidesSource* source = &m_deck->googleSlides();
    return [source](const QByteArray& line) {
        QMetaObject::invokeMethod(
            source,
            [source, bytes = QByteArray(line.constData(), line.size())] {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
                // A line that is not valid JSON, or is valid but not an object, such as [1,2], is
                // dropped without a log entry.
                if (error.error != QJsonParseError::NoError || !document.isObject()) return;
                source->handleMessage(document.object());
            },
            Qt::QueuedConnection);
    };
}

BridgeServer::DisconnectHandler AppModel::bridgeDisconnectHandler() {
    GoogleSlidesSource* source = &m_deck->googleSlides();
    // Queued like the messages, so a disconnect reported from the same thread is handled after the
    // lines that came before it.
    return [source] { QMetaObject::invokeMethod(source, [source] { source->setConnected(false); }, Qt::QueuedConnection); };
}
