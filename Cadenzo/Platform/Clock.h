#pragma once

#include <QDateTime>

#include <coroutine>
#include <functional>
#include <memory>

// Time for objects that wait: models with timers take a Clock, so tests step a fake clock
// instead of sleeping. Pure logic takes `now` as an argument and needs none of this.
class Clock {
public:
    // A scheduled action. Destroying the handle (or calling cancel) stops it from running.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void cancel() = 0;
    };

    virtual ~Clock() = default;

    // Seconds on a monotonic clock; only differences mean anything.
    virtual double now() const = 0;
    // The calendar date and time now, in UTC.
    virtual QDateTime wallNow() const = 0;
    // Runs `action` once, `seconds` from now, on the calling thread's event loop.
    [[nodiscard]] virtual std::unique_ptr<Timer> schedule(double seconds, std::function<void()> action) = 0;

    // `co_await clock.sleep(0.3)` inside a coroutine: resumes after the delay; destroying the
    // suspended coroutine cancels the wait.
    struct SleepAwaitable {
        Clock& clock;
        double seconds;
        std::unique_ptr<Timer> timer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            timer = clock.schedule(seconds, [handle] { handle.resume(); });
        }
        void await_resume() noexcept { timer.reset(); }
    };
    SleepAwaitable sleep(double seconds) { return SleepAwaitable{*this, seconds, nullptr}; }
};

// The real clock: QElapsedTimer time, QTimer scheduling, the system's date.
std::shared_ptr<Clock> systemClock();
