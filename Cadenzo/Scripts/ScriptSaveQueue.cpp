/*
 * A single worker thread takes jobs from the front of a queue and calls the store with the lock
 * released, so callers can queue more during a slow write. One condition variable carries new
 * work, finished jobs and the stop request alike, which is why each signal wakes all waiters.
 */
#include "ScriptSaveQueue.h"

#include <algorithm>

ScriptSaveQueue::ScriptSaveQueue(std::shared_ptr<ScriptStore> store)
    : m_store(std::move(store)), m_thread([this] { work(); }) {}

ScriptSaveQueue::~ScriptSaveQueue() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ScriptSaveQueue::save(const Script& script) {
    {
        std::lock_guard guard(m_lock);
        // Only waiting writes are replaced, since the one in progress has already left the queue.
        // With A1 and B1 waiting, saving A2 leaves B1, A2.
        std::erase_if(m_jobs, [&](const Job& job) { return job.script && job.script->id == script.id; });
        m_jobs.push_back(Job{script, {}, {}, {}});
    }
    m_changed.notify_all();
}

// Must not be called from an operation or from onFailure: both run on the worker, which would then
// wait for itself forever.
void ScriptSaveQueue::run(std::function<void(ScriptStore&)> operation) {
    auto error = std::make_shared<std::exception_ptr>();
    auto done = std::make_shared<bool>(false);
    std::unique_lock guard(m_lock);
    m_jobs.push_back(Job{std::nullopt, std::move(operation), error, done});
    m_changed.notify_all();
    m_changed.wait(guard, [&] { return *done; });
    if (*error) std::rethrow_exception(*error);
}

void ScriptSaveQueue::wait() {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return m_jobs.empty() && !m_busy; });
}

QStringList ScriptSaveQueue::takeFailures() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_failures, {});
}

void ScriptSaveQueue::work() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) return;  // stopping, and every write is done
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set under the same lock as the pop, so wait() never sees an empty queue while this job
        // is still unwritten.
        m_busy = true;
        guard.unlock();

        bool failed = false;
        QString failure;
        if (job.script) {
            try {
                m_store->save(*job.script);
            } catch (const ScriptStoreError& error) {
                failed = true;
                failure = error.description();
            } catch (const std::exception& error) {
                failed = true;
                failure = QString::fromLocal8Bit(error.what());
            }
        } else {
            try {
                job.operation(*m_store);
            } catch (...) {
                *job.error = std::current_exception();
            }
        }

        guard.lock();
        m_busy = false;
        if (failed) m_failures.append(failure);
        if (job.done) *job.done = true;
        m_changed.notify_all();
        if (failed && onFailure) {
            // The mutex is not recursive, so it is released here to let the callback call
            // takeFailures() or save().
            guard.unlock();
            onFailure();
            guard.lock();
        }
    }
}
