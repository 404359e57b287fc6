/*
 * Plays prepared blocks of samples in place of a microphone, with devices, permission, errors and
 * interruptions set by the caller. The backend and its captures share one State, so a capture can
 * outlive the backend. Each started capture delivers from its own thread, which touches nothing in
 * State but the atomic block counter; the rest has no lock and must stay on one thread. start()
 * hands the thread its own blocks, loop flag and pace, so changing these later affects only
 * captures started afterwards.
 */
#include "ScriptedAudioBackend.h"

#include "HandlerList.h"
#include "WavFile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

class ScriptedCapture;

struct ScriptedAudioBackend::State {
    // Replaced as a whole, never edited in place: a running thread goes on reading the vector it
    // started with.
    std::shared_ptr<const std::vector<Block>> blocks = std::make_shared<std::vector<Block>>();
    bool loop = false;
    Pace pace = Pace::realTime;
    std::vector<Device> devices;
    std::optional<std::uint32_t> defaultId;
    Authorization authorization = Authorization::authorized;
    // A value answers requestAccess() at once; nullopt holds requests back until answerAccess().
    std::optional<bool> accessAnswer = true;
    std::vector<std::function<void(bool)>> heldRequests;
    int accessRequests = 0;
    std::optional<AudioFormat> inputFormat;
    std::optional<QString> unavailableReason;
    std::optional<QString> startError;
    HandlerList deviceObservers;
    // Not owned. A capture enters in start() and leaves in stop(), which its destructor also
    // calls, so no pointer here outlives its capture.
    std::list<ScriptedCapture*> running;
    int capturesStarted = 0;
    std::atomic<long long> blocksDelivered = 0;
};

class ScriptedCapture final : public AudioBackend::Capture {
public:
    explicit ScriptedCapture(std::shared_ptr<ScriptedAudioBackend::State> state) : m_state(std::move(state)) {}
    // Destroying a std::thread that is still joinable terminates the program, so the thread is
    // joined first.
    ~ScriptedCapture() override { stop(); }

    bool setDevice(std::uint32_t id) override {
        const auto& list = m_state->devices;
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == id; });
        // An unknown device, or one without input channels, is refused and the earlier choice
        // stays.
        if (it == list.end() || it->inputChannels < 1) return false;
        m_device = id;
        return true;
    }

    AudioFormat inputFormat() const override {
        // A format set by the caller wins over everything, even over having no device. Otherwise
        // the first block speaks for the whole source, and an empty source counts as 48 kHz mono.
        if (m_state->inputFormat) return *m_state->inputFormat;
        if (!m_device && !m_state->defaultId) return {};   // no microphone at all
        if (!m_state->blocks->empty()) return m_state->blocks->front().format;
        return AudioFormat{48000.0, 1};
    }

    std::optional<QString> unavailableReason() const override { return m_state->unavailableReason; }

    std::optional<QString> start(BlockHandler handler) override {
        // The thread stays joinable after its last block, so a capture that has played to its end
        // also needs stop() before it can start again.
        if (m_thread.joinable()) return QStringLiteral("already started");
        if (m_state->startError) return m_state->startError;
        // The default device is settled here and kept: a later change of default does not move
        // this capture, and removeDevice() can match it by id.
        if (!m_device) m_device = m_state->defaultId;
        m_stopping = false;
        m_interrupted = false;
        m_thread = std::thread([this, handler = std::move(handler), blocks = m_state->blocks, loop = m_state->loop,
                                pace = m_state->pace] { play(handler, *blocks, loop, pace); });
        ++m_state->capturesStarted;
        m_state->running.push_back(this);
        return std::nullopt;
    }

    void stop() override {
        {
            // Set under the lock, because otherwise the wake-up could fall between the thread's
            // check and its wait, and stop() would then hang until the block is due.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        // The lock is released by now, since the thread needs it to see m_stopping. Once joined,
        // no handler call is under way or will follow. The block handler itself must not call
        // stop(): a thread cannot join itself.
        if (m_thread.joinable()) m_thread.join();
        // Does nothing when the capture is not listed, so stop() may be called repeatedly or
        // without a start.
        m_state->running.remove(this);
    }

    std::optional<std::uint32_t> currentDevice() const override { return m_device; }
    bool interrupted() const override { return m_interrupted; }

    std::unique_ptr<AudioBackend::Subscription> observeConfigurationChanges(std::function<void()> handler) override {
        return m_configurationObservers.add(std::move(handler));
    }

    // Main thread: the configuration changed under this capture.
    void configurationChanged() { m_configurationObservers.notify(); }
    // Main thread: the stream broke (its device went away, the sound server went); nothing
    // more is delivered, and the observers are told.
    void interrupt() {
        // Set before the observers are told, so that they can distinguish a broken stream from a
        // mere configuration change.
        m_interrupted = true;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
        configurationChanged();
    }

private:
    void play(const BlockHandler& handler, const std::vector<ScriptedAudioBackend::Block>& blocks, bool loop,
              ScriptedAudioBackend::Pace pace) {
        using namespace std::chrono;
        const auto begin = steady_clock::now();
        double elapsed = 0.0;
        // The start time and `elapsed` carry over from one pass to the next, so a looped source
        // continues without a break. An empty source ends the thread even when looping, which
        // would otherwise spin.
        do {
            for (const auto& block : blocks) {
                if (pace == ScriptedAudioBackend::Pace::realTime && block.format.sampleRate > 0.0) {
                    // Due times count from the beginning, not from the previous block, so delays
                    // in the handler do not add up. With blocks of 480 frames at 48000 Hz, the
                    // first is due at once and the third after 20 ms.
                    const auto due = begin + duration_cast<steady_clock::duration>(duration<double>(elapsed));
                    std::unique_lock lock(m_mutex);
                    m_wake.wait_until(lock, due, [this] { return m_stopping; });
                }
                {
                    // Checked before each block at either pace, and unlocked again before the
                    // handler runs, so a slow handler does not keep stop() from setting the flag.
                    std::lock_guard lock(m_mutex);
                    if (m_stopping) return;
                }
                // At least 1, to avoid dividing by zero. 960 samples in 2 channels are passed on
                // as 480 frames.
                const int channels = std::max(block.format.channels, 1);
                handler(AudioBlock{block.samples.data(), static_cast<int>(block.samples.size()) / channels, block.format});
                m_state->blocksDelivered.fetch_add(1);
                if (block.format.sampleRate > 0.0)
                    elapsed += static_cast<double>(block.samples.size() / channels) / block.format.sampleRate;
            }
        } while (loop && !blocks.empty());
    }

    std::shared_ptr<ScriptedAudioBackend::State> m_state;
    std::optional<std::uint32_t> m_device;
    HandlerList m_configurationObservers;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_interrupted = false;   // main thread only
};

ScriptedAudioBackend::ScriptedAudioBackend() : m_state(std::make_shared<State>()) {}
ScriptedAudioBackend::~ScriptedAudioBackend() = default;

void ScriptedAudioBackend::setSource(const std::vector<float>& interleaved, AudioFormat format, bool loop) {
    std::vector<Block> blocks;
    // Counted in samples: with 2 channels a block takes 2 * kBlockFrames of them, so no frame is
    // split between blocks. The last block holds whatever remains.
    const auto step = static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(std::max(format.channels, 1));
    for (std::size_t i = 0; i < interleaved.size(); i += step) {
        const auto end = std::min(interleaved.size(), i + step);
        blocks.push_back(Block{std::vector<float>(interleaved.begin() + i, interleaved.begin() + end), format});
    }
    setBlocks(std::move(blocks), loop);
}

bool ScriptedAudioBackend::setSourceFile(const QString& path, bool loop, QString* error) {
    const auto wav = WavFile::read(path, error);
    // A file that cannot be read leaves the previous source in place.
    if (!wav) return false;
    setSource(wav->samples, wav->format, loop);
    return true;
}

void ScriptedAudioBackend::setBlocks(std::vector<Block> blocks, bool loop) {
    m_state->blocks = std::make_shared<const std::vector<Block>>(std::move(blocks));
    m_state->loop = loop;
}

void ScriptedAudioBackend::setPace(Pace pace) { m_state->pace = pace; }

// Only the device observers hear of this; unlike removeDevice(), it does not interrupt captures on
// a device missing from the new list.
void ScriptedAudioBackend::setDevices(std::vector<Device> devices, std::optional<std::uint32_t> defaultId) {
    m_state->devices = std::move(devices);
    m_state->defaultId = defaultId;
    m_state->deviceObservers.notify();
}

void ScriptedAudioBackend::addDevice(const Device& device) {
    m_state->devices.push_back(device);
    m_state->deviceObservers.notify();
}

void ScriptedAudioBackend::removeDevice(std::uint32_t id) {
    std::erase_if(m_state->devices, [&](const Device& d) { return d.id == id; });
    if (m_state->defaultId == id) m_state->defaultId.reset();
    // A copy, because an observer told by interrupt() may call stop(), which takes entries out of
    // the original list during the loop. The device is already gone from the list by then, and the
    // device observers hear of it last.
    const auto running = m_state->running;
    for (ScriptedCapture* capture : running)
        if (capture->currentDevice() == id) capture->interrupt();
    m_state->deviceObservers.notify();
}

void ScriptedAudioBackend::setDefaultInput(std::optional<std::uint32_t> id) {
    m_state->defaultId = id;
    m_state->deviceObservers.notify();
}

void ScriptedAudioBackend::setAuthorization(Authorization authorization) { m_state->authorization = authorization; }
void ScriptedAudioBackend::setAccessAnswer(std::optional<bool> granted) { m_state->accessAnswer = granted; }

void ScriptedAudioBackend::answerAccess(bool granted) {
    // Taken out first, so that a request made from one of these callbacks joins a fresh list
    // instead of the one being walked. The authorization is also set beforehand, so the callbacks
    // read the new state.
    auto held = std::move(m_state->heldRequests);
    m_state->heldRequests.clear();
    m_state->authorization = granted ? Authorization::authorized : Authorization::denied;
    for (auto& done : held) done(granted);
}

int ScriptedAudioBackend::accessRequests() const { return m_state->accessRequests; }

void ScriptedAudioBackend::setInputFormat(std::optional<AudioFormat> format) { m_state->inputFormat = format; }
void ScriptedAudioBackend::setUnavailableReason(std::optional<QString> reason) {
    m_state->unavailableReason = std::move(reason);
}
void ScriptedAudioBackend::setStartError(std::optional<QString> message) { m_state->startError = std::move(message); }

void ScriptedAudioBackend::changeConfiguration() {
    const auto running = m_state->running;
    for (ScriptedCapture* capture : running) capture->configurationChanged();
}

void ScriptedAudioBackend::interruptCaptures() {
    const auto running = m_state->running;
    for (ScriptedCapture* capture : running) capture->interrupt();
}

int ScriptedAudioBackend::capturesStarted() const { return m_state->capturesStarted; }
// Captures that were interrupted or have played their last block still count until stop().
int ScriptedAudioBackend::capturesRunning() const { return static_cast<int>(m_state->running.size()); }
long long ScriptedAudioBackend::blocksDelivered() const { return m_state->blocksDelivered.load(); }

std::vector<AudioBackend::Device> ScriptedAudioBackend::devices() { return m_state->devices; }

std::optional<AudioBackend::Device> ScriptedAudioBackend::device(std::uint32_t id) {
    for (const auto& d : m_state->devices)
        if (d.id == id) return d;
    return std::nullopt;
}

std::optional<std::uint32_t> ScriptedAudioBackend::defaultInputId() { return m_state->defaultId; }

std::unique_ptr<AudioBackend::Subscription> ScriptedAudioBackend::observeDevices(std::function<void()> handler) {
    return m_state->deviceObservers.add(std::move(handler));
}

AudioBackend::Authorization ScriptedAudioBackend::authorization() { return m_state->authorization; }

// With an answer prepared, `done` runs before this returns; otherwise it is kept and the
// authorization stays as it was. Held requests are counted too.
void ScriptedAudioBackend::requestAccess(std::function<void(bool)> done) {
    ++m_state->accessRequests;
    if (m_state->accessAnswer) {
        m_state->authorization = *m_state->accessAnswer ? Authorization::authorized : Authorization::denied;
        done(*m_state->accessAnswer);
    } else {
        m_state->heldRequests.push_back(std::move(done));
    }
}

std::unique_ptr<AudioBackend::Capture> ScriptedAudioBackend::makeCapture() {
    return std::make_unique<ScriptedCapture>(m_state);
}
