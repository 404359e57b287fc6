#pragma once

#include "DeckError.h"
#include "ScriptRunner.h"

#include "Platform/AppleScriptHost.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Runs every script of the application one at a time, in the order of the calls, on a worker
// thread of its own ("cadenzo.applescript"), and turns the script system's failures into deck
// errors. Each distinct text is made into a script object once and kept for the life of the
// runner, so the fixed polling scripts are compiled on their first run only; texts that differ
// in a number (a slide, a direction) are separate entries.
//
// A job that has started runs to its end even when nobody waits for it any more; the caller
// is resumed exactly once, on the main thread.
class AppleScriptRunner final : public ScriptRunner {
public:
    // The one runner of the application, over the system's script service; made at first use.
    static std::shared_ptr<AppleScriptRunner> shared();

    explicit AppleScriptRunner(std::shared_ptr<AppleScriptHost> host);
    // Finishes the jobs already queued, then ends the worker thread.
    ~AppleScriptRunner() override;

    AppleScriptRunner(const AppleScriptRunner&) = delete;
    AppleScriptRunner& operator=(const AppleScriptRunner&) = delete;

    QCoro::Task<AppleEventDescriptor> run(QString text, QString app) override;

    // The deck error for a failed run: -1743 and -1744 (not allowed to control the program)
    // give notPermitted with `app`; -600 and -609 (program not running, connection gone)
    // notRunning; any other number script with "<message> (<number>)". A number that is
    // missing or no whole number counts as 0; a missing message is "AppleScript error <number>".
    static DeckError errorFor(const AppleScriptErrorInfo& info, const QString& app);

    // What a job hands back from the worker thread.
    struct Unmade {};
    using Result = std::variant<AppleEventDescriptor, AppleScriptErrorInfo, Unmade>;

private:
    struct Job {
        QString text;
        std::function<void(Result)> done;  // called on the worker thread
    };
    struct Awaiter;

    void enqueue(Job job);
    void work();
    Result execute(const QString& text);

    std::shared_ptr<AppleScriptHost> m_host;
    std::map<QString, std::unique_ptr<HostedScript>> m_compiled;  // worker thread only

    std::mutex m_lock;  // guards the queue and m_stopping
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    std::thread m_worker;
};
