#include "Prompter/PrompterFrameClock.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingTarget final : public FrameTarget {
public:
    bool moving = false;
    std::vector<double> frames;
    int resumed = 0;

    bool needsFrames() const override { return moving; }
    void frame(double now) override { frames.push_back(now); }
    void framesResumed() override { ++resumed; }
};

class FrameClock : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    RecordingTarget target;
    PrompterFrameClock frameClock{clock, target};
};

TEST_F(FrameClock, pausesAtRestAndWakesOnActivity) {
    target.moving = true;
    frameClock.attach();
    EXPECT_TRUE(frameClock.isRunning());
    EXPECT_EQ(target.resumed, 1);
    clock->advance(0.5);
    EXPECT_NEAR(double(target.frames.size()), 30, 1);

    target.moving = false;  // the next frame finds everything at rest
    clock->advance(0.02);
    EXPECT_FALSE(frameClock.isRunning());
    const size_t atRest = target.frames.size();
    clock->advance(1.0);
    EXPECT_EQ(target.frames.size(), atRest);  // no frames while paused

    target.moving = true;  // activity: an explicit wake restarts at once
    frameClock.wake();
    EXPECT_TRUE(frameClock.isRunning());
    EXPECT_EQ(target.resumed, 2);
    clock->advance(0.05);
    EXPECT_GT(target.frames.size(), atRest);
}

TEST_F(FrameClock, wakeTimerRestartsWithinATenthOfASecond) {
    frameClock.attach();
    EXPECT_FALSE(frameClock.isRunning());
    clock->advance(0.5);
    EXPECT_TRUE(target.frames.empty());
    target.moving = true;  // something moves without anyone calling wake()
    clock->advance(0.1);
    EXPECT_TRUE(frameClock.isRunning());
    EXPECT_EQ(target.resumed, 1);
}

TEST_F(FrameClock, nothingRunsWithoutAWindow) {
    target.moving = true;
    frameClock.wake();
    EXPECT_FALSE(frameClock.isRunning());
    frameClock.attach();
    frameClock.detach();
    EXPECT_FALSE(frameClock.isRunning());
    EXPECT_EQ(clock->pendingCount(), 0);
    clock->advance(1);
    EXPECT_TRUE(target.frames.empty());
}

TEST(FramePauseRule, anyMotionKeepsFramesComing) {
    struct Case { bool engine; double energy; bool speaking; bool needed; };
    const Case cases[] = {
        {false, 0, false, false}, {true, 0, false, true}, {false, 0.004, false, true},
        {false, 0.0039, false, false}, {false, 0, true, true},
    };
    for (const Case& c : cases) EXPECT_EQ(framesNeeded(c.engine, c.energy, c.speaking), c.needed) << c.energy;
}

}  // namespace
