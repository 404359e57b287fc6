#include "PrompterFrameClock.h"

#include <cmath>

namespace {
constexpr double kEnergyAtRest = 0.004;
}

bool framesNeeded(bool engineNeedsFrames, double voiceEnergy, bool speaking) {
    return engineNeedsFrames || voiceEnergy >= kEnergyAtRest || speaking;
}

double nextFrameDue(double due, double now) {
    const double interval = PrompterFrameClock::kFrameSeconds;
    // A frame that ran past the next slot skips the slots it missed (no burst of frames back to
    // back) but keeps to the cadence's phase.
    double next = due + interval;
    if (next <= now) next = due + (std::floor((now - due) / interval) + 1.0) * interval;
    if (next <= now) next += interval;
    return next;
}

PrompterFrameClock::PrompterFrameClock(std::shared_ptr<Clock> clock, FrameTarget& target)
    : m_clock(std::move(clock)), m_target(target) {}

void PrompterFrameClock::attach() {
    detach();
    m_attached = true;
    scheduleWake();
    wake();
}

void PrompterFrameClock::detach() {
    m_attached = false;
    m_frameTimer.reset();
    m_wakeTimer.reset();
}

void PrompterFrameClock::wake() {
    if (!m_attached || isRunning()) return;
    if (!m_target.needsFrames()) return;
    m_target.framesResumed();
    m_due = m_clock->now() + kFrameSeconds;
    scheduleFrame();
}

void PrompterFrameClock::scheduleFrame() {
    m_frameTimer = m_clock->schedule(m_due - m_clock->now(), [this] { tick(); });
}

void PrompterFrameClock::scheduleWake() {
    m_wakeTimer = m_clock->schedule(kWakeSeconds, [this] {
        scheduleWake();
        wake();
    });
}

void PrompterFrameClock::tick() {
    m_target.frame(m_clock->now());
    if (!m_attached) return;  // the frame detached the clock
    if (m_target.needsFrames()) {
        // Frames keep to their cadence: the time a frame takes does not push the next one later.
        m_due = nextFrameDue(m_due, m_clock->now());
        scheduleFrame();
    } else {
        m_frameTimer.reset();
    }
}
