#include "Clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>

namespace {

class QtTimer final : public Clock::Timer {
public:
    QtTimer(double seconds, std::function<void()> action) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [action = std::move(action)] { action(); });
        // Whole milliseconds, rounded up: an action never runs before its time (code that
        // checks on waking whether its time has come would find it not come, and wait again).
        const double ms = std::isfinite(seconds) ? std::max(0.0, std::ceil(seconds * 1000.0)) : 0.0;
        m_timer.start(static_cast<int>(std::min(ms, 2.0e9)));
    }
    void cancel() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_elapsed.start(); }
    double now() const override { return static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9; }
    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Timer> schedule(double seconds, std::function<void()> action) override {
        return std::make_unique<QtTimer>(seconds, std::move(action));
    }

private:
    QElapsedTimer m_elapsed;
};

}  // namespace

std::shared_ptr<Clock> systemClock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}
