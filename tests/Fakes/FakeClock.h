/*
 * Keeps scheduled actions in a map sorted by due time and runs them from advance() on the caller's
 * thread. Each timer handle carries its map key, so cancelling or destroying the handle removes
 * the action; dropping the result of schedule() therefore cancels at once.
 */
#pragma once

#include "Platform/Clock.h"

#include <algorithm>
#include <map>
#include <memory>

// A clock that moves only when the test says so. advance() runs every action that falls due,
// in the order of its time (then of scheduling), with now() set to that time while it runs.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double start = 1000.0,
                       QDateTime wallStart = QDateTime(QDate(2026, 1, 15), QTime(9, 30), Qt::UTC))
        : m_now(start), m_start(start), m_wallStart(std::move(wallStart)) {}

    double now() const override { return m_now; }
    QDateTime wallNow() const override {
        return m_wallStart.addMSecs(static_cast<qint64>((m_now - m_start) * 1000.0));
    }

    std::unique_ptr<Timer> schedule(double seconds, std::function<void()> action) override {
        const auto id = m_nextId++;
        // A negative delay counts as zero, and even then the action waits for the next advance().
        m_pending.emplace(Key{m_now + std::max(0.0, seconds), id}, std::move(action));
        return std::make_unique<Handle>(this, Key{m_now + std::max(0.0, seconds), id}, m_alive);
    }

    void advance(double seconds) {
        const double end = m_now + seconds;
        // The front is looked up afresh each round because actions may schedule or cancel. From
        // 1000, advance(5) runs an action due at 1002, and one it schedules a second ahead runs at
        // 1003 in the same call.
        while (!m_pending.empty() && m_pending.begin()->first.due <= end) {
            auto first = m_pending.begin();
            m_now = std::max(m_now, first->first.due);
            auto action = std::move(first->second);
            // Erased before it runs, so an action that drops its own handle finds nothing left to
            // remove.
            m_pending.erase(first);
            action();
        }
        m_now = std::max(m_now, end);
    }

    int pendingCount() const { return static_cast<int>(m_pending.size()); }

private:
    struct Key {
        double due;
        long id;
        bool operator<(const Key& other) const { return due != other.due ? due < other.due : id < other.id; }
    };
    class Handle final : public Timer {
    public:
        Handle(FakeClock* clock, Key key, std::shared_ptr<bool> alive) : m_clock(clock), m_key(key), m_alive(std::move(alive)) {}
        ~Handle() override { cancel(); }
        void cancel() override {
            if (*m_alive) m_clock->m_pending.erase(m_key);
        }

    private:
        FakeClock* m_clock;
        Key m_key;
        std::shared_ptr<bool> m_alive;
    };

public:
    // Handles share this flag, so one that outlives the clock leaves the destroyed map alone.
    ~FakeClock() override { *m_alive = false; }

private:
    double m_now;
    double m_start;
    QDateTime m_wallStart;
    long m_nextId = 0;
    std::map<Key, std::function<void()>> m_pending;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
