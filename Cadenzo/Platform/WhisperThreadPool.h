#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads that share a range of work with the caller. The range is
// handed out in small chunks to whichever thread is free, so a thread that the system slows
// down holds up no more than one chunk. A transcription runs thousands of short rounds one
// after another, so between rounds the threads wait a few tens of microseconds actively
// before they block.
class WhisperThreadPool {
public:
    // `threads` counts the caller; 0 uses every core.
    explicit WhisperThreadPool(int threads);
    ~WhisperThreadPool();
    WhisperThreadPool(const WhisperThreadPool&) = delete;
    WhisperThreadPool& operator=(const WhisperThreadPool&) = delete;

    int size() const { return int(m_workers.size()) + 1; }

    // Calls work(begin, end) on chunks of [0, count) of `grain` items (the last may be shorter)
    // and returns when all are done. One call at a time.
    void parallelFor(size_t count, size_t grain, const std::function<void(size_t, size_t)>& work);

    static int coreCount();

private:
    struct Job {
        const std::function<void(size_t, size_t)>* work;
        size_t count;
        size_t grain;
        std::atomic<size_t> next{0};
        void share();
    };
    void run();

    std::vector<std::thread> m_workers;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Job* m_job = nullptr;   // the running call's job; workers take it only under the lock
    unsigned m_generation = 0;             // counts the jobs, so a job at a reused address is new
    std::atomic<unsigned> m_posted{0};     // m_generation, for workers that wait without the lock
    std::atomic<int> m_busy{0};            // workers holding m_job
    int m_sleeping = 0;                    // workers blocked on m_wake
    std::atomic<bool> m_stopping{false};
};
