/*
 * Opens a camera and an optional microphone and reads each on its own thread until the session is
 * closed or that device fails. Each thread puts what it reads on the capture clock and pushes it
 * into the take attached at that moment; pictures also go to the preview callback, and sound adds
 * to the sums that averagePowerDb() empties. The attached take and the power sums are shared
 * between threads, each under its own mutex. Closing is final, because m_stopping is never
 * cleared.
 */
#include "StudioCaptureSession.h"

#include "Platform/Media/MediaImage.h"
#include "Platform/Media/MediaSamples.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

MediaInput::Options deviceOptions(bool video) {
    MediaInput::Options options;
    options.video = video;
    options.audio = !video;
    options.videoThreads = 1;
    options.nonBlocking = true;
    return options;
}

}  // namespace

// Stamps 10.00, 10.04 and 10.08 read at 100.05, 100.07 and 100.20 have delays 90.05, 90.03 and
// 90.12. They give 100.05, 100.07 and 100.11, so the late third read does not shift its capture
// time. The result is never later than readAt.
double StudioCaptureSession::DeviceClock::capturedAt(double deviceSeconds, double readAt) {
    if (!std::isfinite(deviceSeconds)) return readAt;
    const double delay = readAt - deviceSeconds;
    // A delay far above the smallest one is no delay but the device's clock starting over.
    if (!m_delay || delay < *m_delay || delay - *m_delay > kRestartSeconds) m_delay = delay;
    return deviceSeconds + *m_delay;
}

StudioCaptureSession::Opening StudioCaptureSession::open(const MediaInputSpec& camera,
                                                         const std::optional<MediaMicrophone>& microphone,
                                                         QSize previewBounds, Events events) {
    Opening opening;
    std::unique_ptr<MediaInput> cameraInput = MediaInput::open(camera, deviceOptions(true), &opening.error);
    // An input without a video stream is treated like one that did not open; the constructor
    // relies on this when it dereferences video().
    if (cameraInput && !cameraInput->video()) {
        cameraInput.reset();
        opening.error = MediaError::described(QStringLiteral("the camera delivers no pictures"));
    }
    if (!cameraInput) {
        opening.failedDevice = Device::camera;
        return opening;
    }
    std::unique_ptr<MediaInput> microphoneInput;
    if (microphone) {
        // The first input that opens wins; when none does, a refused access is what the user
        // needs to hear of, else the first input's failure.
        std::optional<MediaError> refusal;
        std::optional<MediaError> first;
        for (const MediaInputSpec& input : microphone->inputs) {
            MediaError error;
            microphoneInput = MediaInput::open(input, deviceOptions(false), &error);
            if (microphoneInput && !microphoneInput->audio()) {
                microphoneInput.reset();
                error = MediaError::described(QStringLiteral("the microphone delivers no sound"));
            }
            if (microphoneInput) break;
            if (error.permissionDenied() && !refusal) refusal = error;
            if (!first) first = error;
        }
        if (!microphoneInput) {
            opening.failedDevice = Device::microphone;
            // `first` is unset here only when the microphone lists no inputs.
            opening.error = refusal ? *refusal
                                    : first.value_or(MediaError::described(QStringLiteral("the microphone has no input")));
            return opening;
        }
    }
    // The constructor is private, so std::make_shared could not call it.
    opening.session.reset(
        new StudioCaptureSession(std::move(cameraInput), std::move(microphoneInput), previewBounds, std::move(events)));
    return opening;
}

StudioCaptureSession::StudioCaptureSession(std::unique_ptr<MediaInput> camera, std::unique_ptr<MediaInput> microphone,
                                           QSize previewBounds, Events events)
    : m_camera(std::move(camera)),
      m_microphone(std::move(microphone)),
      m_previewBounds(previewBounds),
      m_events(std::move(events)),
      m_lastPowerDb(-std::numeric_limits<double>::infinity()) {
    const MediaStreamInfo video = *m_camera->video();
    m_format.width = video.width;
    m_format.height = video.height;
    if (video.frameRateNumerator > 0) {
        m_format.frameRateNumerator = video.frameRateNumerator;
        m_format.frameRateDenominator = video.frameRateDenominator;
    }
    if (m_microphone) m_format.audioChannels = std::clamp(m_microphone->audio()->channels, 1, 2);
    m_sumSquares.assign(std::size_t(std::max(m_format.audioChannels, 1)), 0.0);
}

StudioCaptureSession::~StudioCaptureSession() { close(); }

void StudioCaptureSession::run() {
    // A second call must not assign to a thread that is still joinable, which would terminate the
    // program.
    if (m_running.exchange(true)) return;
    m_cameraThread = std::thread([this] { readCamera(); });
    if (m_microphone) m_microphoneThread = std::thread([this] { readMicrophone(); });
}

void StudioCaptureSession::close() {
    // Set before the interrupts, so that a read they cut short is taken as a stop and not reported
    // as a device failure.
    m_stopping.store(true);
    m_camera->interrupt();
    if (m_microphone) m_microphone->interrupt();
    // The joinable() checks let the destructor close again after an explicit close(). The failed
    // and preview callbacks run on these threads, so they must not call close(): a thread cannot
    // join itself.
    if (m_cameraThread.joinable()) m_cameraThread.join();
    if (m_microphoneThread.joinable()) m_microphoneThread.join();
    m_running.store(false);
    // Detached only after the joins, when neither thread can push any more.
    attach(nullptr);
}

bool StudioCaptureSession::isRunning() const { return m_running.load() && !m_failed.load() && !m_stopping.load(); }

void StudioCaptureSession::attach(std::shared_ptr<StudioCaptureTake> take) {
    std::shared_ptr<StudioCaptureTake> previous;
    {
        std::lock_guard lock(m_takeMutex);
        previous = std::exchange(m_take, std::move(take));
    }
    // Called outside m_takeMutex, so the device threads are not held up. One that copied the
    // pointer just before the exchange may still push once more to the previous take.
    if (previous) previous->streamsEnded();
}

std::shared_ptr<StudioCaptureTake> StudioCaptureSession::currentTake() const {
    std::lock_guard lock(m_takeMutex);
    return m_take;
}

std::optional<double> StudioCaptureSession::averagePowerDb() {
    if (!m_microphone) return std::nullopt;
    std::lock_guard lock(m_powerMutex);
    // Reading empties the sums, so two callers would each get only part of the sound. A loudest
    // mean square of 0.01 gives -20 dB.
    if (m_powerFrames > 0) {
        double loudest = 0.0;
        for (double& sum : m_sumSquares) {
            loudest = std::max(loudest, sum / double(m_powerFrames));
            sum = 0.0;
        }
        m_powerFrames = 0;
        m_lastPowerDb = loudest > 0.0 ? 10.0 * std::log10(loudest) : -std::numeric_limits<double>::infinity();
    }
    return m_lastPowerDb;
}

void StudioCaptureSession::readCamera() {
    MediaImageScaler scaler;
    DeviceClock clock;
    bool delivered = false;
    while (!m_stopping.load()) {
        MediaError error;
        const MediaFrame frame = m_camera->read(&error);
        const double readAt = MediaInput::clockSeconds();
        if (frame.isNull()) {
            if (m_stopping.load()) break;
            // Set before the callback, so isRunning() is already false when the handler runs.
            m_failed.store(true);
            if (m_events.failed) m_events.failed(Device::camera, error, delivered);
            break;
        }
        if (frame.kind() != MediaFrame::Kind::video) continue;
        delivered = true;
        ++m_picturesRead;
        const double capturedAt = clock.capturedAt(frame.timeSeconds(), readAt);
        if (auto take = currentTake()) take->pushVideo(frame, capturedAt);
        // The exchange claims the one preview slot; while it is taken, pictures are not even
        // scaled.
        if (m_events.preview && !m_previewWaiting.exchange(true)) {
            const QImage image = scaler.toImage(frame, m_previewBounds);
            // No previewShown() will follow a picture that was not sent, so the slot is given back
            // here.
            if (image.isNull())
                m_previewWaiting.store(false);
            else
                m_events.preview(image, capturedAt);
        }
    }
}

void StudioCaptureSession::readMicrophone() {
    const int channels = m_format.audioChannels;
    MediaSampleConverter converter(StudioCaptureTake::kSampleRate, channels);
    std::vector<float> samples;
    DeviceClock clock;
    bool delivered = false;
    while (!m_stopping.load()) {
        MediaError error;
        const MediaFrame frame = m_microphone->read(&error);
        const double readAt = MediaInput::clockSeconds();
        if (frame.isNull()) {
            if (m_stopping.load()) break;
            m_failed.store(true);
            if (m_events.failed) m_events.failed(Device::microphone, error, delivered);
            break;
        }
        samples.clear();
        if (!converter.convert(frame, samples) || samples.empty()) continue;
        delivered = true;
        const int frames = int(samples.size() / channels);
        {
            std::lock_guard lock(m_powerMutex);
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c) {
                    const double value = samples[std::size_t(i) * channels + c];
                    m_sumSquares[std::size_t(c)] += value * value;
                }
            m_powerFrames += frames;
        }
        // A block can be read once its last sample was heard.
        const double blockSeconds = double(frame.sampleCount()) / std::max(frame.sampleRate(), 1);
        // The clock compares the block's end with the read time, then the length comes off again:
        // a 480-sample block at 48,000 Hz stamped 2.00 goes in as 2.01, and the result is the time
        // of its first sample.
        const double capturedAt = clock.capturedAt(frame.timeSeconds() + blockSeconds, readAt) - blockSeconds;
        if (auto take = currentTake()) take->pushAudio(samples.data(), frames, capturedAt);
    }
}
