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

// Drawing takes time on the clock: the cadence must not add it to every interval, or a frame
// of 10 ms would bring 60 frames a second down to 37.
TEST_F(FrameClock, drawingTimeDoesNotStretchTheCadence) {
    struct Case { double drawing; double fps; };
    const Case cases[] = {{0.0, 60}, {0.005, 60}, {0.012, 60}, {0.03, 30}};  // a frame over one interval: every other
    for (const Case& c : cases) {
        auto slowClock = std::make_shared<FakeClock>();
        class DrawingTarget final : public FrameTarget {
        public:
            DrawingTarget(FakeClock& clock, double drawing) : m_clock(clock), m_drawing(drawing) {}
            std::vector<double> frames;
            bool needsFrames() const override { return true; }
            void frame(double now) override {
                frames.push_back(now);
                m_clock.advance(m_drawing);
            }
            void framesResumed() override {}

        private:
            FakeClock& m_clock;
            double m_drawing;
        } drawing(*slowClock, c.drawing);
        PrompterFrameClock slowFrames(slowClock, drawing);
        slowFrames.attach();
        slowClock->advance(1.0);
        EXPECT_NEAR(double(drawing.frames.size()), c.fps, 1) << c.drawing;
        for (std::size_t k = 1; k < drawing.frames.size(); ++k)
            ASSERT_NEAR(drawing.frames[k] - drawing.frames[k - 1], 1.0 / c.fps, 1e-6) << c.drawing << " frame " << k;
    }
}

TEST(FrameCadence, theNextFrameIsDueOneIntervalAfterTheLastUnlessThatHasPassed) {
    const double f = PrompterFrameClock::kFrameSeconds;
    struct Case { double due, now, next; };
    const Case cases[] = {
        {10.0, 10.0, 10.0 + f},          // on time
        {10.0, 10.0 + f / 2, 10.0 + f},  // drawing took half an interval: still the same slot
        {10.0, 10.0 + 1.5 * f, 10.0 + 2 * f},  // a slot missed: the next slot, not a frame at once
        {10.0, 11.005, 10.0 + 61 * f},         // far behind: no burst of missed frames
    };
    for (const Case& c : cases) EXPECT_NEAR(nextFrameDue(c.due, c.now), c.next, 1e-9) << c.now - c.due;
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
