#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads that split a range of work between them and the caller.
// Used for the element-wise and per-head work between the matrix products.
class WhisperThreadPool {
public:
    // `threads` counts the caller; 0 uses every core.
    explicit WhisperThreadPool(int threads);
    ~WhisperThreadPool();
    WhisperThreadPool(const WhisperThreadPool&) = delete;
    WhisperThreadPool& operator=(const WhisperThreadPool&) = delete;

    int size() const { return int(m_workers.size()) + 1; }

    // Calls work(begin, end) on consecutive parts of [0, count) and returns when all are done.
    // Parts smaller than `grain` items are not split further. One call at a time.
    void parallelFor(size_t count, size_t grain, const std::function<void(size_t, size_t)>& work);

    static int coreCount();

private:
    void run(int index);

    std::vector<std::thread> m_workers;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(size_t, size_t)>* m_work = nullptr;
    size_t m_count = 0;
    int m_parts = 0;
    int m_pending = 0;
    unsigned m_generation = 0;
    bool m_stopping = false;
};
