#include "PrompterFrameClock.h"

namespace {
constexpr double kEnergyAtRest = 0.004;
}

bool framesNeeded(bool engineNeedsFrames, double voiceEnergy, bool speaking) {
    return engineNeedsFrames || voiceEnergy >= kEnergyAtRest || speaking;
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
    scheduleFrame();
}

void PrompterFrameClock::scheduleFrame() {
    m_frameTimer = m_clock->schedule(kFrameSeconds, [this] { tick(); });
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
    if (m_target.needsFrames())
        scheduleFrame();
    else
        m_frameTimer.reset();
}
