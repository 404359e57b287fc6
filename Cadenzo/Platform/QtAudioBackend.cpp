/*
 * Offers Qt's audio inputs to the program as numbered devices and captures sound from them.
 * QtAudioBackend lists and watches the devices and makes captures; each QtCapture runs a
 * CaptureWorker on a thread of its own while started. The worker reads bytes from Qt, turns them
 * into floats and calls the block handler on that audio thread, while trouble with the device
 * travels back through a queued call to the capture's notifier. Starting and stopping wait for the
 * worker, so neither may be called from the block handler.
 */
#include "AudioBackend.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <cstring>
#include <map>
#include <mutex>

namespace {

// Qt names devices by byte strings; the rest of the program wants small numbers. A device
// keeps its number for the life of the process.
class DeviceNumbers {
public:
    // Numbers are given on first sight, beginning with 1: two new ids get 1 and 2, and the first
    // one gets 1 again when it is plugged back in. The lock covers lookup and insertion together,
    // so two threads can't number one id twice.
    std::uint32_t numberFor(const QByteArray& id) {
        std::lock_guard lock(m_mutex);
        const auto it = m_numbers.find(id);
        if (it != m_numbers.end()) return it->second;
        m_numbers.emplace(id, m_next);
        return m_next++;
    }

private:
    std::mutex m_mutex;
    std::map<QByteArray, std::uint32_t> m_numbers;
    std::uint32_t m_next = 1;
};

DeviceNumbers& deviceNumbers() {
    static DeviceNumbers numbers;
    return numbers;
}

AudioBackend::Device recordFor(const QAudioDevice& device) {
    const QByteArray id = device.id();
    return AudioBackend::Device{deviceNumbers().numberFor(id), QString::fromUtf8(id), device.description(),
                                device.maximumChannelCount(),
                                // PulseAudio and PipeWire offer every output's monitor as an input.
                                id.endsWith(".monitor")};
}

// Searches only the inputs present now, so the number of an unplugged device gives nullopt
// although it stays reserved.
std::optional<QAudioDevice> inputById(std::uint32_t number) {
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        if (deviceNumbers().numberFor(device.id()) == number) return device;
    return std::nullopt;
}

// Keeps a subscription alive by owning the object its connection hangs on; destroying the
// subscription ends the notifications.
class QtSubscription final : public AudioBackend::Subscription {
public:
    explicit QtSubscription(std::unique_ptr<QObject> object) : m_object(std::move(object)) {}

private:
    std::unique_ptr<QObject> m_object;
};

// Lives on the capture's audio thread: owns the Qt audio source, converts what it reads to
// float and hands it over in blocks of kBlockFrames frames.
// Main thread: passes the worker's "configuration changed" to the observers.
class ConfigurationNotifier final : public QObject {
public:
    std::vector<std::pair<int, std::function<void()>>> handlers;
    int nextId = 0;

    void configurationChanged() {
        // Handlers may subscribe or unsubscribe while they run, which would upset a loop over the
        // live list. One removed during the round is still called in that round.
        const auto copy = handlers;
        for (const auto& [id, handler] : copy) handler();
    }
};

// begin(), read() and end() all run on the audio thread. QtCapture builds the worker, moves it
// there, and destroys it after that thread has finished.
class CaptureWorker final : public QObject {
public:
    CaptureWorker(QAudioDevice device, QAudioFormat format, AudioBackend::Capture::BlockHandler handler,
                  ConfigurationNotifier* notifier)
        : m_device(std::move(device)), m_format(format), m_handler(std::move(handler)), m_notifier(notifier) {}

    QString begin() {
        // Created here and not in the constructor, so that the source belongs to the audio thread
        // like its parent, which has been moved by now.
        m_source = new QAudioSource(m_device, m_format, this);
        m_source->setBufferSize(m_format.bytesForFrames(AudioBackend::kBlockFrames * 4));
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            // The error has to be read before the source is deleted. The text is never empty, even
            // if Qt reports no error, because start() takes an empty string as success.
            const QString text = errorText(m_source->error());
            delete m_source;
            m_source = nullptr;
            return text;
        }
        connect(m_io, &QIODevice::readyRead, this, &CaptureWorker::read);
        // Connected after the start, so a failure to start is reported by the return value alone.
        // Later, a stop with an error set means the input was lost. The queued call runs the
        // observers on the notifier's thread, not on this one.
        connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
                QMetaObject::invokeMethod(m_notifier, [n = m_notifier] { n->configurationChanged(); },
                                          Qt::QueuedConnection);
        });
        return {};
    }

    void end() {
        if (m_source) {
            // Disconnected first, so that this deliberate stop can't reach the observers as a
            // configuration change.
            m_source->disconnect(this);
            m_source->stop();
            delete m_source;
            m_source = nullptr;
        }
        // An object can only be moved away by the thread it lives on, so this is done before the
        // audio thread quits. It is also needed when begin() failed and there is no source.
        moveToThread(QCoreApplication::instance()->thread());
    }

private:
    static QString errorText(QAudio::Error error) {
        switch (error) {
        case QAudio::OpenError: return QStringLiteral("The audio input device could not be opened.");
        case QAudio::IOError: return QStringLiteral("The audio input device failed while reading.");
        case QAudio::FatalError: return QStringLiteral("The audio input device is not available.");
        default: return QStringLiteral("The audio input could not be started.");
        }
    }

    void read() {
        const int bytesPerSample = m_format.bytesPerSample();
        if (bytesPerSample <= 0) return;
        // All the source holds, in as few reads as it takes: a read shorter than a piece of the
        // sound server's audio would make the source keep the rest and post itself another round.
        if (m_bytes.isEmpty()) m_bytes.resize(m_format.bytesForDuration(kReadMicroseconds));
        for (;;) {
            const qint64 got = m_io->read(m_bytes.data(), m_bytes.size());
            if (got <= 0) break;
            append(m_bytes.constData(), got / bytesPerSample);
            // A read that doesn't fill the buffer has emptied the source, so there is no need to
            // ask again.
            if (got < m_bytes.size()) break;
        }
        const int channels = m_format.channelCount();
        const std::size_t blockSamples = static_cast<std::size_t>(AudioBackend::kBlockFrames) * channels;
        std::size_t start = 0;
        const AudioFormat format{static_cast<double>(m_format.sampleRate()), channels};
        // Only whole blocks go out. With two and a half blocks pending, two are handed over and
        // the half waits for the next read.
        while (m_pending.size() - start >= blockSamples) {
            // The pointer leads into m_pending, whose contents shift at the erase below, so it
            // holds good only during the call.
            m_handler(AudioBlock{m_pending.data() + start, AudioBackend::kBlockFrames, format});
            start += blockSamples;
        }
        // One erase after the loop moves the remainder to the front once instead of once for each
        // block.
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(start));
    }

    // Appends `count` samples in the capture's format as floats.
    void append(const char* data, qsizetype count) {
        const std::size_t at = m_pending.size();
        m_pending.resize(at + static_cast<std::size_t>(count));
        float* out = m_pending.data() + at;
        if (m_format.sampleFormat() == QAudioFormat::Float) {
            std::memcpy(out, data, static_cast<std::size_t>(count) * sizeof(float));
            return;
        }
        const int bytesPerSample = m_format.bytesPerSample();
        for (qsizetype i = 0; i < count; ++i, data += bytesPerSample) out[i] = m_format.normalizedSampleValue(data);
    }

    // What one read takes at most; a longer backlog takes more reads.
    static constexpr qint64 kReadMicroseconds = 500'000;

    QAudioDevice m_device;
    QAudioFormat m_format;
    AudioBackend::Capture::BlockHandler m_handler;
    ConfigurationNotifier* m_notifier;
    QAudioSource* m_source = nullptr;
    QIODevice* m_io = nullptr;
    QByteArray m_bytes;           // what one read takes
    std::vector<float> m_pending;  // converted, not yet handed over
};

class QtCapture final : public AudioBackend::Capture {
public:
    // Takes the default input at the time of construction; a later change of the system's default
    // doesn't alter the choice.
    QtCapture() : m_device(QMediaDevices::defaultAudioInput()) {}
    ~QtCapture() override { stop(); }

    // Takes effect at the next start(), since a running worker holds its own copy of the device.
    // An unknown number leaves the earlier choice in place.
    bool setDevice(std::uint32_t id) override {
        const auto device = inputById(id);
        if (!device) return false;
        m_device = *device;
        return true;
    }

    // start() changes at most the sample type of the preferred format, so the rate and channel
    // count given here are also those of the blocks.
    AudioFormat inputFormat() const override {
        if (m_device.isNull()) return {};
        const QAudioFormat preferred = m_device.preferredFormat();
        return AudioFormat{static_cast<double>(preferred.sampleRate()), preferred.channelCount()};
    }

    // Returns nullopt on success and otherwise a message for the user.
    std::optional<QString> start(BlockHandler handler) override {
        if (m_thread) return QStringLiteral("The audio input is already running.");
        if (m_device.isNull()) return QStringLiteral("There is no audio input device.");
        QAudioFormat format = m_device.preferredFormat();
        QAudioFormat floating = format;
        floating.setSampleFormat(QAudioFormat::Float);
        // Float is preferred where the device supports it, as it spares the conversion of each
        // sample.
        if (m_device.isFormatSupported(floating)) format = floating;

        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("cadenzo.audio"));
        m_worker = std::make_unique<CaptureWorker>(m_device, format, std::move(handler), &m_notifier);
        m_worker->moveToThread(m_thread.get());
        m_thread->start(QThread::TimeCriticalPriority);
        QString error;
        // Waits until begin() has run on the new thread, which is why the lambda may write to the
        // local `error`.
        QMetaObject::invokeMethod(m_worker.get(), [&] { error = m_worker->begin(); }, Qt::BlockingQueuedConnection);
        if (!error.isEmpty()) {
            // The thread is already running at this point and has to be wound down, or m_thread
            // would make the next start() report a running input.
            stop();
            return error;
        }
        return std::nullopt;
    }

    // Does nothing when not started, so the destructor can call it in any case. Once it returns,
    // the audio thread has ended and the block handler is called no more.
    void stop() override {
        if (!m_thread) return;
        QMetaObject::invokeMethod(m_worker.get(), [this] { m_worker->end(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        // The worker goes only after the wait, when the audio thread can no longer be running its
        // code.
        m_worker.reset();
        m_thread.reset();
    }

    std::optional<std::uint32_t> currentDevice() const override {
        if (m_device.isNull()) return std::nullopt;
        return deviceNumbers().numberFor(m_device.id());
    }

    std::unique_ptr<AudioBackend::Subscription> observeConfigurationChanges(std::function<void()> handler) override {
        // Ids are counted up and not reused, so a token removes just its own handler.
        const int id = m_notifier.nextId++;
        m_notifier.handlers.emplace_back(id, std::move(handler));
        return std::make_unique<Token>(&m_notifier, id);
    }

private:
    class Token final : public AudioBackend::Subscription {
    public:
        Token(ConfigurationNotifier* notifier, int id) : m_notifier(notifier), m_id(id) {}
        ~Token() override {
            if (m_notifier) std::erase_if(m_notifier->handlers, [&](const auto& h) { return h.first == m_id; });
        }

    private:
        // Turns null when the capture is destroyed, so a subscription may outlive its capture.
        QPointer<ConfigurationNotifier> m_notifier;
        int m_id;
    };

    QAudioDevice m_device;
    ConfigurationNotifier m_notifier;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<CaptureWorker> m_worker;
};

class QtAudioBackend final : public AudioBackend {
public:
    std::vector<Device> devices() override {
        std::vector<Device> list;
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) list.push_back(recordFor(device));
        return list;
    }

    std::optional<Device> device(std::uint32_t id) override {
        const auto input = inputById(id);
        if (!input) return std::nullopt;
        return recordFor(*input);
    }

    std::optional<std::uint32_t> defaultInputId() override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return std::nullopt;
        return deviceNumbers().numberFor(device.id());
    }

    std::unique_ptr<Subscription> observeDevices(std::function<void()> handler) override {
        auto watcher = std::make_unique<QMediaDevices>();
        // The watcher is both sender and context, so deleting it through the subscription cuts the
        // connection.
        QObject::connect(watcher.get(), &QMediaDevices::audioInputsChanged, watcher.get(), std::move(handler));
        return std::make_unique<QtSubscription>(std::move(watcher));
    }

    Authorization authorization() override { return Authorization::authorized; }
    // Answers at once: `done` has run before this returns.
    void requestAccess(std::function<void(bool)> done) override { done(true); }

    std::unique_ptr<Capture> makeCapture() override { return std::make_unique<QtCapture>(); }
};

}  // namespace

std::unique_ptr<AudioBackend> makeSystemAudioBackend() { return std::make_unique<QtAudioBackend>(); }
