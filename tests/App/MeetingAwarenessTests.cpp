/*
 * Checks how a once-a-second camera poll becomes change events. Each test sets the fake camera,
 * advances the fake clock by hand and compares the polls and callbacks recorded so far. The poll
 * made by start() only sets the value and tells the Qt observers; transitions seen by later timer
 * polls also reach onChange.
 */
#include "App/MeetingAwareness.h"
#include "FakeCameraProbe.h"
#include "FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The camera and clock are declared before the awareness object because it is built from them. The
// callback captures this, so an instance must stay where it was constructed.
struct Meeting {
    std::shared_ptr<FakeCameraProbe> camera = std::make_shared<FakeCameraProbe>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    MeetingAwareness awareness{camera, clock};
    std::vector<bool> changes;
    Meeting() {
        awareness.onChange = [this](bool inUse) { changes.push_back(inUse); };
    }
};

}  // namespace

TEST(MeetingAwareness, cameraAlreadyInUseAtTheFirstPollIsSilentAndItsReleaseFires) {
    Meeting m;
    m.camera->running = true;
    int observed = 0;
    QObject::connect(&m.awareness, &MeetingAwareness::cameraInUseChanged, [&] { ++observed; });
    m.awareness.start();
    EXPECT_TRUE(m.awareness.cameraInUse());
    EXPECT_TRUE(m.changes.empty());
    EXPECT_EQ(observed, 1);  // observers see the value; the call reaction does not

    m.clock->advance(1.0);
    EXPECT_TRUE(m.changes.empty());  // still on: no transition
    m.camera->running = false;
    m.clock->advance(1.0);
    EXPECT_EQ(m.changes, std::vector<bool>({false}));
    EXPECT_FALSE(m.awareness.cameraInUse());
}

TEST(MeetingAwareness, pollsOncePerSecondAndCallsOnlyOnTransitions) {
    Meeting m;
    m.awareness.start();
    EXPECT_EQ(m.camera->polls, 1);
    // Just short of the interval: 0.99 gives no poll, and the further 0.01 completes the second.
    m.clock->advance(0.99);
    EXPECT_EQ(m.camera->polls, 1);
    m.camera->running = true;
    m.clock->advance(0.01);
    EXPECT_EQ(m.camera->polls, 2);
    m.clock->advance(2.0);  // two more polls with the camera on
    EXPECT_EQ(m.camera->polls, 4);
    // Polls two, three and four all saw the camera on, but only the first of them was a change.
    EXPECT_EQ(m.changes, std::vector<bool>({true}));
    m.camera->running = false;
    m.clock->advance(1.0);
    m.camera->running = true;
    m.clock->advance(1.0);
    EXPECT_EQ(m.changes, std::vector<bool>({true, false, true}));
}

TEST(MeetingAwareness, startTwiceKeepsOneTimerAndStoppingKeepsTheLastValue) {
    Meeting m;
    m.awareness.start();
    m.awareness.start();
    EXPECT_EQ(m.clock->pendingCount(), 1);
    // The second start() is ignored entirely: it adds no timer and makes no extra poll.
    EXPECT_EQ(m.camera->polls, 1);

    m.camera->running = true;
    m.clock->advance(1.0);
    m.awareness.invalidateTimer();
    EXPECT_FALSE(m.awareness.hasTimer());
    EXPECT_EQ(m.clock->pendingCount(), 0);
    m.camera->running = false;
    m.clock->advance(5.0);
    EXPECT_TRUE(m.awareness.cameraInUse());
    EXPECT_EQ(m.camera->polls, 2);

    // Starting again polls once silently, then resumes the timer.
    m.awareness.start();
    EXPECT_FALSE(m.awareness.cameraInUse());
    // The value went from true to false during the silent poll, so no false is recorded. The next
    // change therefore gives two true entries in a row.
    EXPECT_EQ(m.changes, std::vector<bool>({true}));
    m.camera->running = true;
    m.clock->advance(1.0);
    EXPECT_EQ(m.changes, std::vector<bool>({true, true}));
}

TEST(MeetingAwareness, stoppingFromTheChangeCallbackEndsPolling) {
    Meeting m;
    // The timer is cancelled from inside its own poll, so the poll must not arm it again after the
    // callback returns.
    m.awareness.onChange = [&](bool) { m.awareness.invalidateTimer(); };
    m.awareness.start();
    m.camera->running = true;
    m.clock->advance(1.0);
    EXPECT_FALSE(m.awareness.hasTimer());
    m.clock->advance(3.0);
    EXPECT_EQ(m.camera->polls, 2);
}

TEST(MeetingAwareness, destroyingTheInstanceCancelsItsTimer) {
    auto camera = std::make_shared<FakeCameraProbe>();
    auto clock = std::make_shared<FakeClock>();
    {
        MeetingAwareness awareness(camera, clock);
        awareness.start();
    }
    // The clock outlives the object here, so a timer left behind would still call into it.
    EXPECT_EQ(clock->pendingCount(), 0);
    clock->advance(2.0);
    EXPECT_EQ(camera->polls, 1);
}
