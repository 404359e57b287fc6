#pragma once

#include "Script.h"
#include "ScriptStore.h"

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Calls a script store from a thread of its own, so a slow disk never holds up the caller, and
// in the order the calls were made, so an older copy of a script never lands after a newer one
// or after its deletion.
//
// save() queues a write and returns at once; run() waits for its operation, which runs after
// everything queued before it. Of the writes of one script still waiting in the queue only the
// newest is kept, at the place of the newest: a script edited faster than the disk writes is
// written with its latest content, and nothing handed over later is written earlier.
class ScriptSaveQueue {
public:
    explicit ScriptSaveQueue(std::shared_ptr<ScriptStore> store);
    // Finishes every queued write, then stops the thread.
    ~ScriptSaveQueue();

    ScriptSaveQueue(const ScriptSaveQueue&) = delete;
    ScriptSaveQueue& operator=(const ScriptSaveQueue&) = delete;

    // Queues a write of `script`. A failure is kept for takeFailures() and announced through
    // onFailure.
    void save(const Script& script);
    // Runs `operation` on the store after everything queued before it and waits for it; what
    // it throws is thrown here.
    void run(std::function<void(ScriptStore&)> operation);
    // Waits until every queued write has finished.
    void wait();
    // The descriptions of queued writes that failed since the last call, oldest first.
    QStringList takeFailures();

    // Called on the queue's thread after a queued write failed; set before the first save().
    std::function<void()> onFailure;

private:
    struct Job {
        std::optional<Script> script;                  // a queued write
        std::function<void(ScriptStore&)> operation;  // or an operation someone waits for
        std::shared_ptr<std::exception_ptr> error;     // set once the operation has run
        std::shared_ptr<bool> done;
    };

    void work();

    const std::shared_ptr<ScriptStore> m_store;
    std::mutex m_lock;  // guards everything below
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    QStringList m_failures;
    std::thread m_thread;  // last: starts once everything above exists
};
