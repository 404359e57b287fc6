/*
 * Holds at most one pipeline between engines and drops it after the parking time. A take or a park
 * raises a generation number under the lock, and a scheduled release carries the number of its own
 * park, so a release that fires late cannot drop a pipeline parked after it.
 */
#include "LoadedWhisper.h"

#include "Platform/WhisperRuntime.h"

LoadedWhisper::LoadedWhisper(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

LoadedWhisper::~LoadedWhisper() = default;

LoadedWhisper& LoadedWhisper::shared() {
    // Never destroyed: its timer must not outlive the event loop at exit.
    static LoadedWhisper* slot = new LoadedWhisper(systemClock());
    return *slot;
}

std::shared_ptr<WhisperPipeline> LoadedWhisper::take(const QString& modelFolder) {
    std::shared_ptr<WhisperPipeline> result;
    // Declared outside the locked block, so a pipeline let go here is destroyed after the lock is
    // released.
    std::shared_ptr<WhisperPipeline> released;
    {
        std::lock_guard guard(m_lock);
        if (m_directory == modelFolder) result = m_kit;
        released = std::move(m_kit);
        m_kit.reset();
        m_directory.reset();
        ++m_generation;
    }
    return result;
}

void LoadedWhisper::park(std::shared_ptr<WhisperPipeline> pipeline, const QString& modelFolder) {
    std::shared_ptr<WhisperPipeline> released;
    qint64 generation = 0;
    {
        std::lock_guard guard(m_lock);
        released = std::exchange(m_kit, std::move(pipeline));
        m_directory = modelFolder;
        generation = ++m_generation;
    }
    // The callback holds a plain pointer to the slot, so it first checks through this token that
    // the slot still exists.
    const std::weak_ptr<bool> alive = m_alive;
    m_release = m_clock->schedule(kParkSeconds, [this, alive, generation] {
        if (!alive.expired()) releaseIfUnchanged(generation);
    });
}

void LoadedWhisper::releaseIfUnchanged(qint64 generation) {
    // Declared before the guard and therefore destroyed after it, again outside the lock.
    std::shared_ptr<WhisperPipeline> released;
    std::lock_guard guard(m_lock);
    if (m_generation != generation) return;
    released = std::move(m_kit);
    m_kit.reset();
    m_directory.reset();
}

bool LoadedWhisper::holdsPipeline() const {
    std::lock_guard guard(m_lock);
    return m_kit != nullptr;
}
