#pragma once

#include "MeetingAwareness.h"

#include "Audio/ModelStore.h"
#include "Audio/VoiceInput.h"
#include "Audio/WhisperModel.h"
#include "Platform/AudioBackend.h"
#include "Platform/CameraProbe.h"
#include "Platform/CaptureExclusion.h"
#include "Platform/Clock.h"
#include "Platform/Dialogs.h"
#include "Prompter/PrompterController.h"
#include "Prompter/PrompterStage.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/ScriptExport.h"
#include "Scripts/ScriptStore.h"
#include "SlideControl/BridgeServer.h"
#include "SlideControl/DeckSync.h"
#include "SlideControl/GoogleSlidesSource.h"
#include "SlideControl/RemoteServer.h"
#include "Sync/CloudSync.h"
#include "VoiceFollowing/SpeechEngineFactory.h"
#include "VoiceFollowing/WordTracker.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class CommandRouter;
class StudioWindows;
class WhisperRuntime;

// The platform services the app model's long-lived objects run on; tests hand in fakes.
struct AppModelServices {
    std::shared_ptr<Clock> clock = systemClock();
    std::shared_ptr<AudioBackend> audio;       // none: the system's audio
    std::shared_ptr<CameraProbe> cameraProbe;  // none: the system's camera probe
    std::shared_ptr<Dialogs> dialogs;          // none: the system's questions and panels
    // Makes the prompter's windows: its view, notch and floating panels and toast; none: the
    // desktop's windows on the model's clock.
    std::function<std::unique_ptr<PrompterStage>()> makeStage;
    // Makes the word tracker's speech engines; none: this system's engines, Whisper included.
    std::shared_ptr<SpeechEngineFactory> engines;
    std::shared_ptr<WhisperRuntime> whisperRuntime;         // none: the built-in runtime
    std::shared_ptr<CaptureExclusion> captureExclusion;     // none: the system's
    std::function<void(const QString&)> trackingLog;        // none: the shared tracking log
    // What slide following runs on; its clock is always the model's.
    DeckSyncServices deck;
    RemoteServerServices remote;  // empty parts: the network, the keyring, logind, the remote log
    // Library sync; its clock is always the model's. Its Sync folder: none, the one in the
    // application-data folder.
    CloudSyncServices sync;
    QString syncFolder;
};

// The composition root: one per process, created before any window. It creates the long-lived
// objects in a fixed order, wires them to each other and owns them for the life of the
// process, and offers the operations that need several of them at once. Main thread only.
class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int searchFocusRequest READ searchFocusRequest WRITE setSearchFocusRequest NOTIFY searchFocusRequestChanged)

public:
    using Services = AppModelServices;

    explicit AppModel(std::shared_ptr<ScriptStore> store, Services services = {}, QObject* parent = nullptr);
    ~AppModel() override;

    int searchFocusRequest() const { return m_searchFocusRequest; }
    void setSearchFocusRequest(int value);

    ModelStore& models() { return *m_models; }
    MeetingAwareness& meeting() { return *m_meeting; }
    bool shownForMeeting() const { return m_shownForMeeting; }
    LibraryModel& library() { return *m_library; }
    // Library sync, made right after the library, whose change and delete callbacks it takes.
    CloudSync& sync() { return *m_sync; }
    VoiceInput& voice() { return *m_voice; }
    PrompterController& prompter() { return *m_prompter; }
    // The prompter's word tracker, behind the prompter's own view of it.
    WordTracker& wordTracker() { return *m_wordTracker; }
    // Slide following, with its PowerPoint, Keynote and Google Slides sources.
    DeckSync& deck() { return *m_deck; }
    // What the browser bridge reports of a Google Slides presentation.
    GoogleSlidesSource& googleSlides() { return m_deck->googleSlides(); }
    // The command router of the phone remote, the control bar and the pause/resume hotkey;
    // created on first use and kept.
    CommandRouter& commands();
    // The phone remote's server; created on first use (with the router) and kept. It does not
    // listen until the launch starts it.
    RemoteServer& remote();
    // Whether the launch has started the remote server (whether or not it listens).
    bool remoteStarted() const { return m_remoteStarted; }
    void setRemoteStarted() { m_remoteStarted = true; }
    // A phone is connected: only once the launch has started the server, which this question
    // never creates.
    bool remoteConnected() const;
    Clock& clock() { return *m_clock; }
    std::shared_ptr<Clock> sharedClock() const { return m_clock; }
    // The questions, alerts and panels of the application's windows.
    Dialogs& dialogs() { return *m_dialogs; }
    // The studio windows, one per script; made on first use.
    StudioWindows& studios();
    // What keeps a window out of screen capture, where the desktop can.
    CaptureExclusion& captureExclusion() { return *m_captureExclusion; }

    // Opens the prompter on the selected script, remembers it as the last one shown and starts
    // slide following.
    void showPrompter();
    // Selects `script` and shows the prompter with it, also when the prompter is visible.
    void showPrompter(const Script& script);
    // Selects a script and moves a visible prompter showing another script to it.
    void selectScript(const QUuid& id);
    // The start/stop action: stops a running (or counting down) prompter by hiding it, else
    // shows it when hidden and starts it.
    void toggleStartStop();

    // Reacts to cameras going on and off; starts watching when "meeting.autoShow" is on.
    void setUpMeetingAwareness();
    // A camera came on (the prompter opens on the meeting's script) or went off (a prompter
    // opened for it closes).
    void meetingCameraChanged(bool on);

    // The script the meeting reaction opens when a camera comes on: an active pin's script
    // when the library holds it, else the last shown script when the library holds it, else
    // the current selection.
    std::optional<QUuid> meetingScriptChoice() const;

    // Adds the practice script when the library is empty.
    void addSampleScriptIfEmpty();
    // Marks the onboarding as seen and opens its window, or brings the open one forward.
    void showOnboarding();
    // The practice script's body in the interface language.
    static QString samplePracticeBody();
    // True for a practice script as addSampleScriptIfEmpty() made it, in either language, never
    // edited since (its dates are still one): it is this computer's own and is not synced, so
    // the practice scripts of the user's computers do not pile up in every library.
    static bool isUntouchedPracticeScript(const Script& script);

    // Asks for files and imports them; failures are listed in one alert. The files are read
    // off the main thread (LibraryModel::importFilesInBackground): each script appears once
    // its file is read, and the alert once every file is.
    void importScripts();
    void importFiles(const QStringList& filePaths);
    // Asks where to save the selected script and writes it in `format`; failures are shown.
    void exportScript(ScriptExport::Format format);

    // Keeps every window except the prompter's out of screen capture (hidden) or lets them be
    // captured again; the prompter's windows stay excluded either way.
    void applyWindowSharing(bool hidden);

    // For the model store's onReady: moves a running tracking onto the model that has just
    // become ready, when the word tracker finds it the better engine. Works on the main thread.
    std::function<void(const WhisperModel&)> modelReadyHandler();
    // For the bridge server: each line is moved to the main thread, read as JSON and handed to
    // the Google Slides source when it holds an object (anything else is dropped); the end of a
    // connection marks the source disconnected. Both may be called from any thread.
    BridgeServer::MessageHandler bridgeMessageHandler();
    BridgeServer::DisconnectHandler bridgeDisconnectHandler();

signals:
    void searchFocusRequestChanged(int value);
    // The remote server rebuilt its list of connected phones.
    void remotePhonesChanged();

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Dialogs> m_dialogs;
    std::shared_ptr<CaptureExclusion> m_captureExclusion;
    std::function<void(const QString&)> m_log;
    int m_searchFocusRequest = 0;
    std::unique_ptr<ModelStore> m_models;
    std::unique_ptr<DeckSync> m_deck;
    std::unique_ptr<MeetingAwareness> m_meeting;
    bool m_shownForMeeting = false;
    std::unique_ptr<LibraryModel> m_library;
    std::unique_ptr<CloudSync> m_sync;  // after the library it holds: it goes first
    std::unique_ptr<VoiceInput> m_voice;
    std::unique_ptr<PrompterController> m_prompter;
    WordTracker* m_wordTracker = nullptr;  // owned by the prompter
    std::unique_ptr<CommandRouter> m_commands;  // after the prompter: it goes before the prompter does
    RemoteServerServices m_remoteServices;
    std::unique_ptr<RemoteServer> m_remote;  // after the router it drives: it goes first
    bool m_remoteStarted = false;
    std::unique_ptr<StudioWindows> m_studios;  // last: its windows use the prompter and the router
};
