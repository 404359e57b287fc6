#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The capture's serial queue: one thread that runs the tasks posted to it one after another,
// in the order they were posted, so a stop followed by a new start keep their order. Opening
// and closing devices happen here, never on the interface thread.
class StudioCaptureQueue {
public:
    StudioCaptureQueue();
    // Runs every task already posted, then ends the thread.
    ~StudioCaptureQueue();
    StudioCaptureQueue(const StudioCaptureQueue&) = delete;
    StudioCaptureQueue& operator=(const StudioCaptureQueue&) = delete;

    void post(std::function<void()> task);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_ending = false;
    std::thread m_thread;
};
