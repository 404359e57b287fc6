// The system speech recogniser on Linux: PocketSphinx 0.8 (Debian) with the US English model,
// run by the helper program cadenzo-sphinx, one helper per recogniser. The decoder can abort its
// process (an assertion in its n-gram search), so it never runs inside the application: an
// abort ends the helper, the task it served ends with an error, and the next task starts a new
// helper. A helper that ends before it has recognised anything (missing, unable to build its
// decoder, or failing at once) leaves the recogniser unavailable.
//
// Requests queue their audio for the recogniser's worker thread, so the audio thread never waits;
// the worker writes to the helper, and a reader thread hands the helper's messages back to the
// worker, which calls the result handlers. Audio is handed over in pieces of at least
// kHandOffSeconds, not block by block: each hand-off wakes the worker and the helper. While the
// microphone hears only the room, the pieces grow to kQuietHandOffSeconds; the first sound after
// that goes out at once.

#include "Platform/SpeechRecognizer.h"

#include "AudioCollector.h"

#include "SphinxPipe.h"
#include "SphinxVocabulary.h"

#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const QString kModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

bool modelPresent() {
    return QFileInfo(kModelFolder + QStringLiteral("/en-us/mdef")).isFile() &&
           QFileInfo(kModelFolder + QStringLiteral("/cmudict-en-us.dict")).isFile() &&
           QFileInfo(kModelFolder + QStringLiteral("/en-us.lm.bin")).isFile();
}

// One running helper: its process and the two ends of its pipes. Ending it kills the process.
class HelperProcess {
public:
    static std::unique_ptr<HelperProcess> spawn(const QString& program) {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0) return nullptr;
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const QByteArray path = program.toLocal8Bit();
        char* argv[] = {const_cast<char*>(path.constData()), nullptr};
        // The decoder's libraries bring in OpenBLAS, which starts a thread for every core as it
        // loads and keeps them all spinning for a while; the decoder has no work for them.
        static char oneThread[] = "OPENBLAS_NUM_THREADS=1";
        constexpr std::size_t kNameLength = sizeof("OPENBLAS_NUM_THREADS=") - 1;
        std::vector<char*> environment;
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, oneThread, kNameLength) != 0) environment.push_back(*entry);
        environment.push_back(oneThread);
        environment.push_back(nullptr);
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (failed != 0) {
            close(toChild[1]);
            close(fromChild[0]);
            return nullptr;
        }
        return std::unique_ptr<HelperProcess>(new HelperProcess(pid, toChild[1], fromChild[0]));
    }

    ~HelperProcess() {
        close(m_input);
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        if (m_reader.joinable()) m_reader.join();
        close(m_output);
    }

    pid_t pid() const { return m_pid; }
    int input() const { return m_input; }
    int output() const { return m_output; }
    void setReader(std::thread reader) { m_reader = std::move(reader); }

private:
    HelperProcess(pid_t pid, int input, int output) : m_pid(pid), m_input(input), m_output(output) {}

    pid_t m_pid;
    int m_input;   // the helper's standard input
    int m_output;  // the helper's standard output
    std::thread m_reader;
};

struct TaskState;

// Audio collects in a request until this much is there, then goes to the worker in one piece.
constexpr double kHandOffSeconds = 0.04;
constexpr double kQuietHandOffSeconds = 0.2;

// What the worker knows of one request.
struct RequestState {
    std::atomic<bool> ended{false};
    // Guarded by the queue's lock: audio appended and not yet handed to the worker.
    AudioCollector collected{kHandOffSeconds, kQuietHandOffSeconds};
    // Worker only:
    std::weak_ptr<TaskState> task;
    bool hadTask = false;  // a task was made for it (it may be over by now)
    std::vector<std::pair<std::vector<float>, double>> early;  // audio that came before its task
    bool endedBeforeTask = false;
};

struct TaskState {
    std::shared_ptr<RequestState> request;
    SpeechRecognizer::ResultHandler handler;
    std::atomic<bool> cancelled{false};
    std::uint32_t id = 0;  // worker only, from the start command on
    QList<SpeechRecognizer::Word> words;  // worker only: the timed words the helper sent
};

struct Command {
    enum class Kind { audio, end, start, cancel, sync, received, ended } kind;
    std::shared_ptr<RequestState> request;
    std::shared_ptr<TaskState> task;
    std::vector<float> samples;
    double rate = 0.0;
    std::uint32_t number = 0;          // sync: its number; received, ended: the helper's generation
    SphinxPipe::Message message;       // received
};

// The queue between the recogniser's callers, its helper's reader and its worker.
struct Queue {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Command> commands;
    bool quit = false;
    bool failed = false;            // the helper could not be made to work
    pid_t helper = 0;               // the running helper's process until the worker reaps it
    std::uint32_t syncsAsked = 0;   // waitUntilIdle() calls so far
    std::uint32_t syncsAnswered = 0;
    std::vector<std::weak_ptr<RequestState>> requests;  // that may hold collected audio

    void push(Command command) {
        {
            std::lock_guard guard(lock);
            if (quit) return;
            commands.push_back(std::move(command));
        }
        wake.notify_one();
    }

    // With the lock held: queues a piece of the request's audio.
    void handOff(const std::shared_ptr<RequestState>& request, AudioCollector::Piece piece) {
        commands.push_back(
            Command{Command::Kind::audio, request, nullptr, std::move(piece.samples), piece.sampleRate, 0, {}});
    }
    // With the lock held: queues what the request has collected; false when it had nothing.
    bool handOffCollected(const std::shared_ptr<RequestState>& request) {
        auto piece = request->collected.take();
        if (!piece) return false;
        handOff(request, std::move(*piece));
        return true;
    }
};

class Worker {
public:
    Worker(std::shared_ptr<Queue> queue, QList<RecognitionWord> vocabulary, QString program)
        : m_queue(std::move(queue)), m_vocabulary(std::move(vocabulary)), m_program(std::move(program)) {}

    void run() {
        pthread_setname_np(pthread_self(), "cadenzo.sphinx");
        // A write to a helper that has gone fails with an error instead of ending the application.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        for (;;) {
            Command command;
            {
                std::unique_lock guard(m_queue->lock);
                m_queue->wake.wait(guard, [&] { return m_queue->quit || !m_queue->commands.empty(); });
                if (m_queue->quit) break;
                command = std::move(m_queue->commands.front());
                m_queue->commands.pop_front();
                // Audio of the same request that queued up meanwhile goes to the helper in the same message.
                auto& queued = m_queue->commands;
                while (command.kind == Command::Kind::audio && !queued.empty() &&
                       queued.front().kind == Command::Kind::audio && queued.front().request == command.request &&
                       queued.front().rate == command.rate) {
                    command.samples.insert(command.samples.end(), queued.front().samples.begin(), queued.front().samples.end());
                    queued.pop_front();
                }
            }
            handle(command);
        }
        stopHelper();
    }

private:
    void handle(Command& command) {
        switch (command.kind) {
        case Command::Kind::start: {
            auto task = command.task;
            RequestState& request = *task->request;
            request.task = task;
            request.hadTask = true;
            if (!begin(task)) break;
            for (auto& [samples, rate] : request.early) audio(*task, samples, rate);
            request.early.clear();
            if (request.endedBeforeTask) send({SphinxPipe::Kind::end, task->id, 0.0, {}, {}});
            break;
        }
        case Command::Kind::audio:
            if (auto task = command.request->task.lock()) audio(*task, command.samples, command.rate);
            else if (!command.request->hadTask)
                command.request->early.emplace_back(std::move(command.samples), command.rate);
            break;
        case Command::Kind::end:
            if (auto task = command.request->task.lock()) {
                if (m_tasks.count(task->id)) send({SphinxPipe::Kind::end, task->id, 0.0, {}, {}});
            } else if (!command.request->hadTask) {
                command.request->endedBeforeTask = true;
            }
            break;
        case Command::Kind::cancel:
            if (m_tasks.erase(command.task->id)) send({SphinxPipe::Kind::cancel, command.task->id, 0.0, {}, {}});
            break;
        case Command::Kind::sync:
            // A sync the helper will not answer (it has gone, or goes while this is written) is
            // answered by helperEnded, after the helper's tasks have failed.
            if (m_helper) {
                m_syncSent = command.number;
                send({SphinxPipe::Kind::sync, command.number, 0.0, {}, {}});
            } else {
                answerSync(command.number);
            }
            break;
        case Command::Kind::received:
            if (command.number == m_generation) received(command.message);
            break;
        case Command::Kind::ended:
            if (command.number == m_generation) helperEnded();
            break;
        }
    }

    // Starts a task in the helper, starting the helper first when none runs.
    bool begin(const std::shared_ptr<TaskState>& task) {
        task->id = ++m_lastTask;
        if (!m_helper && !startHelper()) {
            fail(*task, QStringLiteral("the speech recogniser could not be started"));
            return false;
        }
        m_tasks[task->id] = task;
        send({SphinxPipe::Kind::begin, task->id, 0.0, {}, {}});
        return true;
    }

    bool startHelper() {
        {
            std::lock_guard guard(m_queue->lock);
            if (m_queue->failed) return false;
        }
        m_helper = m_program.isEmpty() ? nullptr : HelperProcess::spawn(m_program);
        if (!m_helper) {
            markFailed();
            return false;
        }
        {
            std::lock_guard guard(m_queue->lock);
            m_queue->helper = m_helper->pid();
            // The recogniser is going: a write must not wait on this helper.
            if (m_queue->quit) kill(m_queue->helper, SIGKILL);
        }
        ++m_generation;
        m_heardFromHelper = false;
        const int output = m_helper->output();
        m_helper->setReader(std::thread([queue = m_queue, output, generation = m_generation] {
            pthread_setname_np(pthread_self(), "cadenzo.sphinxr");
            while (auto message = SphinxPipe::read(output))
                queue->push(Command{Command::Kind::received, {}, {}, {}, 0.0, generation, std::move(*message)});
            queue->push(Command{Command::Kind::ended, {}, {}, {}, 0.0, generation, {}});
        }));
        send({SphinxPipe::Kind::words, 0, 0.0, {}, SphinxVocabulary::encode(m_vocabulary)});
        return m_helper != nullptr;
    }

    void send(const SphinxPipe::Message& message) {
        if (m_helper && !SphinxPipe::writeAll(m_helper->input(), SphinxPipe::encode(message))) helperEnded();
    }

    void audio(TaskState& task, const std::vector<float>& samples, double rate) {
        if (task.cancelled || !m_tasks.count(task.id)) return;
        SphinxPipe::Message message{SphinxPipe::Kind::audio, task.id, rate, samples, {}};
        send(message);
    }

    void received(const SphinxPipe::Message& message) {
        using SphinxPipe::Kind;
        if (message.kind == Kind::sync) {
            answerSync(message.id);
            return;
        }
        if (message.kind == Kind::partial || message.kind == Kind::final) m_heardFromHelper = true;
        const auto found = m_tasks.find(message.id);
        if (found == m_tasks.end()) return;
        const std::shared_ptr<TaskState> task = found->second;
        if (message.kind == Kind::timed) {
            for (const SphinxPipe::TimedWord& word : SphinxPipe::decodeTimed(message.text))
                task->words.append({QString::fromUtf8(word.text), word.start, word.end - word.start});
            return;
        }
        const QString text = QString::fromUtf8(message.text);
        if (message.kind == Kind::final || message.kind == Kind::error) m_tasks.erase(found);
        if (task->cancelled) return;
        if (message.kind == Kind::partial) task->handler(SpeechRecognizer::Result{text, false, {}}, std::nullopt);
        else if (message.kind == Kind::final) task->handler(SpeechRecognizer::Result{text, true, task->words}, std::nullopt);
        else if (message.kind == Kind::error) task->handler(std::nullopt, text);
    }

    // The helper has gone: its tasks end with an error. One that went before it recognised
    // anything (it could not build its decoder, or fails on the first audio) would fail the same
    // way again, so no further helper is started. The syncs it was sent and will never answer are
    // answered only now that its tasks have failed, so a waiter sees their errors; syncs still
    // queued are answered in their turn, once everything queued before them is handled.
    void helperEnded() {
        if (!m_helper) return;
        stopHelper();
        ++m_generation;
        if (!m_heardFromHelper) markFailed();
        auto tasks = std::exchange(m_tasks, {});
        for (auto& [id, task] : tasks) fail(*task, QStringLiteral("the speech recogniser stopped"));
        answerSync(m_syncSent);
    }

    // The process id is withdrawn before the helper is reaped, so the recogniser's end never
    // signals a process id that may have been reused.
    void stopHelper() {
        {
            std::lock_guard guard(m_queue->lock);
            m_queue->helper = 0;
        }
        m_helper.reset();
    }

    void fail(TaskState& task, const QString& error) {
        if (!task.cancelled) task.handler(std::nullopt, error);
    }

    void markFailed() {
        std::lock_guard guard(m_queue->lock);
        m_queue->failed = true;
    }

    void answerSync(std::uint32_t number) {
        {
            std::lock_guard guard(m_queue->lock);
            m_queue->syncsAnswered = std::max(m_queue->syncsAnswered, number);
        }
        m_queue->idle.notify_all();
    }

    std::shared_ptr<Queue> m_queue;
    QList<RecognitionWord> m_vocabulary;
    QString m_program;
    std::unique_ptr<HelperProcess> m_helper;
    std::uint32_t m_generation = 0;  // counts helpers started and ended, so late messages of a gone one are ignored
    bool m_heardFromHelper = false;  // the running helper has sent a task's text
    std::uint32_t m_syncSent = 0;    // the last sync written to a helper
    std::uint32_t m_lastTask = 0;
    std::map<std::uint32_t, std::shared_ptr<TaskState>> m_tasks;  // tasks the helper serves
};

class SphinxRequest final : public SpeechRecognizer::Request {
public:
    explicit SphinxRequest(std::shared_ptr<Queue> queue)
        : m_queue(std::move(queue)), m_state(std::make_shared<RequestState>()) {}

    void append(std::span<const float> samples, double sampleRate) override {
        if (m_state->ended || !(sampleRate > 0.0) || !std::isfinite(sampleRate) || samples.empty()) return;
        bool handedOff = false;
        {
            std::lock_guard guard(m_queue->lock);
            if (m_queue->quit) return;
            for (auto& piece : m_state->collected.add(samples, sampleRate)) {
                m_queue->handOff(m_state, std::move(piece));
                handedOff = true;
            }
        }
        if (handedOff) m_queue->wake.notify_one();
    }
    void endAudio() override {
        if (m_state->ended.exchange(true)) return;
        {
            std::lock_guard guard(m_queue->lock);
            if (m_queue->quit) return;
            m_queue->handOffCollected(m_state);
            m_queue->commands.push_back(Command{Command::Kind::end, m_state, nullptr, {}, 0.0, 0, {}});
        }
        m_queue->wake.notify_one();
    }
    const std::shared_ptr<RequestState>& state() const { return m_state; }

private:
    std::shared_ptr<Queue> m_queue;
    std::shared_ptr<RequestState> m_state;
};

class SphinxTask final : public SpeechRecognizer::Task {
public:
    SphinxTask(std::shared_ptr<TaskState> state, std::shared_ptr<Queue> queue)
        : m_state(std::move(state)), m_queue(std::move(queue)) {}
    void cancel() override {
        if (m_state->cancelled.exchange(true)) return;
        m_queue->push(Command{Command::Kind::cancel, nullptr, m_state, {}, 0.0, 0, {}});
    }

private:
    std::shared_ptr<TaskState> m_state;
    std::shared_ptr<Queue> m_queue;
};

class SphinxRecognizer final : public SpeechRecognizer {
public:
    SphinxRecognizer(QList<RecognitionWord> vocabulary, QString program)
        : m_queue(std::make_shared<Queue>()), m_program(program) {
        auto worker = std::make_shared<Worker>(m_queue, std::move(vocabulary), std::move(program));
        m_thread = std::thread([worker] { worker->run(); });
    }

    ~SphinxRecognizer() override {
        {
            std::lock_guard guard(m_queue->lock);
            m_queue->quit = true;
            m_queue->commands.clear();
            // A helper that has stopped reading holds the worker in a write for ever; ended, it
            // makes the write fail.
            if (m_queue->helper > 0) kill(m_queue->helper, SIGKILL);
        }
        m_queue->wake.notify_all();
        m_queue->idle.notify_all();
        // The last reference can go from a result handler on the worker itself.
        if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
        else m_thread.join();
    }

    bool isAvailable() const override {
        {
            std::lock_guard guard(m_queue->lock);
            if (m_queue->failed) return false;
        }
        return !m_program.isEmpty() && modelPresent();
    }
    bool supportsOnDeviceRecognition() const override { return true; }

    std::shared_ptr<Request> makeRequest() override {
        auto request = std::make_shared<SphinxRequest>(m_queue);
        std::lock_guard guard(m_queue->lock);
        std::erase_if(m_queue->requests, [](const std::weak_ptr<RequestState>& r) { return r.expired(); });
        m_queue->requests.push_back(request->state());
        return request;
    }

    std::shared_ptr<Task> recognitionTask(std::shared_ptr<Request> request, ResultHandler handler) override {
        auto sphinxRequest = std::dynamic_pointer_cast<SphinxRequest>(request);
        auto state = std::make_shared<TaskState>();
        state->handler = std::move(handler);
        if (sphinxRequest) {
            state->request = sphinxRequest->state();
            m_queue->push(Command{Command::Kind::start, state->request, state, {}, 0.0, 0, {}});
        }
        return std::make_shared<SphinxTask>(state, m_queue);
    }

    void waitUntilIdle() override {
        std::uint32_t number = 0;
        {
            std::lock_guard guard(m_queue->lock);
            if (m_queue->quit) return;
            number = ++m_queue->syncsAsked;
            // Audio still collecting counts as appended: it goes ahead of the sync.
            for (const auto& weak : m_queue->requests)
                if (const auto request = weak.lock()) m_queue->handOffCollected(request);
        }
        m_queue->push(Command{Command::Kind::sync, nullptr, nullptr, {}, 0.0, number, {}});
        std::unique_lock guard(m_queue->lock);
        m_queue->idle.wait(guard, [&] { return m_queue->quit || m_queue->syncsAnswered >= number; });
    }

private:
    std::shared_ptr<Queue> m_queue;
    QString m_program;
    std::thread m_thread;
};

class SphinxRecognition final : public SpeechRecognition {
public:
    explicit SphinxRecognition(QString program) : m_program(std::move(program)) {}

    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeID,
                                                 const QList<RecognitionWord>& vocabulary) override {
        // The installed model is US English; there is none for other languages here.
        if (localeID != QLatin1String("en-US")) return nullptr;
        return std::make_shared<SphinxRecognizer>(vocabulary, m_program);
    }
    Authorization authorizationStatus() override { return Authorization::authorized; }
    void requestAuthorization(std::function<void(Authorization)> done) override { done(Authorization::authorized); }

private:
    QString m_program;
};

}  // namespace

std::shared_ptr<SpeechRecognition> systemSpeechRecognition(const QString& helperProgram) {
    return std::make_shared<SphinxRecognition>(helperProgram);
}
