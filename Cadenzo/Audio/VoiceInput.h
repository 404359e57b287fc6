#pragma once

#include "AudioInputDevice.h"
#include "DeviceObserver.h"
#include "LevelSource.h"
#include "MicrophoneCalibration.h"
#include "VoiceAudioSink.h"
#include "VoiceTapState.h"

#include "Platform/AudioBackend.h"
#include "Platform/Clock.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The application's one microphone capture. It runs while at least one named owner
// ("prompter", "settings", "calibration") wants it, on the microphone the user chose or the
// system's default input, and restarts itself when the audio hardware changes under it.
//
// Every captured block passes, on the audio thread, through the voice-activity detector, the
// audio sink (which feeds the running speech engine) and then the publication of the newest
// frame, which the main thread reads whenever it needs it. Confined to the main thread.
class VoiceInput final : public QObject, public LevelSource {
    Q_OBJECT
public:
    using TapState = VoiceTapState;
    using AudioSink = VoiceAudioSink;

    struct Status {
        enum class Kind { failed, off, listening, denied };
        Kind kind = Kind::off;
        QString message;   // what failed, shown to the user; only with `failed`

        static Status off() { return {}; }
        static Status listening() { return {Kind::listening, {}}; }
        static Status denied() { return {Kind::denied, {}}; }
        static Status failed(const QString& message) { return {Kind::failed, message}; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    // Previous device name, new device name.
    using DeviceFallback = std::function<void(const QString&, const QString&)>;

    VoiceInput(std::shared_ptr<AudioBackend> backend, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~VoiceInput() override;

    const Status& status() const { return m_status; }
    // The device the running capture actually uses; none when not listening.
    const std::optional<AudioInputDevice>& activeDevice() const { return m_activeDevice; }
    // The microphones offered to the user, refreshed on every hardware change.
    const std::vector<AudioInputDevice>& devices() const { return m_devices; }
    // Called after the chosen device vanished and capture moved to another one.
    void setOnDeviceFallback(DeviceFallback callback) { m_onDeviceFallback = std::move(callback); }
    const QSet<QString>& owners() const { return m_owners; }

    // Adds the owner and, unless already listening, starts capture once microphone access is
    // granted and some owner is still left.
    QCoro::Task<> start(QString owner);
    // Removes the owner; true when no owner is left, and the caller then calls stopEngine().
    bool removeOwner(const QString& owner);
    // Stops capture; every reader sees the idle frame afterwards.
    void stopEngine();
    // Stops capture and starts it again while owners remain.
    void restart();
    // Hands the stored voice settings to the detector before its next block.
    void applySettings();

    // Three seconds of quiet, then four of speech (or as given): the calibrated floor and
    // speech level, or none when capture could not run. `progress` gets the fraction of the
    // current phase and the phase (false: quiet, true: speech) after every reading.
    using Progress = std::function<void(double fraction, bool speaking)>;
    QCoro::Task<std::optional<MicrophoneCalibration::Result>> calibrate(double quietSeconds, double speakSeconds,
                                                                        Progress progress);
    // One measuring phase: reads the newest frame 25 times a second.
    QCoro::Task<std::vector<VoiceFrame>> measure(double seconds, bool phase, Progress progress);

    // The newest published frame; the time is ignored.
    VoiceFrame currentFrame(double timeSeconds = 0.0) const override;
    // The hand-off with the audio thread; the word tracker installs its sink here.
    TapState& shared() { return *m_shared; }

signals:
    void statusChanged();
    void activeDeviceChanged();
    void devicesChanged();

private:
    // A configuration change is accepted at most once in this many seconds, and capture
    // restarts this long after it.
    static constexpr double kChangeWindow = 1.0;
    static constexpr double kRestartDelay = 0.3;

    void restartEngine();
    void refreshDevices();
    void configurationChanged();
    // Listening, and the capture delivers.
    bool capturing() const;
    void setStatus(const Status& status);
    void setActiveDevice(const std::optional<AudioInputDevice>& device);
    void setDevices(std::vector<AudioInputDevice> devices);

    std::shared_ptr<AudioBackend> m_backend;
    std::shared_ptr<Clock> m_clock;
    Status m_status;
    std::optional<AudioInputDevice> m_activeDevice;
    std::vector<AudioInputDevice> m_devices;
    DeviceFallback m_onDeviceFallback;
    std::shared_ptr<TapState> m_shared;
    std::unique_ptr<AudioBackend::Capture> m_engine;
    QSet<QString> m_owners;
    std::unique_ptr<DeviceObserver> m_deviceObserver;
    std::unique_ptr<AudioBackend::Subscription> m_configObserver;
    double m_startedAt;   // the last successful start or accepted change
    int m_starts = 0;     // successful starts so far
    std::unique_ptr<Clock::Timer> m_restartTimer;
    bool m_restartPending = false;
    std::unique_ptr<Clock::Timer> m_holdTimer;   // a change waiting for the window's end
    std::unique_ptr<Clock::Timer> m_spentHoldTimer;
    bool m_changeHeld = false;
};
