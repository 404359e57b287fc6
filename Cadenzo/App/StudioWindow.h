#pragma once

#include "Platform/Media/MediaDevices.h"
#include "Platform/MotionPreferences.h"
#include "Platform/PowerState.h"
#include "Studio/StudioModel.h"
#include "StudioUI/StudioViewParts.h"

#include <QCoroTask>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
class BusySpinner;
class PrompterControllerControls;
class StudioCapture;
class StudioView;

// What a studio window runs on; tests hand in virtual devices, a folder and fakes.
struct StudioWindowServices {
    std::function<std::shared_ptr<MediaDevices>()> devices;  // none: the system's cameras and microphone
    QString projectsRoot;                                     // empty: the application's projects folder
    StudioModel::Services model;                              // the model's clock is the app model's unless set
    StudioViewParts parts = StudioViewParts::standard();
    const PowerState* power = nullptr;
    std::shared_ptr<MotionPreferences> motion;
};

// The window of one recording studio for one script: it finds or makes the script's recording
// project, makes the studio model with a camera and microphone capture of its own, registers
// the model with the command router, starts the camera the user chose last and puts the
// selected step on the prompter; until the model is ready a spinner fills it. Closing it stops
// the capture and gives the prompter back its saved panel. The window owns the model; the
// router holds it only weakly. Main thread only; the app model must outlive the window.
class StudioWindow final : public QWidget {
    Q_OBJECT

public:
    using Services = StudioWindowServices;

    static constexpr int kMinimumWidth = 980;
    static constexpr int kMinimumHeight = 640;

    StudioWindow(AppModel& app, std::optional<QUuid> scriptID, Services services, QWidget* parent = nullptr);
    ~StudioWindow() override;

    const std::optional<QUuid>& scriptID() const { return m_scriptID; }

    // Prepares the studio (see above). Runs once, when the window is first shown; the window
    // shows the studio as soon as the model exists, while the camera is still starting. When
    // the window closes before the camera has started, nothing more happens after the start.
    QCoro::Task<> prepareModel();
    // The window closes: the capture stops, the prompter hides and takes its saved panel again.
    // Runs once.
    void teardown();

    // An untitled project without script or steps, in landscape, with the default settings.
    static RecordingProject blankProject(const QDateTime& now);

    StudioModel* model() const { return m_model.get(); }
    StudioCapture* capture() const { return m_capture.get(); }
    StudioView* view() const { return m_view; }
    BusySpinner* spinner() const { return m_spinner; }
    bool isTornDown() const { return m_tornDown; }
    // The preparation has run to its end (or stopped because the window closed).
    bool isPrepared() const { return m_prepared; }

signals:
    void prepared();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    AppModel& m_app;
    std::optional<QUuid> m_scriptID;
    Services m_services;
    std::shared_ptr<StudioCapture> m_capture;
    std::unique_ptr<StudioModel> m_model;
    PrompterControllerControls* m_prompterControls;
    StudioView* m_view = nullptr;
    BusySpinner* m_spinner;
    bool m_started = false;
    bool m_prepared = false;
    bool m_tornDown = false;
};
