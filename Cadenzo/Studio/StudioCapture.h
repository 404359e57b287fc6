#pragma once

#include "StudioRecorder.h"

#include "Platform/Clock.h"
#include "Platform/Media/MediaDevices.h"

#include <QImage>
#include <QObject>
#include <QPromise>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class StudioCaptureQueue;
class StudioCaptureSession;
class StudioCaptureTake;

// The camera and microphone of one studio window: finds the cameras, chooses a camera, its
// format and the microphone, runs them (each read on a thread of its own), shows a smoothed
// microphone level and a live preview, and records takes into QuickTime files (H.264 and AAC).
//
// Lives on the interface thread, which never waits on a device: opening and closing devices
// happen on the capture's serial queue, and what the devices deliver comes back as queued
// calls. Where the devices come from is handed in: the system's cameras and microphone in the
// application, virtual ones in tests.
class StudioCapture : public QObject, public StudioRecorder {
    Q_OBJECT

public:
    struct State {
        enum class Kind { idle, running, recording, denied, failed };
        Kind kind = Kind::idle;
        QString message;  // the user-facing text of a failure, already localised

        static State idle() { return {Kind::idle, {}}; }
        static State running() { return {Kind::running, {}}; }
        static State recording() { return {Kind::recording, {}}; }
        static State denied() { return {Kind::denied, {}}; }
        static State failed(QString message) { return {Kind::failed, std::move(message)}; }
        friend bool operator==(const State&, const State&) = default;
    };

    // Preview pictures fit inside this size unless told otherwise.
    static constexpr QSize kPreviewBounds{1280, 720};

    StudioCapture(std::shared_ptr<MediaDevices> devices, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    // Ends a take in progress (its file is kept) and closes the devices; waits for the device
    // threads, which end within about one device read.
    ~StudioCapture() override;

    const State& state() const { return m_state; }
    // The cameras found by the last start, in discovery order.
    const std::vector<MediaCamera>& cameras() const { return m_cameras; }
    // The camera in use.
    const std::optional<MediaCamera>& camera() const { return m_camera; }
    // Whether the camera in use is a phone lent as a webcam (StudioCaptureRules::isPhoneCamera);
    // changes with `cameraChanged`.
    bool usesContinuityCamera() const;
    // The smoothed microphone level, 0 to 1.
    double level() const { return m_level; }
    // The latest preview picture and when it was captured (MediaInput::clockSeconds()).
    const QImage& preview() const { return m_preview; }
    double previewCapturedAt() const { return m_previewCapturedAt; }
    void setPreviewBounds(QSize bounds) { m_previewBounds = bounds; }

    // Finds the cameras, chooses one (the one with `cameraID`, else the default, else the
    // first) and the microphone (the one with `microphoneUID`, else the default), opens and
    // starts them. Called again while running, it switches to the chosen devices. The outcome
    // is the new state: running, denied (a device may not be opened by this user) or failed
    // with its text; until then the previous state stays.
    QCoro::Task<> start(std::optional<QString> cameraID = std::nullopt,
                        std::optional<QString> microphoneUID = std::nullopt);
    // Stops the meter and the devices; the state is idle at once. A take in progress ends and
    // keeps its file.
    void stop();

    // Starts writing a take to `file` (its folder is made when missing). Only while running;
    // otherwise nothing is recorded and the text to show is returned.
    [[nodiscard]] std::optional<QString> startRecording(const QString& file) override;
    // Ends the take and gives its file once the file is closed and playable; none when
    // nothing was recording or the take could not be written. A take that ended by itself
    // (its device went away) is handed over by the next call. Callers await one stop before
    // asking for another.
    QCoro::Task<std::optional<QString>> stopRecording() override;

signals:
    void stateChanged();
    void camerasChanged();
    void cameraChanged();
    // On every meter tick.
    void levelChanged();
    void previewChanged();

private:
    struct Opened;
    struct TakeRecord;

    static Opened openDevices(MediaDevices& devices, const std::optional<QString>& cameraID,
                              const std::optional<QString>& microphoneUID, QSize previewBounds,
                              std::uint64_t generation, StudioCapture* capture);
    void apply(Opened opened, std::uint64_t generation);
    void endSession();
    void onDeviceFailed(std::uint64_t generation, int device, bool delivered);
    void onPreview(std::uint64_t generation, const QImage& image, double capturedAt);
    void onTakeDone(const std::shared_ptr<TakeRecord>& record, bool ok);
    void startMeter();
    void meterTick();

    void setState(State state);
    void setCameras(std::vector<MediaCamera> cameras);
    void setCamera(std::optional<MediaCamera> camera);

    std::shared_ptr<MediaDevices> m_devices;
    std::shared_ptr<Clock> m_clock;

    State m_state;
    std::vector<MediaCamera> m_cameras;
    std::optional<MediaCamera> m_camera;
    double m_level = 0.0;
    QImage m_preview;
    double m_previewCapturedAt = 0.0;
    QSize m_previewBounds = kPreviewBounds;

    std::uint64_t m_generation = 0;         // counts starts and stops; a stale opening is dropped
    std::uint64_t m_sessionGeneration = 0;  // the start that opened m_session
    std::shared_ptr<StudioCaptureSession> m_session;
    std::shared_ptr<TakeRecord> m_take;     // the latest take, until its file is handed over
    std::unique_ptr<Clock::Timer> m_meter;
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<StudioCaptureQueue> m_queue;
};
