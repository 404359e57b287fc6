#include "VoiceInput.h"

#include "VoiceSettings.h"

#include "Platform/Localization.h"

#include <QPointer>

#include <coroutine>
#include <limits>
#include <utility>

namespace {

VoiceActivityDetector::Settings detectorSettings(const VoiceSettings& voice) {
    VoiceActivityDetector::Settings s;
    s.margin = voice.margin;
    s.voicing = 0.45;
    s.onsetFrames = 3;
    s.maxConcentration = 0.35;
    s.minBandShare = 0.12;
    s.maxTonality = 0.97;
    s.hangover = 0.6;
    s.fixedFloorDB = voice.calibratedFloorDB;
    s.speechDB = voice.calibratedSpeechDB;
    return s;
}

// Waits for the answer to a microphone-access request, which may come at once or later.
struct AccessRequest {
    struct Answer {
        bool answered = false;
        bool granted = false;
        std::coroutine_handle<> waiting;
    };
    AudioBackend& backend;
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        backend.requestAccess([answer = answer](bool granted) {
            answer->answered = true;
            answer->granted = granted;
            if (auto waiting = std::exchange(answer->waiting, {})) waiting.resume();
        });
        if (answer->answered) return false;
        answer->waiting = handle;
        return true;
    }
    bool await_resume() const noexcept { return answer->granted; }
};

const QString kCalibrationOwner = QStringLiteral("calibration");

}  // namespace

VoiceInput::VoiceInput(std::shared_ptr<AudioBackend> backend, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_backend(std::move(backend)),
      m_clock(std::move(clock)),
      m_devices(AudioInputDevice::all(*m_backend)),
      m_shared(std::make_shared<TapState>()),
      m_startedAt(-std::numeric_limits<double>::infinity()) {
    m_deviceObserver = std::make_unique<DeviceObserver>(*m_backend, [this] {
        QMetaObject::invokeMethod(this, [this] { refreshDevices(); }, Qt::QueuedConnection);
    });
}

VoiceInput::~VoiceInput() {
    m_holdTimer.reset();
    m_spentHoldTimer.reset();
    m_restartTimer.reset();
    m_configObserver.reset();
    m_deviceObserver.reset();
    m_engine.reset();
}

QCoro::Task<> VoiceInput::start(QString owner) {
    m_owners.insert(owner);
    if (m_status.kind == Status::Kind::listening) co_return;
    switch (m_backend->authorization()) {
    case AudioBackend::Authorization::notDetermined: {
        QPointer<VoiceInput> self(this);
        // A named awaiter: GCC 12 destroys a temporary one twice inside a coroutine.
        AccessRequest request{*m_backend};
        const bool granted = co_await request;
        if (!self) co_return;
        if (!granted) {
            setStatus(Status::denied());
        } else if (!m_owners.isEmpty() && m_status.kind != Status::Kind::listening) {
            restartEngine();
        }
        break;
    }
    case AudioBackend::Authorization::authorized:
        if (!m_owners.isEmpty()) restartEngine();
        break;
    case AudioBackend::Authorization::denied:
    case AudioBackend::Authorization::restricted:
        setStatus(Status::denied());
        break;
    }
}

bool VoiceInput::removeOwner(const QString& owner) {
    m_owners.remove(owner);
    return m_owners.isEmpty();
}

void VoiceInput::restartEngine() {
    m_configObserver.reset();
    if (m_engine) m_engine->stop();
    m_engine = m_backend->makeCapture();

    const VoiceSettings settings = VoiceSettings::load();
    std::optional<AudioInputDevice> chosen;
    if (settings.deviceUID) chosen = AudioInputDevice::find(*m_backend, *settings.deviceUID);
    if (!chosen) {
        const auto defaultId = m_backend->defaultInputId();
        if (defaultId && *defaultId != 0) chosen = AudioInputDevice::fromId(*m_backend, *defaultId);
    }
    if (chosen) m_engine->setDevice(chosen->id);   // on failure the capture keeps its default

    if (!m_engine->inputFormat().usable()) {
        // The system's own reason when it has one (the sound server is not running).
        setStatus(Status::failed(m_engine->unavailableReason().value_or(Localization::text(QStringLiteral("voice.error.noInput")))));
        return;
    }

    m_shared->configure(detectorSettings(settings));
    const std::shared_ptr<TapState> shared = m_shared;
    // Between words nothing needs the sound at once: the capture may then batch it. The handler
    // lives inside the capture, so the capture outlives every call of it.
    AudioBackend::Capture* capture = m_engine.get();
    if (const auto error = m_engine->start([shared, capture](const AudioBlock& block) {
            shared->process(block);
            capture->setPrompt(shared->hearsVoice());
        })) {
        setStatus(Status::failed(*error));
    } else {
        m_startedAt = m_clock->now();
        ++m_starts;
        // The device first: whoever sees the capture listening can tell on which microphone.
        const auto current = m_engine->currentDevice();
        setActiveDevice(current ? AudioInputDevice::fromId(*m_backend, *current) : std::nullopt);
        setStatus(Status::listening());
    }

    QPointer<VoiceInput> self(this);
    m_configObserver = m_engine->observeConfigurationChanges([self] {
        if (self) self->configurationChanged();
    });
}

void VoiceInput::stopEngine() {
    m_configObserver.reset();
    if (m_engine) m_engine->stop();
    setStatus(Status::off());
    setActiveDevice(std::nullopt);
    m_shared->publish(VoiceFrame::idle());
}

void VoiceInput::restart() {
    if (m_status.kind != Status::Kind::listening && m_owners.isEmpty()) return;
    stopEngine();
    if (!m_owners.isEmpty()) restartEngine();
}

bool VoiceInput::capturing() const {
    return m_status.kind == Status::Kind::listening && m_engine && !m_engine->interrupted();
}

void VoiceInput::configurationChanged() {
    // Nothing arrives from a broken capture: every reader sees silence at once, not the last
    // block it heard (the prompter would glow on as if it heard speech).
    if (!capturing()) m_shared->publish(VoiceFrame::idle());
    if (m_restartPending) return;   // the restart on its way answers this change too
    const double now = m_clock->now();
    if (now - m_startedAt > kChangeWindow) {
        m_startedAt = now;
        m_restartPending = true;
        m_restartTimer = m_clock->schedule(kRestartDelay, [this, starts = m_starts] {
            m_restartPending = false;
            // Capture that started anew meanwhile (the device list moved it) already answers it.
            if (capturing() && m_starts != starts) return;
            restart();
        });
        return;
    }
    // Within the window after a start or an accepted change, a change is dropped while capture
    // runs (starting a capture may itself be reported as a change). While nothing captures, it
    // waits for the window to end instead: a sound server that came back at once would
    // otherwise never be tried again.
    if (capturing() || m_changeHeld) return;
    m_changeHeld = true;
    const double heldSince = m_startedAt;
    std::unique_ptr<Clock::Timer> next = m_clock->schedule(m_startedAt + kChangeWindow - now, [this, heldSince] {
        m_changeHeld = false;
        if (capturing()) return;
        if (m_startedAt == heldSince) m_startedAt = -std::numeric_limits<double>::infinity();   // the window is over
        configurationChanged();
    });
    // It may be held again from inside its own wait, which must not be destroyed while it runs.
    m_spentHoldTimer = std::move(m_holdTimer);
    m_holdTimer = std::move(next);
}

void VoiceInput::refreshDevices() {
    const std::optional<AudioInputDevice> remembered = m_activeDevice;
    setDevices(AudioInputDevice::all(*m_backend));
    // A start that was refused tries again when the inputs change (a microphone plugged in, the
    // sound server back), as after any accepted configuration change.
    if (m_status.kind == Status::Kind::failed && !m_owners.isEmpty()) configurationChanged();
    if (m_status.kind != Status::Kind::listening) return;

    const VoiceSettings settings = VoiceSettings::load();
    if (settings.deviceUID) {
        const bool present = std::any_of(m_devices.begin(), m_devices.end(),
                                         [&](const AudioInputDevice& d) { return d.uid == *settings.deviceUID; });
        // A chosen microphone that comes back while capture runs on the fallback is taken
        // at the next start, not in the middle of a reading.
        if (present) return;
        restart();   // falls back to the default input
        if (remembered && m_activeDevice && m_onDeviceFallback) m_onDeviceFallback(remembered->name, m_activeDevice->name);
        return;
    }
    const auto defaultId = m_backend->defaultInputId();
    const bool readable = defaultId && *defaultId != 0;
    if (!remembered) {
        if (readable) restart();
    } else if (!(readable && *defaultId == remembered->id)) {
        restart();
    }
}

void VoiceInput::applySettings() { m_shared->setPendingSettings(detectorSettings(VoiceSettings::load())); }

VoiceFrame VoiceInput::currentFrame(double) const { return m_shared->output(); }

QCoro::Task<std::vector<VoiceFrame>> VoiceInput::measure(double seconds, bool phase, Progress progress) {
    // Keep what the readings need, so they never reach into a voice input that went away.
    const std::shared_ptr<TapState> shared = m_shared;
    const std::shared_ptr<Clock> clock = m_clock;
    std::vector<VoiceFrame> frames;
    const double readings = seconds * 25.0;
    const int count = readings > 0.0 ? static_cast<int>(readings) : 0;   // negative or NaN: none
    frames.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        co_await clock->sleep(0.04);
        frames.push_back(shared->output());
        if (progress) progress(static_cast<double>(i) / count, phase);
    }
    co_return frames;
}

QCoro::Task<std::optional<MicrophoneCalibration::Result>> VoiceInput::calibrate(double quietSeconds,
                                                                               double speakSeconds,
                                                                               Progress progress) {
    QPointer<VoiceInput> self(this);
    auto starting = start(kCalibrationOwner);
    co_await starting;
    if (!self) co_return std::nullopt;
    if (m_status.kind != Status::Kind::listening) {
        if (removeOwner(kCalibrationOwner)) stopEngine();
        co_return std::nullopt;
    }
    auto quietPhase = measure(quietSeconds, false, progress);
    const auto quiet = co_await quietPhase;
    if (!self) co_return std::nullopt;
    auto speechPhase = measure(speakSeconds, true, progress);
    const auto speech = co_await speechPhase;
    if (!self) co_return std::nullopt;
    if (removeOwner(kCalibrationOwner)) stopEngine();
    co_return MicrophoneCalibration::result(quiet, speech);
}

void VoiceInput::setStatus(const Status& status) {
    if (status == m_status) return;
    m_status = status;
    emit statusChanged();
}

void VoiceInput::setActiveDevice(const std::optional<AudioInputDevice>& device) {
    if (device == m_activeDevice) return;
    m_activeDevice = device;
    emit activeDeviceChanged();
}

void VoiceInput::setDevices(std::vector<AudioInputDevice> devices) {
    if (devices == m_devices) return;
    m_devices = std::move(devices);
    emit devicesChanged();
}
