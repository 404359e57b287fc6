// The recognisers captions are made with: English by the system recogniser (PocketSphinx), Hebrew
// by a downloaded Whisper model whose word times come from its alignment heads.

#include "CaptionRecognition.h"

#include "CaptionTranscriber.h"

#include "Audio/WhisperModel.h"
#include "Platform/WhisperRuntime.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// One recognition: the request's sound and the task's state, shared with its worker thread.
struct Job {
    // Guards the fields below; `changed` is notified after `ended` or `cancelled` is set.
    std::mutex lock;
    std::condition_variable changed;
    // Grows with append() until the worker moves it out, so the whole sound is in memory before
    // recognition begins.
    std::vector<float> samples;
    bool ended = false;
    bool cancelled = false;
};

// The sending end of a job: it gathers the sound and says when it is complete. The worker does not
// start on the sound before endAudio().
class WhisperRequest final : public SpeechRecognizer::Request {
public:
    explicit WhisperRequest(std::shared_ptr<Job> job) : m_job(std::move(job)) {}
    void append(std::span<const float> samples, double sampleRate) override {
        std::lock_guard guard(m_job->lock);
        // Captions hand in 16 kHz sound only; anything else is not heard.
        if (m_job->ended || sampleRate != CaptionTranscriber::kSampleRate) return;
        // The samples are copied, so the caller may reuse its buffer as soon as this returns.
        m_job->samples.insert(m_job->samples.end(), samples.begin(), samples.end());
    }
    void endAudio() override {
        {
            std::lock_guard guard(m_job->lock);
            m_job->ended = true;
        }
        m_job->changed.notify_all();
    }
    const std::shared_ptr<Job>& job() const { return m_job; }

private:
    std::shared_ptr<Job> m_job;
};

// The handle with which a recognition is given up. It shares the job with the request and the
// worker, so it may be dropped at any time without stopping the recognition.
class WhisperTask final : public SpeechRecognizer::Task {
public:
    explicit WhisperTask(std::shared_ptr<Job> job) : m_job(std::move(job)) {}
    void cancel() override {
        {
            std::lock_guard guard(m_job->lock);
            // A worker still waiting for sound ends at once. One that is already transcribing runs
            // on to the end of the model's work, and its result is then dropped without calling
            // the handler.
            m_job->cancelled = true;
        }
        m_job->changed.notify_all();
    }

private:
    std::shared_ptr<Job> m_job;
};

// Recognises a whole recording in one go with the chosen Whisper model. It gives a single final
// result or an error, and no partial results while the sound comes in.
class WhisperWordRecognizer final : public SpeechRecognizer {
public:
    WhisperWordRecognizer(std::shared_ptr<WhisperRuntime> runtime, std::optional<CaptionRecognition::WhisperChoice> choice)
        : m_runtime(std::move(runtime)), m_choice(std::move(choice)) {}

    bool isAvailable() const override { return m_runtime && m_choice.has_value(); }
    // CaptionTranscriber::recognise() turns away a recogniser that answers false here.
    bool supportsOnDeviceRecognition() const override { return true; }
    std::shared_ptr<Request> makeRequest() override { return std::make_shared<WhisperRequest>(std::make_shared<Job>()); }

    std::shared_ptr<Task> recognitionTask(std::shared_ptr<Request> request, ResultHandler handler) override {
        auto whisperRequest = std::dynamic_pointer_cast<WhisperRequest>(request);
        // A request of another kind has no job to share, so an empty one is made for the task that
        // must be returned in any case.
        auto job = whisperRequest ? whisperRequest->job() : std::make_shared<Job>();
        if (!isAvailable() || !whisperRequest) {
            // The handler is called here on the caller's thread, before the task is returned, so
            // callers must be ready for an answer that early.
            handler(std::nullopt, QStringLiteral("no Whisper model with alignment heads is downloaded"));
            return std::make_shared<WhisperTask>(job);
        }
        // The thread is detached and may outlive this recogniser, the request and the task. It
        // therefore holds its own copies and shared pointers and must not capture `this`.
        std::thread([job, handler = std::move(handler), runtime = m_runtime, choice = *m_choice] {
            std::vector<float> samples;
            {
                std::unique_lock guard(job->lock);
                job->changed.wait(guard, [&] { return job->ended || job->cancelled; });
                // Cancelling wins when the sound has ended as well.
                if (job->cancelled) return;
                // Moved out so that the transcription runs without the lock, and cancel() never
                // has to wait for it.
                samples = std::move(job->samples);
            }
            std::optional<SpeechRecognizer::Result> result;
            std::optional<QString> error;
            try {
                WhisperPipelineConfiguration configuration;
                configuration.modelFolder = choice.modelFolder.toStdString();
                configuration.tokenizerFolder = choice.tokenizerFolder.toStdString();
                // The pipeline is made for this one recognition and is gone again before the
                // handler is called.
                const std::unique_ptr<WhisperPipeline> pipeline = runtime->createPipeline(configuration);
                WhisperDecodingOptions options;
                options.language = "he";
                options.alignmentHeads = choice.alignmentHeads;
                const auto heard = pipeline->transcribe({samples}, options);
                // One recording goes in, so the first entry is its answer; an empty entry means
                // that the transcription failed.
                if (!heard.front()) {
                    error = QStringLiteral("the Whisper model could not transcribe the sound");
                } else {
                    result.emplace();
                    result->isFinal = true;
                    QStringList texts;
                    for (const WhisperResult& window : *heard.front()) {
                        for (const WhisperWord& word : window.words) {
                            const QString text = QString::fromStdString(word.text).trimmed();
                            if (text.isEmpty()) continue;
                            // A word whose end lies before its start, such as 1.20 to 1.15, gets
                            // the duration 0 rather than a negative one.
                            result->words.append({text, word.start, std::max(word.end - word.start, 0.0)});
                            texts << text;
                        }
                    }
                    result->text = texts.join(QLatin1Char(' '));
                }
            } catch (const std::exception& failure) {
                error = QString::fromUtf8(failure.what());
            }
            {
                // The lock is released before the handler is called, so the handler may itself
                // cancel the task. A cancel() that comes after this check no longer holds the
                // result back.
                std::lock_guard guard(job->lock);
                if (job->cancelled) return;
            }
            handler(result, error);
        }).detach();
        return std::make_shared<WhisperTask>(job);
    }

    void waitUntilIdle() override {}

private:
    std::shared_ptr<WhisperRuntime> m_runtime;
    std::optional<CaptionRecognition::WhisperChoice> m_choice;
};

// Chooses the recogniser by language: exactly "he-IL" goes to Whisper, and any other locale is
// passed on to the system's recognition.
class Recognition final : public SpeechRecognition {
public:
    Recognition(std::shared_ptr<SpeechRecognition> system, std::shared_ptr<WhisperRuntime> runtime)
        : m_system(std::move(system)), m_runtime(std::move(runtime)) {}

    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeID,
                                                 const QList<RecognitionWord>& vocabulary) override {
        if (localeID == QLatin1String("he-IL")) {
            // Looked up anew for each recogniser, so a change in the downloaded models takes
            // effect without a restart. The vocabulary is not used for Hebrew.
            auto choice = CaptionRecognition::hebrewModel();
            // No model: no recogniser for Hebrew.
            if (!choice || !m_runtime) return nullptr;
            return std::make_shared<WhisperWordRecognizer>(m_runtime, std::move(choice));
        }
        return m_system ? m_system->recognizer(localeID, vocabulary) : nullptr;
    }
    Authorization authorizationStatus() override { return Authorization::authorized; }
    // Answers before it returns, on the caller's thread, so the caller must not hold a lock that
    // `done` takes.
    void requestAuthorization(std::function<void(Authorization)> done) override { done(Authorization::authorized); }

private:
    std::shared_ptr<SpeechRecognition> m_system;
    std::shared_ptr<WhisperRuntime> m_runtime;
};

}  // namespace

namespace CaptionRecognition {

std::vector<std::pair<int, int>> alignmentHeads(const QByteArray& generationConfig) {
    std::vector<std::pair<int, int>> heads;
    // Text that is not JSON, or has no such list, becomes an empty array here and so gives no
    // heads.
    const QJsonValue listed = QJsonDocument::fromJson(generationConfig).object().value(QStringLiteral("alignment_heads"));
    for (const QJsonValue& pair : listed.toArray()) {
        const QJsonArray values = pair.toArray();
        if (values.size() != 2 || !values[0].isDouble() || !values[1].isDouble()) continue;
        // toInt(-1) gives -1 for a number that is not whole, so [[5, 3], [2.5, 1], [4]] gives only
        // the pair (5, 3).
        const int layer = values[0].toInt(-1), head = values[1].toInt(-1);
        if (layer >= 0 && head >= 0) heads.emplace_back(layer, head);
    }
    return heads;
}

std::optional<WhisperChoice> hebrewModel() {
    // A model that lacks a readable configuration or usable heads is passed over, and the search
    // goes on with the next one.
    for (const WhisperModel& model : WhisperModel::all()) {
        if (!model.isDownloaded()) continue;
        QFile config(model.modelFolder() + QStringLiteral("/generation_config.json"));
        if (!config.open(QIODevice::ReadOnly)) continue;
        auto heads = alignmentHeads(config.readAll());
        if (heads.empty()) continue;
        return WhisperChoice{model.modelFolder(), model.tokenizerFolder(), std::move(heads)};
    }
    return std::nullopt;
}

std::shared_ptr<SpeechRecognition> make(std::shared_ptr<SpeechRecognition> system, std::shared_ptr<WhisperRuntime> runtime) {
    return std::make_shared<Recognition>(std::move(system), std::move(runtime));
}

}  // namespace CaptionRecognition

namespace CaptionTranscriber {

std::shared_ptr<SpeechRecognition> captionRecognition() {
    // Made at the first call and shared from then on, so the captions of the whole program use one
    // Whisper runtime. The initialisation of a local static is safe when several threads call this
    // at once.
    static const std::shared_ptr<SpeechRecognition> recognition =
        CaptionRecognition::make(systemSpeechRecognition(), std::shared_ptr<WhisperRuntime>(makeWhisperRuntime()));
    return recognition;
}

}  // namespace CaptionTranscriber
