/*
 * A single worker thread takes tasks from the front of a locked deque and runs each outside the
 * lock.
 */
#include "StudioCaptureQueue.h"

// m_thread is declared last, so everything run() uses already exists.
StudioCaptureQueue::StudioCaptureQueue() : m_thread([this] { run(); }) {}

StudioCaptureQueue::~StudioCaptureQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_one();
    m_thread.join();
}

void StudioCaptureQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_one();
}

void StudioCaptureQueue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_ending || !m_tasks.empty(); });
            // Testing for an empty deque lets waiting tasks finish first.
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}
