#pragma once

#include "Platform/Clock.h"

#include <memory>

// What the frame clock drives: the prompter view implements it.
class FrameTarget {
public:
    virtual ~FrameTarget() = default;
    // Whether anything still moves: the engine needs frames, the voice glow has not decayed or
    // speech is heard (see framesNeeded()).
    virtual bool needsFrames() const = 0;
    // One display frame at clock time `now` (seconds).
    virtual void frame(double now) = 0;
    // Frames start again after a pause: the next frame must not step over the paused time.
    virtual void framesResumed() = 0;
};

// The pause rule shared by the wake and the frame: frames are needed while the engine needs
// them, the voice energy is at least 0.004 or speech is heard.
bool framesNeeded(bool engineNeedsFrames, double voiceEnergy, bool speaking);

// When the frame after the one due at `due` is due, at clock time `now`: one frame interval
// later, or, when that has passed, the first later slot of the same cadence.
double nextFrameDue(double due, double now);

// The main-thread frame clock of the prompter: 60 frames a second while something moves (each
// frame due one interval after the previous one was due, however long drawing took), paused
// as soon as nothing does. A repeating 0.1 s wake timer (alive exactly while the clock is
// attached to a window) and wake() start it again. Idle, it costs one check every 0.1 s.
class PrompterFrameClock {
public:
    static constexpr double kFrameSeconds = 1.0 / 60;
    static constexpr double kWakeSeconds = 0.1;

    PrompterFrameClock(std::shared_ptr<Clock> clock, FrameTarget& target);

    // The view entered a window: start the wake timer and wake. Attaching again starts afresh.
    void attach();
    // The view left its window: no frames and no wake timer until attached again.
    void detach();
    // Starts frames when they are needed and the clock is paused; otherwise nothing happens.
    void wake();

    bool isAttached() const { return m_attached; }
    bool isRunning() const { return m_frameTimer != nullptr; }

private:
    void scheduleFrame();
    void scheduleWake();
    void tick();

    std::shared_ptr<Clock> m_clock;
    FrameTarget& m_target;
    bool m_attached = false;
    double m_due = 0;  // when the next frame is due
    std::unique_ptr<Clock::Timer> m_frameTimer;
    std::unique_ptr<Clock::Timer> m_wakeTimer;
};
