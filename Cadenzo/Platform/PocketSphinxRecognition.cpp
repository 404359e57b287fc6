// The system speech recogniser on Linux: PocketSphinx 0.8 (Debian) with the US English model.
// One decoder per recogniser runs on the recogniser's own worker thread; requests queue their
// audio for it, so the audio thread never waits for recognition. The decoder is built on the
// worker when the first task starts, with a language model and dictionary made from the script.

#include "SpeechRecognizer.h"

#include "AppPaths.h"
#include "SphinxVocabulary.h"
#include "SteadyHypothesis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
}

namespace {

const QString kModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
// The same number is passed to the decoder as -samprate in ensureDecoder(), so the two have to
// change together. convert() brings other input rates to it, and the utterance limit is counted in
// samples at this rate.
constexpr double kDecoderRate = 16000.0;
// The decoder's n-gram search can fail when one utterance grows long, so utterances end at
// every pause and at the latest after this much audio.
constexpr double kLongestUtterance = 30.0;

QString acousticModel() { return kModelFolder + QStringLiteral("/en-us"); }

// Tests only that the files exist, without loading them. The word list and language model are
// included because ensureDecoder() falls back to them when the script yields no words.
bool modelPresent() {
    return QFileInfo(acousticModel() + QStringLiteral("/mdef")).isFile() &&
           QFileInfo(kModelFolder + QStringLiteral("/cmudict-en-us.dict")).isFile() &&
           QFileInfo(kModelFolder + QStringLiteral("/en-us.lm.bin")).isFile();
}

struct SwrDeleter {
    // swr_free() takes the address of the pointer and nulls it; here that is the by-value
    // parameter, while unique_ptr clears its own copy.
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// What the worker knows of one request.
struct RequestState {
    std::atomic<bool> ended{false};
    // Worker only:
    std::weak_ptr<struct TaskState> task;
    bool hadTask = false;  // a task was made for it (it may be over by now)
    std::vector<std::pair<std::vector<float>, double>> early;  // audio that came before its task
    // Remembers an end that overtook the start command, so that the start can replay the early
    // audio and then finish the task at once.
    bool endedBeforeTask = false;
};

// A task owns its request, while the request points back weakly, so the two cannot keep each other
// alive. From its start command on, the worker's m_tasks holds the task until it is done or
// cancelled, even if the caller drops its Task object.
struct TaskState {
    std::shared_ptr<RequestState> request;
    SpeechRecognizer::ResultHandler handler;
    // Written by the caller's thread and read by the worker before it calls the handler. A handler
    // call that has already begun is not interrupted.
    std::atomic<bool> cancelled{false};
    // Worker only:
    QStringList finished;   // text of the utterances this task has closed
    QString reported;       // the text of the last result sent
    bool open = false;      // an utterance of this task is open in the decoder
    bool done = false;
};

// An audio command fills samples and rate, a start command fills task, and an end command needs
// only the request. All three travel through one first-in, first-out queue, so a request's end
// cannot pass audio that was pushed before it.
struct Command {
    enum class Kind { audio, end, start } kind;
    std::shared_ptr<RequestState> request;
    std::shared_ptr<TaskState> task;
    std::vector<float> samples;
    double rate = 0.0;
};

// The queue between the recogniser's callers and its worker.
struct Queue {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Command> commands;
    bool busy = false;  // the worker is handling a command
    bool quit = false;

    void push(Command command) {
        {
            std::lock_guard guard(lock);
            // Requests share the queue and can outlive the recogniser; what they push after its
            // destruction is dropped here.
            if (quit) return;
            commands.push_back(std::move(command));
        }
        // Notified after the lock is released, so that the woken worker need not wait for it. One
        // wake-up is enough because a single worker waits on this condition.
        wake.notify_one();
    }
};

class Worker {
public:
    Worker(std::shared_ptr<Queue> queue, QStringList vocabulary)
        : m_queue(std::move(queue)), m_vocabulary(std::move(vocabulary)) {}

    ~Worker() {
        if (m_decoder) ps_free(m_decoder);
    }

    // The worker's loop: take one command, handle it without holding the queue's lock, then drop
    // tasks that are over. Result handlers are called from here, on the worker thread, and may
    // push new commands because the lock is free.
    void run() {
        std::vector<std::shared_ptr<TaskState>> keep;  // tasks stay alive while commands name them
        for (;;) {
            Command command;
            {
                std::unique_lock guard(m_queue->lock);
                m_queue->wake.wait(guard, [&] { return m_queue->quit || !m_queue->commands.empty(); });
                // Tested before the queue is looked at, so commands still waiting at shutdown are
                // not handled.
                if (m_queue->quit) return;
                command = std::move(m_queue->commands.front());
                m_queue->commands.pop_front();
                // Set under the same lock as the pop. Otherwise waitUntilIdle() could see an empty
                // queue and an idle worker while a command is in hand.
                m_queue->busy = true;
            }
            switch (command.kind) {
            case Command::Kind::start: {
                auto task = command.task;
                RequestState& request = *task->request;
                request.task = task;
                request.hadTask = true;
                m_tasks.push_back(task);
                // Replays what was queued on the request before this task existed, chunk by chunk
                // in arrival order, and clears it so that it is not decoded twice.
                for (auto& [samples, rate] : request.early) audio(*task, samples, rate);
                request.early.clear();
                if (request.endedBeforeTask) finish(*task);
                break;
            }
            case Command::Kind::audio:
                // If the task is over and gone, the weak pointer is empty but hadTask is true, so
                // late audio is discarded. Audio is stored only while no task has been made yet.
                if (auto task = command.request->task.lock()) audio(*task, command.samples, command.rate);
                else if (!command.request->hadTask)
                    command.request->early.emplace_back(std::move(command.samples), command.rate);
                break;
            case Command::Kind::end:
                if (auto task = command.request->task.lock()) finish(*task);
                else if (!command.request->hadTask) command.request->endedBeforeTask = true;
                break;
            }
            // Runs after each command, whatever its kind. Ending a cancelled task's utterance
            // frees the one decoder for the next ps_start_utt(), and erasing the task releases the
            // worker's hold on its handler.
            std::erase_if(m_tasks, [this](const std::shared_ptr<TaskState>& t) {
                if (t->cancelled && t->open) {
                    ps_end_utt(m_decoder);
                    t->open = false;
                }
                return t->done || t->cancelled;
            });
            {
                std::lock_guard guard(m_queue->lock);
                m_queue->busy = false;
            }
            m_queue->idle.notify_all();
        }
    }

private:
    // Builds the decoder on first use. m_failed is set before the work starts, so each early
    // return leaves it set and later calls give up at once instead of repeating a costly attempt;
    // only a successful ps_init() clears it.
    bool ensureDecoder() {
        if (m_decoder) return true;
        if (m_failed) return false;
        m_failed = true;
        // The library's log goes nowhere: it is verbose and would otherwise fill stderr.
        err_set_logfp(nullptr);
        const QStringList words = SphinxVocabulary::words(m_vocabulary);
        m_steady = SteadyHypothesis(words);
        // The stock model and dictionary stay in use when the vocabulary gives no words; otherwise
        // both paths are replaced below by files made from the script.
        QByteArray lm = (kModelFolder + QStringLiteral("/en-us.lm.bin")).toUtf8();
        QByteArray dict = (kModelFolder + QStringLiteral("/cmudict-en-us.dict")).toUtf8();
        // The folder and its files are deleted when this function returns, so ps_init() has to
        // read them while this object is in scope.
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/cadenzo-sphinx-XXXXXX"));
        if (!words.isEmpty()) {
            // A model of the script's own words: they are what will be read.
            if (!folder.isValid()) return false;
            const auto known = SphinxVocabulary::lookUp(QString::fromUtf8(dict), words);
            const QByteArray lines = SphinxVocabulary::dictionary(words, known, &SphinxVocabulary::fliteLetterToSound);
            QFile dictFile(folder.filePath(QStringLiteral("script.dict")));
            QFile lmFile(folder.filePath(QStringLiteral("script.lm")));
            if (!dictFile.open(QIODevice::WriteOnly) || dictFile.write(lines) != lines.size()) return false;
            const QByteArray model = SphinxVocabulary::arpa(words);
            if (!lmFile.open(QIODevice::WriteOnly) || lmFile.write(model) != model.size()) return false;
            // QFile buffers what is written. Closing flushes both files before the decoder opens
            // them by name.
            dictFile.close();
            lmFile.close();
            lm = lmFile.fileName().toUtf8();
            dict = dictFile.fileName().toUtf8();
        }
        const QByteArray hmm = acousticModel().toUtf8();
        // The flat and best-path passes would search the utterance again once it ends. With both
        // off, the closing text comes from the same first pass that gave the partial results.
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                       "-dict", dict.constData(), "-latsize", "100000", "-fwdflat", "no", "-bestpath",
                                       "no", "-samprate", "16000", nullptr);
        if (!config) return false;
        m_decoder = ps_init(config);
        cmd_ln_free_r(config);
        m_failed = m_decoder == nullptr;
        return m_decoder != nullptr;
    }

    // Samples at the decoder's rate, 16-bit.
    std::vector<int16> convert(const std::vector<float>& samples, double rate) {
        std::vector<float> resampled;
        const std::vector<float>* source = &samples;
        if (rate != kDecoderRate) {
            // The resampler is kept between chunks of the same rate because its filter carries
            // samples over from one chunk to the next; a new one per chunk would break the sound
            // at each join. A changed rate needs a new one.
            if (!m_resampler || m_inputRate != rate) {
                m_resampler.reset();
                SwrContext* context = nullptr;
                AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, int(kDecoderRate), &mono,
                                        AV_SAMPLE_FMT_FLT, int(std::lround(rate)), 0, nullptr) < 0 ||
                    !context)
                    return {};
                m_resampler.reset(context);
                if (swr_init(context) < 0) {
                    // A context that could not be initialised is dropped, so the next call builds
                    // another instead of converting through it.
                    m_resampler.reset();
                    return {};
                }
                m_inputRate = rate;
            }
            // Room for the expected output plus 64 samples of slack for what the filter held back.
            // For 2048 samples at 48 kHz this is 682.67 + 64, cut to 746; the vector is then
            // shortened to the count really made.
            resampled.resize(std::size_t(kDecoderRate * double(samples.size()) / rate + 64.0));
            const auto* in = reinterpret_cast<const uint8_t*>(samples.data());
            auto* out = reinterpret_cast<uint8_t*>(resampled.data());
            const int made = swr_convert(m_resampler.get(), &out, int(resampled.size()), &in, int(samples.size()));
            // A negative count is an error and becomes an empty result, which audio() skips
            // without touching the decoder.
            resampled.resize(std::size_t(std::max(made, 0)));
            source = &resampled;
        }
        std::vector<int16> pcm(source->size());
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            const float x = (*source)[i];
            // NaN passes through clamp unchanged and has no integer value, so samples that are not
            // finite become silence. Scaling by 32767 keeps both ends in range: 1.0 gives 32767
            // and -1.0 gives -32767.
            pcm[i] = int16(std::isfinite(x) ? std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f) : 0);
        }
        return pcm;
    }

    // Does nothing when this task's utterance is already open, so audio() can call it for each
    // chunk. The decoder holds one utterance at a time, hence the search for another task's open
    // one first.
    void open(TaskState& task) {
        if (task.open) return;
        for (auto& other : m_tasks) {
            if (other.get() != &task && other->open) {
                // A newer task took the decoder: the older one's utterance closes unreported.
                ps_end_utt(m_decoder);
                other->open = false;
            }
        }
        ps_start_utt(m_decoder);
        const QString before = task.finished.isEmpty() ? QString() : task.finished.back().section(QLatin1Char(' '), -1);
        m_steady.startUtterance(before);
        task.open = true;
        m_utteranceSamples = 0;
        m_heardSpeech = false;
    }

    // The utterance has to be ended before its final text is asked for. Empty text is not stored,
    // so joining the finished parts never leaves double spaces.
    void closeUtterance(TaskState& task) {
        ps_end_utt(m_decoder);
        task.open = false;
        int32 score = 0;
        const char* hyp = ps_get_hyp(m_decoder, &score);
        const QString text = QString::fromUtf8(hyp ? hyp : "").simplified();
        if (!text.isEmpty()) task.finished << text;
    }

    // The settled words of the open utterance so far.
    QStringList openWords() {
        QList<SteadyHypothesis::Word> words;
        // ps_seg_next() frees the iterator when it runs past the last segment, so this loop must
        // not be left early.
        for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
            QString word = QString::fromUtf8(ps_seg_word(seg));
            // Names in angle or square brackets, such as <sil>, mark silence and noises, not
            // spoken words.
            if (word.isEmpty() || word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('['))) continue;
            const qsizetype variant = word.indexOf(QLatin1Char('('));
            // Alternative pronunciations carry a number in the dictionary: "the(2)" has its
            // bracket at index 3 and is cut to "the", the spelling the script uses.
            if (variant > 0) word.truncate(variant);
            int start = 0, end = 0;
            ps_seg_frames(seg, &start, &end);
            words.append({word, start});
        }
        return m_steady.settled(words, ps_get_n_frames(m_decoder));
    }

    QString textOf(const TaskState& task) {
        QStringList parts = task.finished;
        if (task.open) parts << openWords();
        return parts.join(QLatin1Char(' '));
    }

    void audio(TaskState& task, const std::vector<float>& samples, double rate) {
        if (task.done || task.cancelled) return;
        if (!ensureDecoder()) return;  // the task recognises nothing and fails when its audio ends
        const std::vector<int16> pcm = convert(samples, rate);
        if (pcm.empty()) return;
        open(task);
        // The two FALSE arguments ask for the search to run now and say that this is only part of
        // an utterance, so partial words are available right after the call.
        if (ps_process_raw(m_decoder, pcm.data(), pcm.size(), FALSE, FALSE) < 0) {
            ps_end_utt(m_decoder);
            // The utterance is already ended, so the flag is cleared to keep the clean-up in run()
            // from ending it again. With done set, later audio and the end command are ignored and
            // this error stays the task's last result.
            task.open = false;
            task.done = true;
            if (!task.cancelled) task.handler(std::nullopt, QStringLiteral("decoding failed"));
            return;
        }
        m_utteranceSamples += pcm.size();
        const bool inSpeech = ps_get_in_speech(m_decoder);
        if (inSpeech) m_heardSpeech = true;
        // Silence before the first word does not close the utterance; a pause counts only once
        // speech was heard. The other limit is 30 × 16000 = 480000 samples. A new utterance opens
        // at once, with both counters reset, and the closed text stays in task.finished.
        if ((m_heardSpeech && !inSpeech) || double(m_utteranceSamples) >= kLongestUtterance * kDecoderRate) {
            closeUtterance(task);
            open(task);
        }
        const QString text = textOf(task);
        // Many chunks leave the settled words as they were; the handler is called only when the
        // whole text differs from the last one sent.
        if (text != task.reported && !task.cancelled) {
            task.reported = text;
            task.handler(SpeechRecognizer::Result{text, false}, std::nullopt);
        }
    }

    void finish(TaskState& task) {
        if (task.done) return;
        // Set before the handler is called, so a task gives at most one final result; a second end
        // command returns above.
        task.done = true;
        if (!m_decoder) {
            if (!task.cancelled) task.handler(std::nullopt, QStringLiteral("the recogniser could not be prepared"));
            return;
        }
        if (task.open) closeUtterance(task);
        if (!task.cancelled) task.handler(SpeechRecognizer::Result{task.finished.join(QLatin1Char(' ')), true}, std::nullopt);
    }

    std::shared_ptr<Queue> m_queue;
    QStringList m_vocabulary;
    ps_decoder_t* m_decoder = nullptr;
    bool m_failed = false;
    std::unique_ptr<SwrContext, SwrDeleter> m_resampler;
    double m_inputRate = 0.0;
    std::vector<std::shared_ptr<TaskState>> m_tasks;
    std::size_t m_utteranceSamples = 0;
    SteadyHypothesis m_steady;
    bool m_heardSpeech = false;
};

class SphinxRequest final : public SpeechRecognizer::Request {
public:
    explicit SphinxRequest(std::shared_ptr<Queue> queue)
        : m_queue(std::move(queue)), m_state(std::make_shared<RequestState>()) {}

    void append(std::span<const float> samples, double sampleRate) override {
        // Written as !(rate > 0) so that NaN is refused along with zero and negative rates;
        // infinity is caught by the next test.
        if (m_state->ended || !(sampleRate > 0.0) || !std::isfinite(sampleRate) || samples.empty()) return;
        // The samples are copied because the span is only a view of the caller's buffer, while the
        // worker reads them later.
        m_queue->push(Command{Command::Kind::audio, m_state, nullptr, std::vector<float>(samples.begin(), samples.end()),
                              sampleRate});
    }
    void endAudio() override {
        // The exchange lets exactly one call push the end command, even when two threads call this
        // together.
        if (m_state->ended.exchange(true)) return;
        m_queue->push(Command{Command::Kind::end, m_state, nullptr, {}, 0.0});
    }
    const std::shared_ptr<RequestState>& state() const { return m_state; }

private:
    std::shared_ptr<Queue> m_queue;
    std::shared_ptr<RequestState> m_state;
};

class SphinxTask final : public SpeechRecognizer::Task {
public:
    explicit SphinxTask(std::shared_ptr<TaskState> state) : m_state(std::move(state)) {}
    // Only raises the flag. No command is pushed, so the worker closes the task's utterance and
    // drops the task after the next command it handles.
    void cancel() override { m_state->cancelled = true; }

private:
    std::shared_ptr<TaskState> m_state;
};

class SphinxRecognizer final : public SpeechRecognizer {
public:
    explicit SphinxRecognizer(QStringList vocabulary) : m_queue(std::make_shared<Queue>()) {
        auto worker = std::make_shared<Worker>(m_queue, std::move(vocabulary));
        // The thread's function shares ownership of the worker, and the worker of the queue, so
        // both last until run() returns even if the thread is detached.
        m_thread = std::thread([worker] { worker->run(); });
    }

    ~SphinxRecognizer() override {
        {
            std::lock_guard guard(m_queue->lock);
            // Changed under the lock, so a thread that has just tested its wait condition cannot
            // miss the wake-up that follows.
            m_queue->quit = true;
            m_queue->commands.clear();
        }
        m_queue->wake.notify_all();
        m_queue->idle.notify_all();
        // The last reference can go from a result handler on the worker itself.
        if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
        else m_thread.join();
    }

    bool isAvailable() const override { return modelPresent(); }
    bool supportsOnDeviceRecognition() const override { return true; }

    std::shared_ptr<Request> makeRequest() override { return std::make_shared<SphinxRequest>(m_queue); }

    std::shared_ptr<Task> recognitionTask(std::shared_ptr<Request> request, ResultHandler handler) override {
        auto sphinxRequest = std::dynamic_pointer_cast<SphinxRequest>(request);
        auto state = std::make_shared<TaskState>();
        state->handler = std::move(handler);
        if (sphinxRequest) {
            state->request = sphinxRequest->state();
            m_queue->push(Command{Command::Kind::start, state->request, state, {}, 0.0});
        }
        return std::make_shared<SphinxTask>(state);
    }

    // Returns once the queue is empty and the command in hand is done, its handler calls included.
    // It must not be called from a result handler: busy is true there, so the worker would wait
    // for itself.
    void waitUntilIdle() override {
        std::unique_lock guard(m_queue->lock);
        m_queue->idle.wait(guard, [&] { return m_queue->quit || (m_queue->commands.empty() && !m_queue->busy); });
    }

private:
    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};

class SphinxRecognition final : public SpeechRecognition {
public:
    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeID, const QStringList& vocabulary) override {
        // The installed model is US English; there is none for other languages here.
        if (localeID != QLatin1String("en-US")) return nullptr;
        // Each recogniser has its own thread, queue and decoder, so a new script vocabulary means
        // a new recogniser.
        return std::make_shared<SphinxRecognizer>(vocabulary);
    }
    Authorization authorizationStatus() override { return Authorization::authorized; }
    // There is nothing to ask the user, so the callback runs before this call returns.
    void requestAuthorization(std::function<void(Authorization)> done) override { done(Authorization::authorized); }
};

}  // namespace

std::shared_ptr<SpeechRecognition> systemSpeechRecognition() { return std::make_shared<SphinxRecognition>(); }
