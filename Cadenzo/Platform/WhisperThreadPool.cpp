#include "Platform/WhisperThreadPool.h"

#include <algorithm>
#include <sched.h>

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

void WhisperThreadPool::Job::share() {
    for (;;) {
        const size_t begin = next.fetch_add(grain, std::memory_order_relaxed);
        if (begin >= count) return;
        (*work)(begin, std::min(count, begin + grain));
    }
}

void WhisperThreadPool::run() {
    unsigned seen = 0;
    for (;;) {
        Job* job;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [&] { return m_stopping || (m_job && m_generation != seen); });
            if (m_stopping) return;
            seen = m_generation;
            job = m_job;
            ++m_busy;
        }
        job->share();
        {
            std::lock_guard guard(m_lock);
            if (--m_busy == 0) m_done.notify_one();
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
    {
        std::lock_guard guard(m_lock);
        m_job = &job;
        ++m_generation;
    }
    m_wake.notify_all();
    job.share();
    // Workers that wake after the last piece was taken find nothing left; wait only for the
    // ones still holding the job, then withdraw it so that no late one can take it.
    std::unique_lock guard(m_lock);
    m_done.wait(guard, [&] { return m_busy == 0; });
    m_job = nullptr;
}
