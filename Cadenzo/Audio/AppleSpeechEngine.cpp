/*
 * Turns blocks of audio into one continuous transcript by running recognition tasks one after
 * another. start() checks the recogniser and the permission and opens the first task; feed() fills
 * its request and ends it after kTaskSeconds of audio; the final result reaches handle(), which
 * keeps the text and starts the next task. m_lock guards the state these share, because results
 * arrive on the recogniser's thread. Clearing m_running, in stop() or when the recogniser fails,
 * breaks the chain.
 */
#include "AppleSpeechEngine.h"

#include "VoiceFollowing/SpeechEngineError.h"
#include "VoiceFollowing/TrackingLog.h"

#include <QCoroFuture>
#include <QPromise>

#include <cmath>
#include <utility>

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// Without a speech system there is no recogniser, and start() then throws `unavailable`.
AppleSpeechEngine::AppleSpeechEngine(bool english, QList<RecognitionWord> scriptWords, std::shared_ptr<SpeechRecognition> system,
                                     LogWriter log)
    : m_stream(TranscriptStream::make()) {
    m_system = std::move(system);
    m_localeID = english ? QStringLiteral("en-US") : QStringLiteral("he-IL");
    m_recognizer = m_system ? m_system->recognizer(m_localeID, scriptWords) : nullptr;
    m_name = QStringLiteral("Apple Speech (") + m_localeID + QStringLiteral(", on device)");
    m_log = log ? std::move(log) : LogWriter(&TrackingLog::write);
}

AppleSpeechEngine::~AppleSpeechEngine() = default;

QCoro::Task<bool> AppleSpeechEngine::authorize(std::shared_ptr<SpeechRecognition> system) {
    if (!system) co_return false;
    if (system->authorizationStatus() == SpeechRecognition::Authorization::authorized) co_return true;
    // Turns the callback into something a coroutine can await. QPromise cannot be copied, so the
    // callback shares it by pointer, which also keeps it alive until the answer comes.
    auto promise = std::make_shared<QPromise<int>>();
    QFuture<int> answer = promise->future();
    promise->start();
    system->requestAuthorization([promise](SpeechRecognition::Authorization status) {
        promise->addResult(int(status));
        promise->finish();
    });
    const int status = co_await answer;
    co_return status == int(SpeechRecognition::Authorization::authorized);
}

QCoro::Task<void> AppleSpeechEngine::start() {
    const bool exists = m_recognizer != nullptr;
    const bool available = exists && m_recognizer->isAvailable();
    const bool onDevice = exists && m_recognizer->supportsOnDeviceRecognition();
    const int auth = m_system ? int(m_system->authorizationStatus()) : 0;
    // Logged before the checks, so a refused start leaves its reasons in the log too.
    m_log(QStringLiteral("    apple %1: recognizer %2, available %3, onDevice %4, auth %5")
              .arg(m_localeID, exists ? QStringLiteral("ok") : QStringLiteral("nil"), flag(available), flag(onDevice))
              .arg(auth));
    if (!available) throw SpeechEngineError::unavailable(m_localeID);
    if (!onDevice) throw SpeechEngineError::wouldUseServer();
    // Permission comes last, so the user is not asked for a recogniser that could not be used
    // anyway.
    if (!co_await authorize(m_system)) throw SpeechEngineError::notAuthorized();
    {
        // Must be set before startTask(), which does nothing while the flag is off.
        std::lock_guard guard(m_lock);
        m_running = true;
    }
    startTask();
}

void AppleSpeechEngine::startTask() {
    if (!m_recognizer) return;
    auto request = m_recognizer->makeRequest();
    {
        std::lock_guard guard(m_lock);
        // The next task starts on the recogniser's thread: stop() may have come in between.
        if (!m_running) return;
        m_request = request;
        // Measured in audio time rather than by the clock: a task does not age while no audio is
        // fed.
        m_taskStartedAt = m_audioTime;
    }
    // The callback must not keep the engine alive. This needs the engine to be owned by a
    // shared_ptr, or the lock fails and results are dropped.
    std::weak_ptr<AppleSpeechEngine> weak = weak_from_this();
    auto task = m_recognizer->recognitionTask(
        request, [weak](std::optional<SpeechRecognizer::Result> result, std::optional<QString> error) {
            if (auto self = weak.lock()) self->handle(result, error);
        });
    {
        // A stop() that ran while the task was being made could not see it in m_task, so in that
        // case the task is ended below.
        std::lock_guard guard(m_lock);
        if (m_running) {
            m_task = std::move(task);
            return;
        }
    }
    request->endAudio();
    task->cancel();
}

void AppleSpeechEngine::handle(const std::optional<SpeechRecognizer::Result>& result,
                               const std::optional<QString>& error) {
    if (result) {
        QString text;
        double audioTime = 0.0;
        {
            std::lock_guard guard(m_lock);
            // Each task knows only its own words, so the text of the finished tasks goes in front:
            // with " hello" confirmed, a partial "world" is sent as " hello world".
            text = m_confirmed + QLatin1Char(' ') + result->text;
            audioTime = m_audioTime;
        }
        m_stream.continuation.yield(TranscriptUpdate{text, result->isFinal, audioTime});
        // Only final text is kept. A partial result is replaced by the next one of its task, and
        // keeping it would repeat words.
        if (result->isFinal) {
            std::lock_guard guard(m_lock);
            m_confirmed += QLatin1Char(' ') + result->text;
        }
    }
    if ((result && result->isFinal) || error) {
        bool running = false;
        {
            std::lock_guard guard(m_lock);
            running = m_running;
        }
        // After stop() the last result or the error of the cancelled task ends here and starts no
        // new task.
        if (!running) return;
        if (m_recognizer->isAvailable()) {
            startTask();
            return;
        }
        // The recogniser can no longer work (its helper program fails): restarting would fail
        // at once, over and over. The run ends here, and the log says why.
        {
            std::lock_guard guard(m_lock);
            // Whoever clears the flag finishes the stream: if stop() came first, nothing is left
            // to do here.
            if (!std::exchange(m_running, false)) return;
            m_request.reset();
        }
        m_log(QStringLiteral("    apple %1: recognizer failed: %2")
                  .arg(m_localeID, error.value_or(QStringLiteral("unavailable"))));
        m_stream.continuation.finish();
    }
}

void AppleSpeechEngine::feed(std::span<const float> samples, double sampleRate) {
    // No audio format exists for a rate that is not a positive finite number: the block is dropped.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return;
    std::shared_ptr<SpeechRecognizer::Request> request;
    double age = 0.0;
    {
        std::lock_guard guard(m_lock);
        // Audio time grows by the length of the block, so 4800 samples at 48000 Hz add 0.1 s. It
        // also grows between two tasks, when no request takes the samples.
        m_audioTime += double(samples.size()) / sampleRate;
        request = m_request;
        age = m_audioTime - m_taskStartedAt;
    }
    if (request) request->append(samples, sampleRate);
    // Ending the audio asks for the task's final result, from which handle() starts the next task.
    if (age > kTaskSeconds && request) {
        request->endAudio();
        std::lock_guard guard(m_lock);
        // handle() may have put the next task's request in place by now; clearing that one would
        // leave the new task without audio.
        if (m_request == request) m_request.reset();
    }
}

void AppleSpeechEngine::stop() {
    std::shared_ptr<SpeechRecognizer::Request> request;
    std::shared_ptr<SpeechRecognizer::Task> task;
    {
        std::lock_guard guard(m_lock);
        // Cleared before the task is ended, so that its final result does not start another. The
        // calls below are made without the lock because handle() takes it as well.
        m_running = false;
        request = m_request;
        task = m_task;
    }
    if (request) request->endAudio();
    if (task) task->cancel();
    m_stream.continuation.finish();
}
