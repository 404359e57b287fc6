#include "StudioCapture.h"

#include "StudioCaptureQueue.h"
#include "StudioCaptureRules.h"
#include "StudioCaptureSession.h"
#include "StudioCaptureTake.h"

#include "Platform/Localization.h"
#include "Platform/Media/MediaInput.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

using Device = StudioCaptureSession::Device;

// What the queue's start task found and opened.
struct StudioCapture::Opened {
    enum class Outcome { noCamera, denied, failed, running };
    Outcome outcome = Outcome::noCamera;
    std::vector<MediaCamera> cameras;
    std::optional<MediaCamera> camera;
    std::shared_ptr<StudioCaptureSession> session;
    Device failedDevice = Device::camera;
    MediaError error;
};

// A take from startRecording() until its file has been handed to a stopRecording().
struct StudioCapture::TakeRecord {
    std::shared_ptr<StudioCaptureTake> take;
    bool ending = false;  // finish() was called
    bool done = false;    // the file is closed
    std::optional<QString> file;
    std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> waiting;

    void hand(const std::optional<QString>& value) {
        for (const auto& promise : waiting) {
            promise->addResult(value);
            promise->finish();
        }
        waiting.clear();
    }
};

namespace {

QString deviceName(const std::optional<MediaCamera>& camera) { return camera ? camera->name : QString(); }

// The text for a device that cannot be opened.
QString openFailureText(Device device, const QString& cameraName, const MediaError& error) {
    if (device == Device::camera) {
        if (error.deviceMissing()) return Localization::format(QStringLiteral("studio.capture.cameraMissing %@"), cameraName);
        if (error.deviceBusy()) return Localization::format(QStringLiteral("studio.capture.cameraBusy %@"), cameraName);
        return Localization::format(QStringLiteral("studio.capture.cameraUnavailable %@ %@"), cameraName, error.message);
    }
    if (error.deviceMissing()) return Localization::text(QStringLiteral("studio.capture.microphoneMissing"));
    if (error.deviceBusy()) return Localization::text(QStringLiteral("studio.capture.microphoneBusy"));
    return Localization::format(QStringLiteral("studio.capture.microphoneUnavailable %@"), error.message);
}

}  // namespace

StudioCapture::StudioCapture(std::shared_ptr<MediaDevices> devices, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_devices(std::move(devices)),
      m_clock(std::move(clock)),
      m_queue(std::make_unique<StudioCaptureQueue>()) {}

StudioCapture::~StudioCapture() {
    m_closing->store(true);
    m_meter.reset();
    ++m_generation;
    endSession();
    // Runs the closing of every session handed to the queue.
    m_queue.reset();
    if (m_take && !m_take->done) {
        // The take's own report is addressed to this object, which is going: a waiting stop
        // gets the file from here once it is closed.
        const std::shared_ptr<StudioCaptureTake> take = m_take->take;
        take->wait();
        const auto result = take->result();
        m_take->hand(result && result->ok ? m_take->file : std::nullopt);
    }
}

QCoro::Task<> StudioCapture::start(std::optional<QString> cameraID, std::optional<QString> microphoneUID) {
    const std::uint64_t generation = ++m_generation;
    endSession();
    auto promise = std::make_shared<QPromise<std::shared_ptr<Opened>>>();
    QFuture<std::shared_ptr<Opened>> opening = promise->future();
    promise->start();
    m_queue->post([devices = m_devices, cameraID, microphoneUID, bounds = m_previewBounds, generation, promise,
                   closing = m_closing, capture = this] {
        // A capture that is going opens nothing more.
        promise->addResult(closing->load() ? std::make_shared<Opened>()
                                           : std::make_shared<Opened>(openDevices(*devices, cameraID, microphoneUID,
                                                                                  bounds, generation, capture)));
        promise->finish();
    });
    QPointer<StudioCapture> self(this);
    const std::shared_ptr<Opened> opened = co_await opening;
    if (!self) co_return;
    if (generation != m_generation) {
        // Stopped or started again meanwhile: what this start opened is closed unused.
        if (opened->session) m_queue->post([session = std::move(opened->session)]() mutable { session.reset(); });
        co_return;
    }
    apply(std::move(*opened), generation);
}

StudioCapture::Opened StudioCapture::openDevices(MediaDevices& devices, const std::optional<QString>& cameraID,
                                                 const std::optional<QString>& microphoneUID, QSize previewBounds,
                                                 std::uint64_t generation, StudioCapture* capture) {
    Opened opened;
    opened.cameras = devices.cameras();
    const auto chosen = StudioCaptureRules::chooseCamera(opened.cameras, cameraID, devices.defaultCameraId());
    if (!chosen) {
        opened.outcome = Opened::Outcome::noCamera;
        return opened;
    }
    opened.camera = opened.cameras[*chosen];
    const auto format = StudioCaptureRules::chooseFormat(opened.camera->formats);
    const MediaInputSpec input = format ? opened.camera->formats[*format].input : opened.camera->input;

    // The session's threads report back as queued calls on the capture; they run only once
    // the capture has taken the session, and end before the capture does.
    StudioCaptureSession::Events events;
    events.preview = [capture, generation](const QImage& image, double capturedAt) {
        QMetaObject::invokeMethod(
            capture, [capture, generation, image, capturedAt] { capture->onPreview(generation, image, capturedAt); },
            Qt::QueuedConnection);
    };
    events.failed = [capture, generation](Device device, const MediaError&, bool delivered) {
        QMetaObject::invokeMethod(
            capture, [capture, generation, device, delivered] { capture->onDeviceFailed(generation, int(device), delivered); },
            Qt::QueuedConnection);
    };
    StudioCaptureSession::Opening opening =
        StudioCaptureSession::open(input, devices.microphone(microphoneUID), previewBounds, std::move(events));
    if (!opening.session) {
        opened.outcome = opening.error.permissionDenied() ? Opened::Outcome::denied : Opened::Outcome::failed;
        opened.failedDevice = opening.failedDevice;
        opened.error = opening.error;
        return opened;
    }
    opened.session = std::move(opening.session);
    opened.outcome = Opened::Outcome::running;
    return opened;
}

void StudioCapture::apply(Opened opened, std::uint64_t generation) {
    setCameras(std::move(opened.cameras));
    switch (opened.outcome) {
    case Opened::Outcome::noCamera:
        setState(State::failed(Localization::text(QStringLiteral("studio.capture.noCamera"))));
        return;
    case Opened::Outcome::denied:
        setState(State::denied());
        return;
    case Opened::Outcome::failed:
        setState(State::failed(openFailureText(opened.failedDevice, deviceName(opened.camera), opened.error)));
        return;
    case Opened::Outcome::running:
        break;
    }
    m_session = std::move(opened.session);
    m_sessionGeneration = generation;
    setCamera(std::move(opened.camera));
    m_session->run();
    setState(State::running());
    startMeter();
}

void StudioCapture::stop() {
    ++m_generation;
    m_meter.reset();
    endSession();
    setState(State::idle());
}

void StudioCapture::endSession() {
    if (m_take && !m_take->done && !m_take->ending) {
        m_take->ending = true;
        m_take->take->finish(MediaInput::clockSeconds());
    }
    if (m_session) {
        // Closing waits for the device threads: the queue does it.
        m_queue->post([session = std::move(m_session)]() mutable {
            session->close();
            session.reset();
        });
    }
}

void StudioCapture::onDeviceFailed(std::uint64_t generation, int device, bool delivered) {
    if (!m_session || generation != m_sessionGeneration) return;
    // A camera that opened but never delivered did not start; one that delivered went away.
    QString text;
    if (Device(device) == Device::microphone)
        text = Localization::text(QStringLiteral("studio.capture.microphoneLost"));
    else if (!delivered)
        text = Localization::text(QStringLiteral("studio.capture.failed"));
    else
        text = Localization::format(QStringLiteral("studio.capture.cameraLost %@"), deviceName(m_camera));
    // A take in progress ends with what was captured so far; its file stays playable and
    // goes to the next stopRecording().
    endSession();
    setState(State::failed(text));
}

void StudioCapture::onPreview(std::uint64_t generation, const QImage& image, double capturedAt) {
    if (!m_session || generation != m_sessionGeneration) return;
    m_preview = image;
    m_previewCapturedAt = capturedAt;
    m_session->previewShown();
    emit previewChanged();
}

std::optional<QString> StudioCapture::startRecording(const QString& file) {
    if (m_state.kind != State::Kind::running || !m_session || !m_session->isRunning())
        return Localization::text(QStringLiteral("studio.capture.notRunning"));
    // A folder that cannot be made shows up as a take that could not be written.
    QDir().mkpath(QFileInfo(file).absolutePath());
    auto record = std::make_shared<TakeRecord>();
    record->file = file;
    std::weak_ptr<TakeRecord> weakRecord = record;
    record->take = std::make_shared<StudioCaptureTake>(
        file, m_session->takeFormat(), MediaInput::clockSeconds(),
        [this, weakRecord](const StudioCaptureTake::Result& result) {
            const bool ok = result.ok;
            QMetaObject::invokeMethod(
                this,
                [this, weakRecord, ok] {
                    if (auto record = weakRecord.lock()) onTakeDone(record, ok);
                },
                Qt::QueuedConnection);
        });
    // A file an earlier take left unclaimed is let go; a take still being closed finishes on
    // the queue, so this thread does not wait for it.
    if (m_take && !m_take->done) {
        m_take->hand(std::nullopt);
        m_queue->post([take = std::move(m_take->take)]() mutable { take.reset(); });
    }
    m_take = record;
    m_session->attach(record->take);
    setState(State::recording());
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> StudioCapture::stopRecording() {
    const std::shared_ptr<TakeRecord> record = m_take;
    if (!record) co_return std::nullopt;
    if (record->done) {
        m_take.reset();
        co_return record->file;
    }
    if (!record->ending) {
        record->ending = true;
        record->take->finish(MediaInput::clockSeconds());
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> finished = promise->future();
    promise->start();
    record->waiting.push_back(promise);
    const std::optional<QString> file = co_await finished;
    co_return file;
}

void StudioCapture::onTakeDone(const std::shared_ptr<TakeRecord>& record, bool ok) {
    record->done = true;
    if (!ok) record->file.reset();
    if (m_take == record) {
        if (m_state.kind == State::Kind::recording)
            setState(m_session && m_session->isRunning() ? State::running() : State::idle());
        if (m_session) m_session->attach(nullptr);
        // A waiting stop takes the file; otherwise it waits for the next one.
        if (!record->waiting.empty()) m_take.reset();
    }
    record->take.reset();
    record->hand(record->file);
}

void StudioCapture::startMeter() {
    m_meter = m_clock->schedule(StudioCaptureRules::kMeterSeconds, [this] { meterTick(); });
}

void StudioCapture::meterTick() {
    const std::optional<double> power = m_session ? m_session->averagePowerDb() : std::nullopt;
    m_level = StudioCaptureRules::meterStep(m_level, StudioCaptureRules::meterTarget(power));
    emit levelChanged();
    // Last: the timer that runs this is replaced here.
    startMeter();
}

bool StudioCapture::usesContinuityCamera() const {
    return m_camera && StudioCaptureRules::isPhoneCamera(*m_camera);
}

void StudioCapture::setState(State state) {
    if (state == m_state) return;
    m_state = std::move(state);
    emit stateChanged();
}

void StudioCapture::setCameras(std::vector<MediaCamera> cameras) {
    if (cameras == m_cameras) return;
    m_cameras = std::move(cameras);
    emit camerasChanged();
}

void StudioCapture::setCamera(std::optional<MediaCamera> camera) {
    const bool same = camera.has_value() == m_camera.has_value() && (!camera || camera->id == m_camera->id);
    m_camera = std::move(camera);
    if (!same) emit cameraChanged();
}
