#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads that share a range of work with the caller. The range is
// handed out in chunks to whichever thread is free, and the caller takes chunks too, so a
// worker that has not woken yet holds nothing up. A transcription runs thousands of short
// rounds one after another (a decoder step is some eighty), so a round is posted without a
// lock, and between rounds the threads wait a few tens of microseconds actively before they
// block.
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
        std::atomic<size_t> done{0};
        std::atomic<bool> callerBlocked{false};
    };
    void run();
    void share(Job& job);

    std::vector<std::thread> m_workers;
    std::mutex m_lock;                     // for blocking only: m_wake, m_done
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::atomic<Job*> m_job{nullptr};      // the running call's job
    std::atomic<unsigned> m_posted{0};     // counts the jobs posted
    std::atomic<int> m_holding{0};         // workers that may hold m_job
    std::atomic<int> m_sleeping{0};        // workers blocked, or about to block, on m_wake
    std::atomic<bool> m_stopping{false};
};
