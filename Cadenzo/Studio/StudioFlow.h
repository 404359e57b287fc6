#pragma once

#include "StudioModel.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

// Shared by the model and one run of its recording flow: whether the run was cancelled (or
// the model is gone), and how to end the wait the run is in.
struct StudioModel::FlowControl {
    bool cancelled = false;
    bool modelGone = false;
    std::function<void()> wake;

    void cancel() {
        cancelled = true;
        if (auto waiting = std::exchange(wake, {})) waiting();
    }
};

// `co_await wait(seconds)` in the flow: resumes after that long on the model's clock, or at
// once when the run is cancelled. Waiting is never an error.
struct StudioModel::FlowWait {
    std::shared_ptr<FlowControl> control;
    Clock* clock = nullptr;
    double seconds = 0.0;
    std::unique_ptr<Clock::Timer> timer;

    bool await_ready() const noexcept { return control->cancelled; }
    void await_suspend(std::coroutine_handle<> handle) {
        control->wake = [this, handle] {
            timer.reset();
            handle.resume();
        };
        timer = clock->schedule(seconds, [this, handle] {
            control->wake = nullptr;
            handle.resume();
        });
    }
    void await_resume() noexcept {
        control->wake = nullptr;
        timer.reset();
    }
};
