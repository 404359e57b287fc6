/*
 * Runs script texts one after another on a worker thread and gives each outcome back to the
 * coroutine that asked. run() awaits an Awaiter, whose suspension queues a Job; work() takes it,
 * execute() makes the script or reuses an earlier one, and the job's callback posts the outcome to
 * the application's event loop, where the coroutine resumes with a descriptor or a thrown
 * DeckError. The queue and the stop flag are shared under m_lock, while the compiled scripts are
 * touched by the worker alone.
 */
#include "AppleScriptRunner.h"

#include "Platform/Localization.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <cmath>
#include <limits>

namespace {

// The script system's error numbers that the runner tells apart.
constexpr qint64 kNotAllowedToSend = -1743;
constexpr qint64 kWouldNeedConsent = -1744;
constexpr qint64 kApplicationNotRunning = -600;
constexpr qint64 kConnectionInvalid = -609;

// Whole numbers pass through; fractions, strings and other types give 0, so -1743.0 yields -1743
// and 2.5 yields 0.
qint64 errorNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        // A plain cast would wrap: 18446744073709549873 would come out as -1743 and pass for a
        // refused permission.
        return number > qulonglong(std::numeric_limits<qint64>::max()) ? 0 : qint64(number);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // The bound lies just below 2^63, about 9.22e18, because casting a double outside the
        // range of qint64 is undefined.
        if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.0e18) return 0;
        return qint64(number);
    }
    default:
        return 0;
    }
}

}  // namespace

// Suspends the caller until the worker has run its script; the result is handed over and the
// caller resumed on the main thread.
struct AppleScriptRunner::Awaiter {
    AppleScriptRunner& runner;
    QString text;
    QString app;
    std::optional<Result> result;

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> caller) {
        // The job keeps only a raw this and the handle, so the suspended frame that holds this
        // awaiter must live until the posted call has run.
        runner.enqueue(Job{text, [this, caller](Result outcome) {
            QCoreApplication* application = QCoreApplication::instance();
            if (!application) return;  // the program is ending: nobody is left to resume
            QMetaObject::invokeMethod(
                application,
                [this, caller, outcome = std::move(outcome)]() mutable {
                    // Stored before the resume, since await_resume() dereferences result
                    // unchecked.
                    result = std::move(outcome);
                    caller.resume();
                },
                Qt::QueuedConnection);
        }});
    }

    AppleEventDescriptor await_resume() {
        if (const auto* value = std::get_if<AppleEventDescriptor>(&*result)) return *value;
        if (const auto* failure = std::get_if<AppleScriptErrorInfo>(&*result)) throw errorFor(*failure, app);
        throw DeckError::script(Localization::text(QStringLiteral("deck.error.scriptNotMade")));
    }
};

std::shared_ptr<AppleScriptRunner> AppleScriptRunner::shared() {
    static const std::shared_ptr<AppleScriptRunner> runner = std::make_shared<AppleScriptRunner>(makeSystemAppleScriptHost());
    return runner;
}

// The thread starts in the initializer list; m_worker is declared last, so the lock, queue and
// flag it uses already exist.
AppleScriptRunner::AppleScriptRunner(std::shared_ptr<AppleScriptHost> host)
    : m_host(std::move(host)), m_worker([this] { work(); }) {}

AppleScriptRunner::~AppleScriptRunner() {
    {
        // Without the lock the worker could test the flag, miss the change and sleep through the
        // wake-up, leaving join() waiting for ever.
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

QCoro::Task<AppleEventDescriptor> AppleScriptRunner::run(QString text, QString app) {
    Awaiter waiting{*this, std::move(text), std::move(app), std::nullopt};
    co_return co_await waiting;
}

DeckError AppleScriptRunner::errorFor(const AppleScriptErrorInfo& info, const QString& app) {
    const qint64 number = errorNumber(info.number);
    const QString message = info.message.typeId() == QMetaType::QString
                                ? info.message.toString()
                                : QStringLiteral("AppleScript error ") + QString::number(number);
    if (number == kNotAllowedToSend || number == kWouldNeedConsent) return DeckError::notPermitted(app);
    if (number == kApplicationNotRunning || number == kConnectionInvalid) return DeckError::notRunning();
    return DeckError::script(message + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')'));
}

void AppleScriptRunner::enqueue(Job job) {
    {
        const std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void AppleScriptRunner::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Jobs queued before the end still run: every caller is answered once.
            if (m_queue.empty()) return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so enqueue() never has to wait for a script to finish.
        job.done(execute(job.text));
    }
}

AppleScriptRunner::Result AppleScriptRunner::execute(const QString& text) {
    auto found = m_compiled.find(text);
    if (found == m_compiled.end()) {
        std::unique_ptr<HostedScript> script = m_host->makeScript(text);
        // Nothing is stored for a text that could not be made, so its next run tries again; a
        // script that fails while executing stays in the map.
        if (!script) return Unmade{};
        found = m_compiled.emplace(text, std::move(script)).first;
    }
    HostedScript::Outcome outcome = found->second->execute();
    if (auto* value = std::get_if<AppleEventDescriptor>(&outcome)) return std::move(*value);
    return std::get<AppleScriptErrorInfo>(std::move(outcome));
}
