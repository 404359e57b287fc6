/*
 * Turns live audio into transcripts by decoding a sliding window over and over. feed() resamples
 * incoming samples and appends them to the window under a lock, while decodeLoop() watches how
 * much new audio has come, copies the window and transcribes the copy on a worker thread. start()
 * must run first: it takes a parked pipeline from the slot or loads one, then launches the loop.
 * stop() ends the loop, finishes the stream and parks the pipeline. All of this state sits in one
 * shared Core, which the loop co-owns, so it stays valid when the engine is destroyed during a
 * pass.
 */
#include "WhisperEngine.h"

#include "VoiceFollowing/MonoResampler.h"
#include "VoiceFollowing/SpeechEngineError.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

// What the engine shares with its decode loop, which may outlive it by one pass.
struct WhisperEngine::Core {
    explicit Core(TranscriptStream::Continuation continuation) : continuation(std::move(continuation)) {}

    // Touched by feed() on the audio thread and by the loop: guarded by `lock`.
    std::mutex lock;
    std::vector<float> audio;  // the window: the newest samples at 16 kHz
    qint64 totalSamples = 0;
    // Window length in samples: 8 s at 16 kHz is 128000.
    qsizetype keep = static_cast<qsizetype>(8.0 * kSampleRate);

    // feed() only.
    MonoResampler resampler{kSampleRate};

    // The thread that started the engine only (start, stop and the loop).
    std::shared_ptr<WhisperPipeline> whisper;
    // The value of totalSamples when the latest pass took its snapshot; the difference between the
    // two is the audio not yet decoded.
    qint64 decodedThrough = 0;
    double minimumNewAudio = 0.25;
    std::atomic<bool> cancelled = false;
    // Kept apart from `cancelled`, which the destructor also sets: start() reads this one after a
    // load to learn that stop() was called meanwhile.
    bool stopped = false;
    TranscriptStream::Continuation continuation;
};

namespace {

// The outer list is read only at its front, since the loop passes one window per call. An empty
// list or a missing first entry gives an empty text.
QString joinedText(const std::vector<std::optional<std::vector<WhisperResult>>>& answer) {
    if (answer.empty() || !answer.front()) return {};
    QStringList texts;
    for (const WhisperResult& result : *answer.front()) texts << QString::fromStdString(result.text);
    return texts.join(QLatin1Char(' '));
}

}  // namespace

WhisperEngine::WhisperEngine(WhisperModel model, Environment environment)
    : WhisperEngine(std::move(model), std::move(environment), TranscriptStream::make()) {}

// The public constructor delegates here so that both ends come from one make() call: readers get
// `updates`, and the Core keeps the continuation that feeds them.
WhisperEngine::WhisperEngine(WhisperModel model, Environment environment, TranscriptStream::Pair stream)
    : m_model(std::move(model)),
      m_environment(std::move(environment)),
      m_updates(stream.updates),
      m_core(std::make_shared<Core>(stream.continuation)) {}

// Only raises the flag and does not wait. The loop holds its own reference to the Core and leaves
// at its next check of the flag.
WhisperEngine::~WhisperEngine() { m_core->cancelled = true; }

void WhisperEngine::setWindowSeconds(double seconds) {
    std::lock_guard guard(m_core->lock);
    // A fraction of a sample is cut off. A shorter window takes effect at the next feed() that
    // yields samples, because the trimming happens there.
    m_core->keep = static_cast<qsizetype>(seconds * kSampleRate);
}

double WhisperEngine::windowSeconds() const {
    std::lock_guard guard(m_core->lock);
    return static_cast<double>(m_core->keep) / kSampleRate;
}

qsizetype WhisperEngine::windowSampleCount() const {
    std::lock_guard guard(m_core->lock);
    return static_cast<qsizetype>(m_core->audio.size());
}

qint64 WhisperEngine::totalSamples() const {
    std::lock_guard guard(m_core->lock);
    return m_core->totalSamples;
}

WhisperDecodingOptions WhisperEngine::decodingOptions(SpeechLanguage language) {
    WhisperDecodingOptions options;
    options.task = WhisperTask::transcribe;
    options.language = language.rawValue().toStdString();
    options.sampleLength = 224;
    options.skipSpecialTokens = true;
    options.compressionRatioThreshold = 2.4;
    options.logProbThreshold = -1.0;
    options.noSpeechThreshold = 0.6;
    return options;
}

QCoro::Task<void> WhisperEngine::start() {
    // Everything the start needs after its wait is copied here.
    const WhisperModel model = m_model;
    const Environment environment = m_environment;
    const std::shared_ptr<Core> core = m_core;
    const WhisperDecodingOptions options = decodingOptions(m_language);
    core->minimumNewAudio = m_minimumNewAudio;

    if (!model.isDownloaded()) throw SpeechEngineError::unavailable(model.name);
    const QString folder = model.modelFolder();
    // A pipeline parked for the same folder skips the load below altogether.
    std::shared_ptr<WhisperPipeline> pipeline = environment.slot->take(folder);
    if (!pipeline) {
        WhisperPipelineConfiguration configuration;
        configuration.modelFolder = folder.toStdString();
        configuration.tokenizerFolder = model.tokenizerFolder().toStdString();
        configuration.compute = m_compute;
        // The worker hands the pipeline over in a box that is emptied here, so no copy stays
        // behind in the future's result store.
        struct Loaded {
            std::shared_ptr<WhisperPipeline> pipeline;
            std::string error;
        };
        const auto runtime = environment.runtime;
        QFuture<std::shared_ptr<Loaded>> loading = QtConcurrent::run([runtime, configuration] {
            auto loaded = std::make_shared<Loaded>();
            try {
                loaded->pipeline = runtime->createPipeline(configuration);
            } catch (const std::exception& error) {
                // The failure crosses back to the waiting coroutine as text; there the empty
                // pipeline marks it and it is thrown as a WhisperRuntimeError.
                loaded->error = error.what();
            }
            return loaded;
        });
        const std::shared_ptr<Loaded> loaded = co_await loading;
        if (!loaded->pipeline) throw WhisperRuntimeError(loaded->error);
        pipeline = std::exchange(loaded->pipeline, nullptr);
    }
    if (core->stopped) {
        // Stopped while loading: keep the pipeline for the next engine and start no loop.
        environment.slot->park(std::move(pipeline), folder);
        co_return;
    }
    // Must come before the loop starts, which decodes only while this pointer is set.
    core->whisper = std::move(pipeline);
    model.markPrepared();
    // Not awaited, so start() finishes while the loop lives on. A QCoro task runs at once up to
    // its first suspension and keeps running after its Task object is dropped.
    decodeLoop(core, environment.clock, options);
}

void WhisperEngine::feed(std::span<const float> samples, double sampleRate) {
    // Converted before the lock is taken, so the loop is not held up by resampling; the resampler
    // belongs to feed() alone.
    const QList<float> converted = m_core->resampler.convert(QList<float>(samples.begin(), samples.end()), sampleRate);
    if (converted.isEmpty()) return;
    std::lock_guard guard(m_core->lock);
    auto& audio = m_core->audio;
    audio.insert(audio.end(), converted.begin(), converted.end());
    m_core->totalSamples += converted.size();
    // Drops the oldest samples until `keep` remain: 127900 held plus 480 new make 128380, so the
    // first 380 go. totalSamples is not reduced, as it counts the whole stream. A negative `keep`
    // is treated as 0 and empties the window.
    if (static_cast<qsizetype>(audio.size()) > m_core->keep)
        audio.erase(audio.begin(), audio.end() - std::max<qsizetype>(m_core->keep, 0));
}

// Runs on the loop's thread, hence no lock. A pass under way holds its own reference to the
// pipeline, so giving up this one does not destroy it mid-decode. The exchange leaves null behind,
// so a second call parks nothing.
void WhisperEngine::stop() {
    m_core->cancelled = true;
    m_core->stopped = true;
    m_core->continuation.finish();
    if (m_core->whisper) m_environment.slot->park(std::exchange(m_core->whisper, nullptr), m_model.modelFolder());
}

// Static, with every argument taken by value, so that the coroutine frame owns all it uses and
// never reaches for the engine.
QCoro::Task<void> WhisperEngine::decodeLoop(std::shared_ptr<Core> core, std::shared_ptr<Clock> clock,
                                            WhisperDecodingOptions options) {
    while (!core->cancelled) {
        std::vector<float> snapshot;
        qint64 total = 0;
        bool decode = false;
        {
            std::lock_guard guard(core->lock);
            total = core->totalSamples;
            // With the defaults 0.25 s means 4000 new samples. At 8001 samples fed and none
            // decoded both limits are met and the first pass starts; the next one needs a total of
            // 12001.
            decode = core->whisper &&
                     static_cast<double>(total - core->decodedThrough) / kSampleRate >= core->minimumNewAudio &&
                     static_cast<qsizetype>(core->audio.size()) > kSmallestWindow;
            if (decode) snapshot = core->audio;
        }
        if (decode) {
            // Set before the wait, so that samples arriving during the pass count as new for the
            // next one.
            core->decodedThrough = total;
            // The pass runs on a worker thread over a private copy; feeding goes on meanwhile.
            QFuture<QString> pass = QtConcurrent::run(
                [pipeline = core->whisper, snapshot = std::move(snapshot), options]() mutable {
                    std::vector<std::vector<float>> audio;
                    audio.push_back(std::move(snapshot));
                    return joinedText(pipeline->transcribe(audio, options));
                });
            const QString text = co_await pass;
            // After stop() the stream is finished and the update goes nowhere.
            core->continuation.yield(TranscriptUpdate{text, false, static_cast<double>(total) / kSampleRate});
            // Checks again without a pause, because enough audio may have arrived while the pass
            // ran.
            continue;
        }
        co_await clock->sleep(kIdleSeconds);
    }
}
