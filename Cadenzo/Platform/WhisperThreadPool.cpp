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
    for (int i = 1; i < total; ++i) m_workers.emplace_back([this, i] { run(i); });
}

WhisperThreadPool::~WhisperThreadPool() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers) worker.join();
}

void WhisperThreadPool::run(int index) {
    unsigned seen = 0;
    for (;;) {
        const std::function<void(size_t, size_t)>* work;
        size_t count;
        int parts;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping) return;
            seen = m_generation;
            work = m_work;
            count = m_count;
            parts = m_parts;
        }
        if (index < parts) (*work)(count * index / parts, count * (index + 1) / parts);
        {
            std::lock_guard guard(m_lock);
            if (--m_pending == 0) m_done.notify_one();
        }
    }
}

void WhisperThreadPool::parallelFor(size_t count, size_t grain, const std::function<void(size_t, size_t)>& work) {
    if (count == 0) return;
    const int parts = int(std::min<size_t>(size(), std::max<size_t>(1, count / std::max<size_t>(1, grain))));
    if (parts <= 1) {
        work(0, count);
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_work = &work;
        m_count = count;
        m_parts = parts;
        m_pending = int(m_workers.size());
        ++m_generation;
    }
    m_wake.notify_all();
    work(0, count / parts);
    std::unique_lock guard(m_lock);
    m_done.wait(guard, [&] { return m_pending == 0; });
}
