#pragma once

#include "Platform/CameraProbe.h"
#include "Platform/Clock.h"

#include <QObject>

#include <functional>
#include <memory>

// Notices when any application starts or stops using a camera, taken as a video call
// beginning or ending. Polls the camera probe once a second while started. Main thread only.
class MeetingAwareness final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool cameraInUse READ cameraInUse NOTIFY cameraInUseChanged)

public:
    explicit MeetingAwareness(std::shared_ptr<CameraProbe> probe = makeSystemCameraProbe(),
                              std::shared_ptr<Clock> clock = systemClock(), QObject* parent = nullptr);
    ~MeetingAwareness() override;

    // The result of the last poll; false before the first.
    bool cameraInUse() const { return m_cameraInUse; }

    // Called with the new value after every change that the repeating poll finds (not after
    // the first poll of start()).
    std::function<void(bool)> onChange;

    // Begins polling: does nothing while a timer exists; otherwise polls once silently, so a
    // camera already in use does not count as a call starting, then polls every 1.0 s.
    void start();

    // Stops the timer, keeping the last value; start() may begin polling again. The meeting
    // settings call it when the user turns auto-show off; the instance never stops itself.
    void invalidateTimer();

    // Whether the poll timer exists.
    bool hasTimer() const { return m_timer != nullptr; }

    bool isAnyCameraRunning();

signals:
    void cameraInUseChanged(bool inUse);

private:
    static constexpr double kPollIntervalSeconds = 1.0;

    void setCameraInUse(bool inUse);
    void scheduleNextPoll();
    void poll();

    std::shared_ptr<CameraProbe> m_probe;
    std::shared_ptr<Clock> m_clock;
    bool m_cameraInUse = false;
    std::unique_ptr<Clock::Timer> m_timer;
    // The timer whose action is running (or ran last); kept until the next firing so that a
    // timer is never destroyed from inside its own action.
    std::unique_ptr<Clock::Timer> m_firedTimer;
};
