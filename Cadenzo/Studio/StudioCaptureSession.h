#pragma once

#include "StudioCaptureTake.h"

#include "Platform/Media/MediaDevices.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaInput.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A camera and a microphone opened together and read on a thread each: pictures go to the
// preview and, while a take is attached, into the take; sound goes to the level meter and the
// take. Opening and closing touch the devices and block, so they are done on the capture's
// own queue; everything else may be called from any thread.
class StudioCaptureSession {
public:
    enum class Device { camera, microphone };

    struct Events {
        // A preview picture and its capture time (camera thread). The next one is made only
        // after previewShown(), so a busy interface thread is never flooded.
        std::function<void(const QImage& image, double capturedAt)> preview;
        // A device stopped delivering (its thread). `delivered` tells whether it had delivered
        // anything before it failed.
        std::function<void(Device device, const MediaError& error, bool delivered)> failed;
    };

    struct Opening {
        std::shared_ptr<StudioCaptureSession> session;  // none when a device failed to open
        Device failedDevice = Device::camera;
        MediaError error;
    };

    // Opens the camera input and, when there is a microphone, the first of its inputs that
    // opens. Blocks on the devices.
    static Opening open(const MediaInputSpec& camera, const std::optional<MediaMicrophone>& microphone,
                        QSize previewBounds, Events events);
    ~StudioCaptureSession();

    // Starts reading both devices.
    void run();
    // Stops reading and closes the devices; an attached take learns that nothing more comes.
    // Blocks until both threads have ended, at most about one device read.
    void close();
    // Reading and no device has failed.
    bool isRunning() const;

    // The size, frame rate and sound channels a take of this session records.
    StudioCaptureTake::Format takeFormat() const { return m_format; }
    bool hasMicrophone() const { return m_microphone != nullptr; }

    // The take that receives what is captured from now on; none detaches it.
    void attach(std::shared_ptr<StudioCaptureTake> take);
    // The highest average power over the sound's channels, in dB of full scale, of what was
    // heard since the last call (the last value when nothing new came). None without a
    // microphone; minus infinity for silence or before any sound.
    std::optional<double> averagePowerDb();
    // The interface has taken the last preview picture.
    void previewShown() { m_previewWaiting.store(false); }

    // Pictures and sound blocks read so far (for measurements).
    std::int64_t picturesRead() const { return m_picturesRead.load(); }

    // Capture times on the capture clock for a device's own timestamps. A device stamps what
    // it captures on a clock of its own, regularly; reading it is delayed by a varying amount
    // (the machine is busy, a block is handed over late). The device's time plus the smallest
    // delay seen so far is when it captured, as closely as can be told, and stays as regular
    // as the device's own stamps.
    class DeviceClock {
    public:
        // `deviceSeconds`: the device's stamp for the end of what was read; `readAt`: when
        // the read returned. A device without stamps is taken at its read time.
        double capturedAt(double deviceSeconds, double readAt);

    private:
        static constexpr double kRestartSeconds = 1.0;
        std::optional<double> m_delay;
    };

private:
    StudioCaptureSession(std::unique_ptr<MediaInput> camera, std::unique_ptr<MediaInput> microphone, QSize previewBounds,
                         Events events);
    void readCamera();
    void readMicrophone();
    std::shared_ptr<StudioCaptureTake> currentTake() const;

    std::unique_ptr<MediaInput> m_camera;
    std::unique_ptr<MediaInput> m_microphone;
    const QSize m_previewBounds;
    const Events m_events;
    StudioCaptureTake::Format m_format;

    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_previewWaiting{false};
    std::atomic<std::int64_t> m_picturesRead{0};

    mutable std::mutex m_takeMutex;
    std::shared_ptr<StudioCaptureTake> m_take;

    std::mutex m_powerMutex;
    std::vector<double> m_sumSquares;  // per channel, since the last reading
    std::int64_t m_powerFrames = 0;
    double m_lastPowerDb;

    std::thread m_cameraThread;
    std::thread m_microphoneThread;
};
