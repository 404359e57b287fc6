/*
 * Polls the camera probe through a chain of single timers and reports when the answer changes:
 * each firing schedules the next one before it polls.
 */
#include "MeetingAwareness.h"

MeetingAwareness::MeetingAwareness(std::shared_ptr<CameraProbe> probe, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_probe(std::move(probe)), m_clock(std::move(clock)) {}

MeetingAwareness::~MeetingAwareness() = default;

void MeetingAwareness::start() {
    if (m_timer) return;
    setCameraInUse(isAnyCameraRunning());
    scheduleNextPoll();
}

void MeetingAwareness::invalidateTimer() {
    if (m_timer) m_timer->cancel();
    m_timer.reset();
}

bool MeetingAwareness::isAnyCameraRunning() { return m_probe && m_probe->isAnyCameraRunning(); }

void MeetingAwareness::setCameraInUse(bool inUse) {
    if (inUse == m_cameraInUse) return;
    m_cameraInUse = inUse;
    emit cameraInUseChanged(inUse);
}

void MeetingAwareness::scheduleNextPoll() {
    m_timer = m_clock->schedule(kPollIntervalSeconds, [this] {
        m_firedTimer = std::move(m_timer);
        scheduleNextPoll();
        // The poll comes after the next timer is set, so an onChange handler can call
        // invalidateTimer() and end the chain; scheduling after the poll would start it again.
        poll();
    });
}

void MeetingAwareness::poll() {
    const bool inUse = isAnyCameraRunning();
    if (inUse == m_cameraInUse) return;
    setCameraInUse(inUse);
    if (onChange) onChange(inUse);
}
