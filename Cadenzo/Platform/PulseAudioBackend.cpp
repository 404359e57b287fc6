#include "AudioBackend.h"

#include "HandlerList.h"
#include "Localization.h"

#include <QObject>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// The first connection waits this long for the server's answer before the program goes on
// without inputs (the server may come later).
constexpr pa_usec_t kFirstAnswerWait = 800 * PA_USEC_PER_MSEC;
// A recording stream that the server has not accepted by then counts as refused.
constexpr pa_usec_t kStartWait = 3 * PA_USEC_PER_SEC;
// The server sends what it recorded in pieces of this many blocks: 43 ms at 48 kHz while the
// capture is prompt, 171 ms while its owner hears nothing that needs an answer soon. Each piece
// wakes this process and the server: a room left silent costs a quarter of the wake-ups.
constexpr int kPromptBlocks = 2;
constexpr int kRelaxedBlocks = 8;
// Reconnection after the server went away: first soon, then less and less often.
constexpr pa_usec_t kFirstRetry = 250 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kLongestRetry = 2 * PA_USEC_PER_SEC;

// One input as the server reports it.
struct Source {
    std::string name;   // persistent: what the user's choice stores
    QString description;
    pa_sample_spec spec{};
    pa_channel_map map{};
    bool isVirtual = false;

    bool operator==(const Source& o) const {
        return name == o.name && description == o.description && spec.rate == o.spec.rate &&
               spec.channels == o.spec.channels && isVirtual == o.isVirtual;
    }
};

// What the server said last; the main thread reads it without waiting for the server.
struct Inputs {
    std::vector<Source> sources;   // in the server's order
    std::string defaultSource;
    bool operator==(const Inputs&) const = default;

    const Source* find(const std::string& name) const {
        const auto it = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.name == name; });
        return it == sources.end() ? nullptr : &*it;
    }
};

// The main loop's time `usec` from now.
timeval after(pa_usec_t usec) {
    timeval when{};
    pa_gettimeofday(&when);
    return *pa_timeval_add(&when, usec);
}

// The threaded main loop's lock, held for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// The connection to the sound server, shared by the backend and its captures. A thread of
// libpulse's runs the connection: it keeps the list of inputs up to date from the server's
// events and, when the server goes away, connects again with growing pauses until it is back.
// The main thread learns of changes through posted notifications.
class PulseServer {
public:
    PulseServer() : m_mainThread(std::make_unique<QObject>()), m_loop(pa_threaded_mainloop_new()) {
        if (!m_loop) return;
        pa_threaded_mainloop_set_name(m_loop, "cadenzo.audio");
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
            return;
        }
        LoopLock lock(m_loop);
        connect();
        // The first list of inputs is there when the program starts, unless the server is slow.
        waitLocked(kFirstAnswerWait, [&] { return m_answered; });
    }

    ~PulseServer() {
        if (!m_loop) return;
        {
            LoopLock lock(m_loop);
            if (m_retry) api()->time_free(m_retry);
            m_retry = nullptr;
            dropContext();
        }
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    pa_threaded_mainloop* loop() const { return m_loop; }
    // Where notifications for the main thread are posted.
    QObject* mainThread() const { return m_mainThread.get(); }

    Inputs inputs() const {
        std::lock_guard lock(m_inputsMutex);
        return m_inputs;
    }

    // A device keeps its number for the life of the process, also across server restarts.
    std::uint32_t numberFor(const std::string& name) {
        std::lock_guard lock(m_inputsMutex);
        return m_numbers.try_emplace(name, std::uint32_t(m_numbers.size() + 1)).first->second;
    }
    std::optional<std::string> nameFor(std::uint32_t number) const {
        std::lock_guard lock(m_inputsMutex);
        for (const auto& [name, n] : m_numbers)
            if (n == number) return name;
        return std::nullopt;
    }

    std::unique_ptr<AudioBackend::Subscription> observeInputs(std::function<void()> handler) {
        return m_inputObservers.add(std::move(handler));
    }

    // With the loop locked: the connected context, or none while the server is away.
    pa_context* readyContext() const {
        return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY ? m_context : nullptr;
    }

    // With the loop locked, on the main thread: waits until `done()` or `usec` passed.
    template <typename Done>
    bool waitLocked(pa_usec_t usec, const Done& done) {
        struct Deadline {
            pa_threaded_mainloop* loop;
            bool passed = false;
        } deadline{m_loop};
        const timeval when = after(usec);
        pa_time_event* timer = api()->time_new(
            api(), &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* d = static_cast<Deadline*>(data);
                d->passed = true;
                pa_threaded_mainloop_signal(d->loop, 0);
            },
            &deadline);
        while (!done() && !deadline.passed) pa_threaded_mainloop_wait(m_loop);
        api()->time_free(timer);
        return done();
    }

private:
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(m_loop); }

    // Loop thread (or the constructor, holding the lock) from here on.

    void connect() {
        m_context = pa_context_new(api(), "Cadenzo");
        if (!m_context) {
            retryLater();
            return;
        }
        pa_context_set_state_callback(m_context, &PulseServer::contextChanged, this);
        pa_context_set_subscribe_callback(m_context, &PulseServer::serverEvent, this);
        // A program must not start a sound server of its own: it waits for the user's.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) lost();
    }

    void dropContext() {
        if (!m_context) return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    static void contextChanged(pa_context* context, void* data) {
        auto* self = static_cast<PulseServer*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            self->m_retryDelay = kFirstRetry;
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(op);
            self->refresh();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->lost();
            break;
        default:
            break;
        }
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    // The server went away (or never answered): no inputs until it is back.
    void lost() {
        dropContext();
        m_refreshing = 0;
        m_answered = true;
        publish(Inputs{});
        retryLater();
    }

    void retryLater() {
        if (m_retry) return;
        const timeval when = after(m_retryDelay);
        m_retry = api()->time_new(
            api(), &when,
            [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
                auto* self = static_cast<PulseServer*>(data);
                api->time_free(event);
                self->m_retry = nullptr;
                self->connect();
            },
            this);
        m_retryDelay = std::min(m_retryDelay * 2, kLongestRetry);
    }

    static void serverEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
        // Any change of a source or of the server (the default input among them): read the
        // list again. Events that change nothing we keep are dropped in publish().
        static_cast<PulseServer*>(data)->refresh();
    }

    // Reads the default input and the sources; a refresh asked for while one runs follows it.
    void refresh() {
        if (m_refreshing > 0) {
            m_refreshAgain = true;
            return;
        }
        m_refreshAgain = false;
        m_reading = Inputs{};
        pa_operation* server = pa_context_get_server_info(m_context, &PulseServer::serverRead, this);
        pa_operation* sources = pa_context_get_source_info_list(m_context, &PulseServer::sourceRead, this);
        m_refreshing = (server ? 1 : 0) + (sources ? 1 : 0);
        if (server) pa_operation_unref(server);
        if (sources) pa_operation_unref(sources);
    }

    static void serverRead(pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<PulseServer*>(data);
        if (info && info->default_source_name) self->m_reading.defaultSource = info->default_source_name;
        self->readDone();
    }

    static void sourceRead(pa_context*, const pa_source_info* info, int last, void* data) {
        auto* self = static_cast<PulseServer*>(data);
        if (last != 0) {
            self->readDone();
            return;
        }
        if (!info || !info->name) return;
        Source source;
        source.name = info->name;
        source.description = QString::fromUtf8(info->description ? info->description : info->name);
        source.spec = info->sample_spec;
        source.map = info->channel_map;
        // A monitor of an output, or a source that no sound card stands behind (a remapped,
        // combined or echo-cancelled one): an input, but not a microphone.
        source.isVirtual = info->monitor_of_sink != PA_INVALID_INDEX || !(info->flags & PA_SOURCE_HARDWARE);
        self->m_reading.sources.push_back(std::move(source));
    }

    void readDone() {
        if (m_refreshing == 0 || --m_refreshing > 0) return;
        if (m_refreshAgain) {
            refresh();
            return;
        }
        m_answered = true;
        publish(std::move(m_reading));
        pa_threaded_mainloop_signal(m_loop, 0);
    }

    // Stores what the server said; the main thread's observers hear of real changes only.
    void publish(Inputs next) {
        {
            std::lock_guard lock(m_inputsMutex);
            if (next == m_inputs) return;
            m_inputs = std::move(next);
        }
        QMetaObject::invokeMethod(m_mainThread.get(), [this] { m_inputObservers.notify(); }, Qt::QueuedConnection);
    }

    std::unique_ptr<QObject> m_mainThread;
    HandlerList m_inputObservers;   // main thread
    pa_threaded_mainloop* m_loop = nullptr;

    // Guarded by the loop's lock.
    pa_context* m_context = nullptr;
    pa_time_event* m_retry = nullptr;
    pa_usec_t m_retryDelay = kFirstRetry;
    int m_refreshing = 0;   // server answers still awaited
    bool m_refreshAgain = false;
    bool m_answered = false;   // the first connection attempt came to an end
    Inputs m_reading;

    mutable std::mutex m_inputsMutex;
    Inputs m_inputs;
    std::map<std::string, std::uint32_t> m_numbers;
};

QString describe(pa_context* context) { return QString::fromUtf8(pa_strerror(pa_context_errno(context))); }

// Records one source into blocks of kBlockFrames frames of 32-bit floats, which the server
// converts to. The block handler runs on the connection's thread.
class PulseCapture final : public AudioBackend::Capture {
public:
    explicit PulseCapture(std::shared_ptr<PulseServer> server) : m_server(std::move(server)) {}
    ~PulseCapture() override { stop(); }

    bool setDevice(std::uint32_t id) override {
        const auto name = m_server->nameFor(id);
        if (!name || !m_server->inputs().find(*name)) return false;
        m_chosen = *name;
        return true;
    }

    AudioFormat inputFormat() const override {
        const Inputs inputs = m_server->inputs();
        const Source* source = inputs.find(sourceName(inputs));
        if (!source) return {};
        return AudioFormat{double(source->spec.rate), int(source->spec.channels)};
    }

    std::optional<QString> unavailableReason() const override {
        if (m_server->loop()) {
            LoopLock lock(m_server->loop());
            if (m_server->readyContext()) return std::nullopt;
        }
        return Localization::text(QStringLiteral("voice.error.noServer"));
    }

    std::optional<QString> start(BlockHandler handler) override {
        if (m_stream) return QStringLiteral("The audio input is already running.");
        if (!m_server->loop()) return Localization::text(QStringLiteral("voice.error.noServer"));
        LoopLock lock(m_server->loop());
        pa_context* context = m_server->readyContext();
        if (!context) return Localization::text(QStringLiteral("voice.error.noServer"));
        const Inputs inputs = m_server->inputs();
        const Source* source = inputs.find(sourceName(inputs));
        if (!source) return Localization::text(QStringLiteral("voice.error.noInput"));

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, source->spec.rate, source->spec.channels};
        m_stream = pa_stream_new(context, "Microphone", &spec, pa_channel_map_valid(&source->map) ? &source->map : nullptr);
        if (!m_stream) return describe(context);
        m_format = AudioFormat{double(spec.rate), int(spec.channels)};
        m_handler = std::move(handler);
        m_pending.clear();
        m_started = false;
        pa_stream_set_state_callback(m_stream, &PulseCapture::streamChanged, this);
        pa_stream_set_read_callback(m_stream, &PulseCapture::streamReadable, this);
        m_pieceBlocks = kPromptBlocks;
        m_prompt = true;
        const pa_buffer_attr buffer = bufferFor(m_pieceBlocks);
        // The stream stays on its source: when that goes, we choose where to go on.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        std::optional<QString> error;
        if (pa_stream_connect_record(m_stream, source->name.c_str(), &buffer, flags) < 0) {
            error = describe(context);
        } else if (!m_server->waitLocked(kStartWait, [&] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; })) {
            error = Localization::text(QStringLiteral("voice.error.serverSilent"));
        } else if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            error = describe(context);
        }
        if (error) {
            closeStream();
            return error;
        }
        m_started = true;
        m_interrupted = false;
        if (const char* device = pa_stream_get_device_name(m_stream)) m_current = device;
        return std::nullopt;
    }

    void stop() override {
        if (!m_stream) return;
        LoopLock lock(m_server->loop());
        closeStream();
    }

    std::optional<std::uint32_t> currentDevice() const override {
        if (!m_current.empty()) return m_server->numberFor(m_current);
        const Inputs inputs = m_server->inputs();
        if (const Source* source = inputs.find(sourceName(inputs))) return m_server->numberFor(source->name);
        return std::nullopt;
    }

    bool interrupted() const override { return m_interrupted; }

    void setPrompt(bool prompt) override { m_prompt = prompt; }

    std::unique_ptr<AudioBackend::Subscription> observeConfigurationChanges(std::function<void()> handler) override {
        return m_observers->add(std::move(handler));
    }

private:
    // The server's defaults but for the piece size.
    pa_buffer_attr bufferFor(int blocks) const {
        pa_buffer_attr buffer;
        std::memset(&buffer, 0xff, sizeof buffer);
        buffer.fragsize = std::uint32_t(blocks * AudioBackend::kBlockFrames * m_format.channels * int(sizeof(float)));
        return buffer;
    }

    // Loop thread, with the lock held: asks the server for the piece size the owner wants now.
    void followPace() {
        const int blocks = m_prompt ? kPromptBlocks : kRelaxedBlocks;
        if (blocks == m_pieceBlocks || !m_started || pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
        m_pieceBlocks = blocks;
        const pa_buffer_attr buffer = bufferFor(blocks);
        if (pa_operation* operation = pa_stream_set_buffer_attr(m_stream, &buffer, nullptr, nullptr))
            pa_operation_unref(operation);
    }

    // The chosen source, else the server's default input.
    std::string sourceName(const Inputs& inputs) const { return m_chosen.empty() ? inputs.defaultSource : m_chosen; }

    // With the loop locked: no callback of the stream runs after this.
    void closeStream() {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        m_started = false;
    }

    // Loop thread, with the lock held.
    static void streamChanged(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        pa_threaded_mainloop_signal(self->m_server->loop(), 0);
        if (!self->m_started || PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
        // Its source went, the server went, or the server ended it: it says so once and then
        // stays silent; it is never read again.
        self->m_started = false;
        self->m_interrupted = true;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        QMetaObject::invokeMethod(
            self->m_server->mainThread(),
            [observers = std::weak_ptr<HandlerList>(self->m_observers)] {
                if (const auto list = observers.lock()) list->notify();
            },
            Qt::QueuedConnection);
    }

    // Loop thread, with the lock held: everything the server has recorded so far.
    static void streamReadable(pa_stream* stream, size_t, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        while (pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            size_t count = 0;
            if (pa_stream_peek(stream, &bytes, &count) < 0 || count == 0) return;   // broken: its state says so
            if (bytes) self->deliver(static_cast<const char*>(bytes), count);   // none: a gap, skipped
            pa_stream_drop(stream);
        }
        self->followPace();
    }

    void deliver(const char* bytes, size_t count) {
        const std::size_t old = m_pending.size();
        m_pending.resize(old + count / sizeof(float));
        std::memcpy(m_pending.data() + old, bytes, (m_pending.size() - old) * sizeof(float));
        const std::size_t blockSamples = std::size_t(AudioBackend::kBlockFrames) * std::size_t(m_format.channels);
        std::size_t used = 0;
        while (m_pending.size() - used >= blockSamples) {
            m_handler(AudioBlock{m_pending.data() + used, AudioBackend::kBlockFrames, m_format});
            used += blockSamples;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(used));
    }

    std::shared_ptr<PulseServer> m_server;
    std::string m_chosen;    // main thread
    std::string m_current;   // main thread: the source the running stream records from
    std::shared_ptr<HandlerList> m_observers = std::make_shared<HandlerList>();   // main thread

    // Guarded by the loop's lock.
    pa_stream* m_stream = nullptr;
    bool m_started = false;
    BlockHandler m_handler;
    AudioFormat m_format;
    std::vector<float> m_pending;
    int m_pieceBlocks = kPromptBlocks;   // what the server was last asked for
    std::atomic<bool> m_prompt = true;
    std::atomic<bool> m_interrupted = false;
};

class PulseAudioBackend final : public AudioBackend {
public:
    std::vector<Device> devices() override {
        std::vector<Device> list;
        for (const Source& source : m_server->inputs().sources) list.push_back(record(source));
        return list;
    }

    std::optional<Device> device(std::uint32_t id) override {
        const auto name = m_server->nameFor(id);
        if (!name) return std::nullopt;
        const Inputs inputs = m_server->inputs();
        const Source* source = inputs.find(*name);
        return source ? std::optional(record(*source)) : std::nullopt;
    }

    std::optional<std::uint32_t> defaultInputId() override {
        const Inputs inputs = m_server->inputs();
        if (!inputs.find(inputs.defaultSource)) return std::nullopt;
        return m_server->numberFor(inputs.defaultSource);
    }

    std::unique_ptr<Subscription> observeDevices(std::function<void()> handler) override {
        return m_server->observeInputs(std::move(handler));
    }

    Authorization authorization() override { return Authorization::authorized; }
    void requestAccess(std::function<void(bool)> done) override { done(true); }

    std::unique_ptr<Capture> makeCapture() override { return std::make_unique<PulseCapture>(m_server); }

private:
    Device record(const Source& source) {
        return Device{m_server->numberFor(source.name), QString::fromStdString(source.name), source.description,
                      int(source.spec.channels), source.isVirtual};
    }

    std::shared_ptr<PulseServer> m_server = std::make_shared<PulseServer>();
};

}  // namespace

std::unique_ptr<AudioBackend> makeSystemAudioBackend() { return std::make_unique<PulseAudioBackend>(); }
