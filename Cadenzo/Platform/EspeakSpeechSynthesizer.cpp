/*
 * Speaks text by rendering it with espeak-ng and playing the samples through Qt's audio output,
 * one utterance after another. speak() queues an item and a job; a worker thread renders the job
 * and posts the samples back to the object's thread, where playNext() starts the front item once
 * no sink is active. When the sink runs dry, played() removes that item and starts the next. Each
 * job shares an abort flag with its item, so stopping also reaches a rendering in progress. Calls
 * into espeak-ng, from the worker or from a direct caller, take turns on one process-wide lock.
 */
#include "SpeechSynthesizer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// espeak-ng keeps one synthesizer per process: every call goes through this lock.
std::mutex& espeakLock() {
    static std::mutex lock;
    return lock;
}

// What collect() fills during one espeak_Synth call. A null abort means that the rendering can't
// be interrupted.
struct Rendering {
    std::vector<float> samples;
    const std::atomic<bool>* abort = nullptr;
};
Rendering* g_rendering = nullptr;  // the rendering in progress, under espeakLock()

// Called by espeak-ng with each block of 16-bit samples. Dividing by 32768 maps -32768 to -1.0 and
// keeps the largest value just under 1.0. Returning 1 ends the synthesis, so a raised abort flag
// takes effect at the next block.
int collect(short* wav, int count, espeak_EVENT* /*events*/) {
    if (!g_rendering) return 1;
    if (wav && count > 0) {
        for (int i = 0; i < count; ++i) g_rendering->samples.push_back(float(wav[i]) / 32768.0f);
    }
    return g_rendering->abort && g_rendering->abort->load() ? 1 : 0;
}

// The sample rate, or 0 when espeak-ng cannot start (no data files). Under espeakLock().
int initialised() {
    // Runs once per process, and a failure is remembered as well: later calls get 0 again without
    // another try.
    static int rate = [] {
        // Synchronous output hands the samples to the callback and plays nothing itself. The last
        // flag keeps espeak-ng from ending the whole process when its data is missing.
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (r > 0) espeak_SetSynthCallback(collect);
        return std::max(0, r);
    }();
    return rate;
}

// "en-gb-scotland" → "en-GB-scotland": a two-letter region in capitals.
QString bcp47(const QString& espeakLanguage) {
    QStringList parts = espeakLanguage.split(QLatin1Char('-'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String("x")) break;
        // Just the second part is taken for a region, so the three-letter part of "zh-yue" stays
        // in lower case.
        if (i == 1 && parts[i].size() == 2) parts[i] = parts[i].toUpper();
    }
    return parts.join(QLatin1Char('-'));
}

// Every voice espeak-ng can speak with by itself. Under espeakLock().
std::vector<SpeechSynthesizer::Voice> listVoices() {
    std::vector<SpeechSynthesizer::Voice> voices;
    if (!initialised()) return voices;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (; list && *list; ++list) {
        const espeak_VOICE* v = *list;
        if (!v->identifier || !v->name || !v->languages || !v->languages[0]) continue;
        const QString identifier = QString::fromUtf8(v->identifier);
        // MBROLA voices need the separate MBROLA synthesizer and its databases.
        if (identifier.startsWith(QLatin1String("mb/"))) continue;
        // languages: a priority byte, then the language, for each language; the first is its own.
        const int priority = static_cast<unsigned char>(v->languages[0]);
        // The conversion stops at the first zero byte, so this reads the first language alone,
        // even when more entries follow it.
        const QString language = QString::fromUtf8(v->languages + 1);
        // A lower espeak-ng priority number means a better match. Negated, it can be compared as a
        // quality where more is better: priority 2 gives -2, which beats the -5 of priority 5.
        voices.push_back({identifier, QString::fromUtf8(v->name).replace(QLatin1Char('_'), QLatin1Char(' ')),
                          bcp47(language), -priority});
    }
    return voices;
}

// The words a minute for a rate on the 0 to 1 scale: 80 at 0, espeak-ng's usual 175 at 0.5,
// 450 at 1.
int wordsPerMinute(float rate) {
    // NaN and the infinities are replaced by 0.5 before clamping, because clamp would let NaN
    // through. A rate of 0.25 gives 80 + 0.5 * 95 = 127.5, rounded to 128 words a minute; 0.75
    // gives 312.5, rounded to 313.
    const double r = std::clamp(double(std::isfinite(rate) ? rate : 0.5f), 0.0, 1.0);
    return int(std::lround(r <= 0.5 ? 80.0 + r / 0.5 * 95.0 : 175.0 + (r - 0.5) / 0.5 * 275.0));
}

std::optional<SynthesizedSpeech> render(const SpeechSynthesizer::Utterance& utterance,
                                        const std::atomic<bool>* abort, QString* error) {
    // Held to the end of the call, since the voice, the rate and g_rendering are shared by the
    // process. Another rendering or a first voice listing waits until this one is done.
    std::lock_guard guard(espeakLock());
    const int rate = initialised();
    if (!rate) {
        if (error) *error = QStringLiteral("espeak-ng could not start (are its data files installed?)");
        return std::nullopt;
    }
    // Starting as not found sends an utterance without a voice down the same path as one whose
    // voice can't be set: both fall back to "en".
    espeak_ERROR chosen = EE_NOT_FOUND;
    if (utterance.voice) chosen = espeak_SetVoiceByName(utterance.voice->toUtf8().constData());
    if (chosen != EE_OK) chosen = espeak_SetVoiceByName("en");
    if (chosen != EE_OK) {
        if (error) *error = QStringLiteral("espeak-ng has no voice to speak with");
        return std::nullopt;
    }
    espeak_SetParameter(espeakRATE, wordsPerMinute(utterance.rate), 0);
    Rendering rendering;
    rendering.abort = abort;
    // Points at a local, so it has to be cleared before this function returns. Synthesis is
    // synchronous, which means the samples are complete once espeak_Synth comes back.
    g_rendering = &rendering;
    const QByteArray text = utterance.text.toUtf8();
    unsigned int id = 0;
    // The size includes the terminating zero of the text, hence the + 1.
    const espeak_ERROR result =
        espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, &id, nullptr);
    g_rendering = nullptr;
    if (result != EE_OK) {
        if (error) *error = QStringLiteral("espeak-ng could not speak the text (error %1)").arg(int(result));
        return std::nullopt;
    }
    return SynthesizedSpeech{rate, std::move(rendering.samples)};
}

// The speech in the sink's format: resampled linearly, copied to every channel.
QByteArray toFormat(const SynthesizedSpeech& speech, const QAudioFormat& format) {
    const int channels = std::max(1, format.channelCount());
    // Source samples per output frame. From 22050 to 44100 Hz the step is 0.5, so 1000 samples
    // become 2000 frames, and frame 3 lies at 1.5, halfway between samples 1 and 2.
    const double step = double(speech.sampleRate) / double(format.sampleRate());
    const auto frames = std::size_t(std::floor(double(speech.samples.size()) / step));
    QByteArray bytes;
    bytes.resize(qsizetype(frames * std::size_t(channels) * std::size_t(format.bytesPerSample())));
    char* out = bytes.data();
    for (std::size_t f = 0; f < frames; ++f) {
        const double at = double(f) * step;
        const auto i = std::size_t(at);
        const double frac = at - double(i);
        const float a = speech.samples[i];
        // The last sample has no successor and is held: in the example above, frame 1999 lies at
        // 999.5 and takes sample 999 unchanged.
        const float b = i + 1 < speech.samples.size() ? speech.samples[i + 1] : a;
        const float value = std::clamp(float(a + (b - a) * frac), -1.0f, 1.0f);
        for (int c = 0; c < channels; ++c) {
            switch (format.sampleFormat()) {
            case QAudioFormat::Int16: {
                // Scaling by 32767 rather than 32768 keeps 1.0 within the range of a qint16.
                const auto v = qint16(std::lround(value * 32767.0f));
                std::memcpy(out, &v, sizeof v);
                break;
            }
            case QAudioFormat::Int32: {
                // Computed in double because a float can't hold 2147483647: it would round up to
                // 2147483648, one past the largest qint32.
                const auto v = qint32(std::lround(double(value) * 2147483647.0));
                std::memcpy(out, &v, sizeof v);
                break;
            }
            case QAudioFormat::Float:
                std::memcpy(out, &value, sizeof value);
                break;
            default: {
                // Unsigned 8-bit samples are centred near 128: -1.0 becomes 0, silence 128 and 1.0
                // becomes 255.
                const auto v = quint8(std::lround((value + 1.0f) * 127.5f));
                std::memcpy(out, &v, sizeof v);
                break;
            }
            }
            out += format.bytesPerSample();
        }
    }
    return bytes;
}

// Lives on one thread, apart from work() and what it calls. The worker shares just the job queue
// and the quit flag, under m_jobsLock, and the atomic abort flags; results come back as queued
// calls.
class EspeakSpeechSynthesizer final : public QObject, public SpeechSynthesizer {
public:
    EspeakSpeechSynthesizer() : m_worker([this] { work(); }) {}

    ~EspeakSpeechSynthesizer() override {
        // Raising the flags first lets a rendering in progress end early, so that the join below
        // doesn't have to wait for a long text to be finished.
        for (Item& item : m_items) item.abort->store(true);
        {
            // Setting the flag under the lock keeps the worker from missing it between testing its
            // condition and going to sleep.
            std::lock_guard guard(m_jobsLock);
            m_quit = true;
        }
        m_jobsChanged.notify_all();
        m_worker.join();
        if (m_sink) m_sink->stop();
    }

    std::vector<Voice> voices() override {
        std::lock_guard guard(espeakLock());
        // Listed once and kept, so voices installed later don't appear in this object. The first
        // call can wait behind a rendering, as both need espeakLock().
        if (!m_voices) m_voices = listVoices();
        return *m_voices;
    }

    bool hasVoice(const QString& identifier) override {
        const auto all = voices();
        return std::any_of(all.begin(), all.end(), [&](const Voice& v) { return v.identifier == identifier; });
    }

    std::optional<QString> voiceForLanguage(const QString& language) override {
        // The best voice of exactly that language, else of its primary language.
        const auto all = voices();
        const QString primary = language.section(QLatin1Char('-'), 0, 0);
        const Voice* best = nullptr;
        int bestRank = 0;
        // For "en-US", a voice of "en-US" ranks 2, one of "en" ranks 1 and one of "en-GB" 0, which
        // is never chosen. Quality decides between equal ranks, and at equal quality the voice
        // listed first stays.
        for (const Voice& v : all) {
            int rank = 0;
            if (v.language.compare(language, Qt::CaseInsensitive) == 0) rank = 2;
            else if (v.language.compare(primary, Qt::CaseInsensitive) == 0) rank = 1;
            if (rank > bestRank || (rank > 0 && rank == bestRank && v.quality > best->quality)) {
                best = &v;
                bestRank = rank;
            }
        }
        if (!best) return std::nullopt;
        return best->identifier;
    }

    UtteranceID speak(const Utterance& utterance) override {
        // The flag is held by shared pointer because the job may outlive the item: stopSpeaking()
        // drops the items while the worker can still be rendering.
        Item item{++m_lastID, std::make_shared<std::atomic<bool>>(false), std::nullopt, false};
        m_items.push_back(item);
        {
            std::lock_guard guard(m_jobsLock);
            m_jobs.push_back({item.id, utterance, item.abort});
        }
        m_jobsChanged.notify_all();
        return item.id;
    }

    void stopSpeaking() override {
        // The sink goes first, so no further notice from it can arrive for the items dropped
        // below. Each of them is reported as not finished.
        stopSink();
        for (const Item& item : m_items) {
            item.abort->store(true);
            report(item.id, false);
        }
        m_items.clear();
    }

    bool isSpeaking() const override { return !m_items.empty(); }

private:
    struct Item {
        UtteranceID id = 0;
        std::shared_ptr<std::atomic<bool>> abort;
        std::optional<SynthesizedSpeech> speech;  // once rendered
        bool failed = false;
    };
    struct Job {
        UtteranceID id = 0;
        Utterance utterance;
        std::shared_ptr<std::atomic<bool>> abort;
    };

    // The worker thread renders the queued utterances in order.
    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock guard(m_jobsLock);
                m_jobsChanged.wait(guard, [this] { return m_quit || !m_jobs.empty(); });
                if (m_quit) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Stopped while still queued. stopSpeaking() has reported its end already, so nothing
            // is posted for it.
            if (job.abort->load()) continue;
            // Rendered outside m_jobsLock, so speak() can add jobs meanwhile without waiting.
            auto speech = render(job.utterance, job.abort.get(), nullptr);
            QMetaObject::invokeMethod(
                this, [this, id = job.id, speech = std::move(speech)]() mutable { rendered(id, std::move(speech)); },
                Qt::QueuedConnection);
        }
    }

    void rendered(UtteranceID id, std::optional<SynthesizedSpeech> speech) {
        // A result whose id is no longer queued, because speech was stopped in the meantime,
        // matches no item and is dropped.
        for (Item& item : m_items) {
            if (item.id != id) continue;
            // Tested before the move below empties `speech`. Text that yields no samples counts as
            // failed, so it can't hold up the queue.
            item.failed = !speech || speech->samples.empty();
            item.speech = std::move(speech);
        }
        playNext();
    }

    // Plays the first utterance once it is rendered; one that cannot be played ends at once.
    void playNext() {
        while (!m_sink && !m_items.empty()) {
            Item& first = m_items.front();
            // rendered() calls this again when the samples arrive, so a later utterance never
            // overtakes the first.
            if (!first.speech && !first.failed) return;  // still rendering
            if (first.failed || !startSink(*first.speech)) {
                report(first.id, false);
                m_items.pop_front();
                continue;
            }
            m_playing = first.id;
        }
    }

    bool startSink(const SynthesizedSpeech& speech) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return false;
        QAudioFormat format;
        format.setSampleRate(speech.sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // The preferred format may differ in rate, channels and sample type; toFormat() converts
        // to whatever is picked here.
        if (!device.isFormatSupported(format)) format = device.preferredFormat();
        if (!format.isValid()) return false;
        // The sink pulls from this buffer while it plays, so the buffer is a member and stays
        // until stopSink() has stopped the sink.
        m_buffer = std::make_unique<QBuffer>();
        m_buffer->setData(toFormat(speech, format));
        m_buffer->open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(device, format);
        QObject::connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (!m_sink) return;
            // Idle means that the sink has used up the buffer, which counts as heard to the end. A
            // stop counts here just when it comes with an error.
            if (state == QAudio::IdleState || (state == QAudio::StoppedState && m_sink->error() != QAudio::NoError)) {
                const bool heard = state == QAudio::IdleState;
                // The sink is stopped outside its own notification.
                QMetaObject::invokeMethod(this, [this, id = m_playing, heard] { played(id, heard); },
                                          Qt::QueuedConnection);
            }
        });
        m_sink->start(m_buffer.get());
        return m_sink->error() == QAudio::NoError || m_sink->state() != QAudio::StoppedState;
    }

    void played(UtteranceID id, bool heard) {
        // The notice was queued, so speech may have been stopped or another utterance begun since;
        // a late one is ignored.
        if (!m_sink || id != m_playing) return;
        stopSink();
        // Removed before playNext(), which would otherwise start the same utterance again.
        if (!m_items.empty() && m_items.front().id == id) m_items.pop_front();
        report(id, heard);
        playNext();
    }

    void stopSink() {
        if (!m_sink) return;
        // Disconnected before stopping, so the state change caused by stop() isn't taken for the
        // end of an utterance.
        m_sink->disconnect(this);
        m_sink->stop();
        // Destroyed once the call that may have come from it is over.
        m_sink.release()->deleteLater();
        m_buffer.reset();
        m_playing = 0;
    }

    // Queued, so the end is reported after the current call has returned: a caller of speak() has
    // its id first, and the queue isn't changed by a listener in the middle of a loop.
    void report(UtteranceID id, bool finished) {
        QMetaObject::invokeMethod(
            this,
            [this, id, finished] { reportEnded(id, finished); },
            Qt::QueuedConnection);
    }

    std::optional<std::vector<Voice>> m_voices;
    UtteranceID m_lastID = 0;
    // Needs no lock, because the worker's results reach it through queued calls on the object's
    // thread. speak() and stopSpeaking() therefore belong on that thread too.
    std::deque<Item> m_items;  // the playing or next utterance first
    UtteranceID m_playing = 0;
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<QBuffer> m_buffer;

    std::mutex m_jobsLock;
    std::condition_variable m_jobsChanged;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    // Declared last so that it starts after the lock, the condition and the queue that work() uses
    // have been constructed.
    std::thread m_worker;
};

}  // namespace

std::shared_ptr<SpeechSynthesizer> systemSpeechSynthesizer() {
    // A weak pointer lets the synthesizer and its thread go with the last user; the next call then
    // makes a new one.
    static std::weak_ptr<SpeechSynthesizer> shared;
    auto synthesizer = shared.lock();
    if (!synthesizer) {
        synthesizer = std::make_shared<EspeakSpeechSynthesizer>();
        shared = synthesizer;
    }
    return synthesizer;
}

// Renders on the calling thread and blocks until done, with no way to abort it.
std::optional<SynthesizedSpeech> synthesizeSpeech(const SpeechSynthesizer::Utterance& utterance, QString* error) {
    return render(utterance, nullptr, error);
}
