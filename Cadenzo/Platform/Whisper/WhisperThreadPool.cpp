#include "Platform/Whisper/WhisperThreadPool.h"

#include <algorithm>
#include <sched.h>

namespace {

// About 20–50 µs of active waiting.
constexpr int kSpins = 2048;

inline void relax() { __builtin_ia32_pause(); }

}  // namespace

int WhisperThreadPool::coreCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

WhisperThreadPool::WhisperThreadPool(int threads) {
    const int total = threads > 0 ? threads : coreCount();
    for (int i = 1; i < total; ++i) m_workers.emplace_back([this] { run(); });
}

WhisperThreadPool::~WhisperThreadPool() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers) worker.join();
}

void WhisperThreadPool::share(Job& job) {
    for (;;) {
        const size_t begin = job.next.fetch_add(job.grain, std::memory_order_relaxed);
        if (begin >= job.count) return;
        const size_t end = std::min(job.count, begin + job.grain);
        (*job.work)(begin, end);
        // The chunk that completes the job wakes a caller that stopped waiting actively. The
        // caller marks itself blocked before it last looks at `done`, and the finishing chunk
        // adds to `done` before it looks at the mark, so one of them sees the other.
        if (job.done.fetch_add(end - begin) + (end - begin) == job.count && job.callerBlocked.load()) {
            std::lock_guard guard(m_lock);
            m_done.notify_all();
        }
    }
}

void WhisperThreadPool::run() {
    unsigned seen = 0;
    for (;;) {
        for (int i = 0; i < kSpins && m_posted.load(std::memory_order_acquire) == seen && !m_stopping; ++i) relax();
        if (m_posted.load() == seen && !m_stopping) {
            std::unique_lock guard(m_lock);
            ++m_sleeping;   // before the last look at m_posted: a caller posting after it notifies
            m_wake.wait(guard, [&] { return m_stopping || m_posted.load() != seen; });
            --m_sleeping;
        }
        if (m_stopping) return;
        seen = m_posted.load();
        // The caller withdraws its job and then waits until no worker holds it, so a job seen
        // here after announcing ourselves stays alive while we share it.
        ++m_holding;
        if (Job* job = m_job.load()) share(*job);
        --m_holding;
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
    m_job.store(&job);
    ++m_posted;
    if (m_sleeping.load() > 0) {
        std::lock_guard guard(m_lock);
        m_wake.notify_all();
    }
    share(job);

    // Chunks still running on workers: wait for them actively, then blocked.
    for (int i = 0; i < kSpins && job.done.load(std::memory_order_acquire) != count; ++i) relax();
    if (job.done.load() != count) {
        std::unique_lock guard(m_lock);
        job.callerBlocked = true;
        m_done.wait(guard, [&] { return job.done.load() == count; });
    }
    // Withdraw the job; a worker that took its address may still be on its way out of it.
    m_job.store(nullptr);
    for (int i = 0; m_holding.load() != 0; ++i) {
        if (i < kSpins) {
            relax();
        } else {
            std::this_thread::yield();   // a worker preempted on its way out
        }
    }
}
