/*
 * Runs a range of work on the caller and a fixed set of workers. parallelFor posts a job under the
 * lock, and all threads then draw chunks from its atomic counter. Workers count themselves in and
 * out, which tells the caller when the job may be withdrawn.
 */
#include "Platform/WhisperThreadPool.h"

#include <algorithm>
#include <sched.h>

int WhisperThreadPool::coreCount() {
    // The affinity mask counts the cores this process may use, which can be fewer than the machine
    // has.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

WhisperThreadPool::WhisperThreadPool(int threads) {
    const int total = threads > 0 ? threads : coreCount();
    for (int i = 1; i < total; ++i) m_workers.emplace_back([this] { run(); });
}

namespace {

// About 20–50 µs of active waiting.
constexpr int kSpins = 2048;

inline void relax() { __builtin_ia32_pause(); }

}  // namespace

WhisperThreadPool::~WhisperThreadPool() {
    {
        // Setting the flag under the lock prevents a worker from missing it between its check and
        // its sleep.
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers) worker.join();
}

void WhisperThreadPool::Job::share() {
    for (;;) {
        // With count 100 and grain 48 the chunks start at 0, 48 and 96, the last ending at 100.
        const size_t begin = next.fetch_add(grain, std::memory_order_relaxed);
        if (begin >= count) return;
        (*work)(begin, std::min(count, begin + grain));
    }
}

void WhisperThreadPool::run() {
    unsigned seen = 0;
    for (;;) {
        for (int i = 0; i < kSpins && m_posted.load(std::memory_order_acquire) == seen && !m_stopping; ++i) relax();
        Job* job;
        {
            std::unique_lock guard(m_lock);
            ++m_sleeping;
            m_wake.wait(guard, [&] { return m_stopping || (m_job && m_generation != seen); });
            --m_sleeping;
            if (m_stopping) return;
            seen = m_generation;
            job = m_job;
            // Counted under the lock that hands out the job, because the job lives on the caller's
            // stack and must outlast its users.
            ++m_busy;
        }
        job->share();
        if (m_busy.fetch_sub(1) == 1) {
            std::lock_guard guard(m_lock);
            m_done.notify_one();
        }
    }
}

void WhisperThreadPool::parallelFor(size_t count, size_t grain, const std::function<void(size_t, size_t)>& work) {
    if (count == 0) return;
    grain = std::max<size_t>(1, grain);
    if (m_workers.empty() || count <= grain) {
        work(0, count);
        return;
    }
    Job job{&work, count, grain};
    bool sleepers;
    {
        std::lock_guard guard(m_lock);
        m_job = &job;
        ++m_generation;
        m_posted.store(m_generation, std::memory_order_release);
        sleepers = m_sleeping > 0;
    }
    // A worker not yet counted as sleeping needs no wake-up, as it checks for the job under the
    // lock before blocking.
    if (sleepers) m_wake.notify_all();
    job.share();
    // Workers that come after the last chunk was taken find nothing left; wait only for the
    // ones still holding the job, then withdraw it so that no late one can take it.
    for (int i = 0; i < kSpins && m_busy.load(std::memory_order_acquire) != 0; ++i) relax();
    std::unique_lock guard(m_lock);
    m_done.wait(guard, [&] { return m_busy.load() == 0; });
    m_job = nullptr;
}
