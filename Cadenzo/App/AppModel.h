#pragma once

#include "MeetingAwareness.h"

#include "Audio/VoiceInput.h"
#include "Platform/AudioBackend.h"
#include "Platform/CameraProbe.h"
#include "Platform/Clock.h"
#include "Platform/FileDialogs.h"
#include "Scripts/LibraryModel.h"
#include "Scripts/ScriptExport.h"
#include "Scripts/ScriptStore.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

// The platform services the app model's long-lived objects run on; tests hand in fakes.
struct AppModelServices {
    std::shared_ptr<Clock> clock = systemClock();
    std::shared_ptr<AudioBackend> audio;       // none: the system's audio
    std::shared_ptr<CameraProbe> cameraProbe;  // none: the system's camera probe
    std::shared_ptr<FileDialogs> dialogs;      // none: the system's panels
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

    LibraryModel& library() { return *m_library; }
    VoiceInput& voice() { return *m_voice; }
    MeetingAwareness& meeting() { return *m_meeting; }
    bool shownForMeeting() const { return m_shownForMeeting; }
    Clock& clock() { return *m_clock; }

    // Selects a script.
    void selectScript(const QUuid& id);

    // The script the meeting reaction opens when a camera comes on: an active pin's script
    // when the library holds it, else the last shown script when the library holds it, else
    // the current selection.
    std::optional<QUuid> meetingScriptChoice() const;

    // Adds the practice script when the library is empty.
    void addSampleScriptIfEmpty();
    // The practice script's body in the interface language.
    static QString samplePracticeBody();

    // Asks for files and imports them; failures are listed in one alert.
    void importScripts();
    void importFiles(const QStringList& filePaths);
    // Asks where to save the selected script and writes it in `format`; failures are shown.
    void exportScript(ScriptExport::Format format);

signals:
    void searchFocusRequestChanged(int value);

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<FileDialogs> m_dialogs;
    int m_searchFocusRequest = 0;
    std::unique_ptr<MeetingAwareness> m_meeting;
    bool m_shownForMeeting = false;
    std::unique_ptr<LibraryModel> m_library;
    std::unique_ptr<VoiceInput> m_voice;
};
