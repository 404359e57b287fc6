/*
 * Checks the pointer logic without a window: scroll steps that move the text or change the speed,
 * edge drags that give a new width or line count, and hovering that pauses and resumes. Scroll
 * steps are built by hand or come from a wheel event through normalise(), and then go to handle(),
 * which acts on the engine. The input object keeps the gesture's direction and leftover travel
 * between calls, so the order of the steps within a test matters.
 */
#include "Prompter/PrompterPointerInput.h"
#include "PrompterLines.h"

#include "Prompter/PrompterEngine.h"

#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {


// The phase defaults to changed, so a step continues the gesture in progress unless the test
// passes began or ended.
ScrollStep precise(double dx, double dy, ScrollPhase phase = ScrollPhase::changed) {
    ScrollStep step;
    step.dx = dx;
    step.dy = dy;
    step.precise = true;
    step.phase = phase;
    return step;
}

QWheelEvent wheel(QPoint pixels, QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    return QWheelEvent(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
}

class ScrollInput : public ::testing::Test {
protected:
    // Offset 5 and speed 3 lie away from the ends of their ranges, so a move in either direction
    // shows.
    ScrollInput() {
        engine.load(makeLines(20), {});
        engine.setOffset(5);
        engine.setSpeedIndex(3);
    }
    PrompterEngine engine;
    PrompterScrollInput input;
};

TEST_F(ScrollInput, sidewaysSwipeStepsTheSpeedEverySixtyPoints) {
    input.handle(precise(0, 0, ScrollPhase::began), 25, false, engine);
    // Fingers moving right on a natural-scrolling touchpad: deltas follow the fingers.
    ScrollStep step = precise(130, 0);
    step.inverted = true;
    input.handle(step, 25, false, engine);
    // 130 pt holds two whole steps of 60, so the speed goes from 3 to 5 and 10 pt is carried over.
    EXPECT_EQ(engine.speedIndex(), 5);
    EXPECT_DOUBLE_EQ(input.sidewaysTravel(), 10);
    EXPECT_EQ(engine.offset(), 5);  // no vertical scroll

    // Right to left, the same movement slows down; the index never goes below 0.
    input.handle(precise(0, 0, ScrollPhase::began), 25, true, engine);
    step.dx = 400;
    input.handle(step, 25, true, engine);
    // 400 pt is six steps down from 5, which would be -1 without the lower limit.
    EXPECT_EQ(engine.speedIndex(), 0);
    // Never above 8.
    input.handle(precise(0, 0, ScrollPhase::began), 25, false, engine);
    step.dx = 1000;
    input.handle(step, 25, false, engine);
    EXPECT_EQ(engine.speedIndex(), 8);
}

TEST_F(ScrollInput, lineStepWheelScrollsBackFourTenths) {
    ScrollStep step;
    step.dy = 1;
    input.handle(step, 25, false, engine);
    EXPECT_NEAR(engine.offset(), 5 - 0.4, 1e-9);
}

TEST_F(ScrollInput, gestureIsClassifiedOnItsFirstMoveOverTwoPoints) {
    input.handle(precise(1.5, 0, ScrollPhase::began), 25, false, engine);
    EXPECT_FALSE(input.swipeIsSideways());  // 1.5 pt: undecided, scrolled vertically
    input.handle(precise(0, 20), 25, false, engine);
    ASSERT_TRUE(input.swipeIsSideways());
    // The optional now holds false: the gesture is decided and vertical, unlike the empty value
    // before.
    EXPECT_FALSE(*input.swipeIsSideways());
    // 20 pt over a 25 pt line is 0.8 of a line back.
    EXPECT_NEAR(engine.offset(), 5 - 0.8, 1e-9);
    input.handle(precise(200, 0), 25, false, engine);  // still vertical for this gesture
    // 200 pt sideways would have been three speed steps had the direction been decided anew.
    EXPECT_EQ(engine.speedIndex(), 3);
    input.handle(precise(0, 0, ScrollPhase::ended), 25, false, engine);
    EXPECT_FALSE(input.swipeIsSideways());
}

TEST_F(ScrollInput, x11WheelsWithoutPhasesAreNormalised) {
    const QWheelEvent notch = wheel({}, {0, 120});
    ScrollStep first = input.normalise(notch, 10.0);
    EXPECT_FALSE(first.precise);
    // An angle delta of 120 is one wheel notch in Qt, so it counts as one line step.
    EXPECT_EQ(first.dy, 1);
    EXPECT_EQ(first.phase, ScrollPhase::began);
    EXPECT_EQ(input.normalise(notch, 10.1).phase, ScrollPhase::changed);
    // 0.1 s after the last event the gesture goes on; 0.4 s after it a new one begins. normalise()
    // remembers the time of the last event, so times must be passed in order.
    EXPECT_EQ(input.normalise(notch, 10.5).phase, ScrollPhase::began);  // after an idle gap

    // A touchpad on X11: pixel deltas without phases; a new gesture after the gap resets travel.
    const QWheelEvent pad = wheel({-45, 0}, {-90, 0});
    ScrollStep swipe = input.normalise(pad, 20.0);
    EXPECT_TRUE(swipe.precise);
    EXPECT_EQ(swipe.dx, -45);
    input.handle(swipe, 25, false, engine);
    // These deltas are not inverted, so their sign is turned: -45 counts as 45 of travel, towards
    // a faster speed.
    EXPECT_DOUBLE_EQ(input.sidewaysTravel(), 45);
    input.handle(input.normalise(pad, 20.05), 25, false, engine);
    EXPECT_EQ(engine.speedIndex(), 4);
    // 45 + 45 = 90 makes one step of 60 and leaves 30, taking the speed from 3 to 4.
    EXPECT_DOUBLE_EQ(input.sidewaysTravel(), 30);
    input.handle(input.normalise(pad, 21.0), 25, false, engine);
    EXPECT_DOUBLE_EQ(input.sidewaysTravel(), 45);
}

TEST(EdgeDragging, edgesChangeWidthOrLines) {
    const EdgeDrag left{PanelEdge::left, {500, 900}, 440, 2};
    EXPECT_EQ(dragResult(left, {490, 900}, 25).width, 460);  // 10 pt left widens by 20
    EXPECT_EQ(dragResult(left, {490, 900}, 25).lines, 2);
    const EdgeDrag right{PanelEdge::right, {900, 900}, 440, 2};
    // The panel stays centred, so a side's movement counts twice: 20 pt inwards takes 40 off 440.
    EXPECT_EQ(dragResult(right, {880, 900}, 25).width, 400);
    // 440 - 2 × 400 would be negative, so the width stops at 0; the 290 minimum is not applied at
    // this stage.
    EXPECT_EQ(dragResult(right, {500, 900}, 25).width, 0);
    const EdgeDrag bottom{PanelEdge::bottom, {700, 900}, 440, 2};
    EXPECT_EQ(dragResult(bottom, {700, 850}, 25).lines, 4);  // down by two line heights
    EXPECT_EQ(dragResult(bottom, {700, 850}, 25).width, 440);
    // The coordinates are y-up, so 600 pt up takes away 24 lines, and the result stops at 1.2. The
    // 36 lines added by the next drag stop at 8.
    EXPECT_EQ(dragResult(bottom, {700, 1500}, 25).lines, 1.2);
    EXPECT_EQ(dragResult(bottom, {700, 0}, 25).lines, 8);
}

class Hover : public ::testing::Test {
protected:
    Hover() { engine.load(makeLines(20), {}); }
    PrompterEngine engine;
    PrompterHover hover;
};

TEST_F(Hover, pausesARunningPrompterAndResumesOnExit) {
    engine.play();
    // The result tells whether hovering has just begun, so a repeated enter can be ignored.
    EXPECT_TRUE(hover.began(engine));
    EXPECT_FALSE(hover.began(engine));  // already hovering
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(hover.showsPause(engine));
    hover.ended(engine);
    EXPECT_TRUE(engine.isRunning());
}

TEST_F(Hover, iconClicksDecideForGood) {
    engine.play();
    hover.began(engine);
    // The click drops the pending resume, so leaving no longer starts the engine.
    hover.playPauseClicked(engine);  // pause for good
    EXPECT_FALSE(hover.showsPause(engine));
    hover.ended(engine);
    EXPECT_FALSE(engine.isRunning());

    hover.began(engine);  // a paused prompter stays paused
    hover.ended(engine);
    EXPECT_FALSE(engine.isRunning());

    hover.began(engine);
    hover.playPauseClicked(engine);  // play while hovering, and keep running after
    EXPECT_TRUE(engine.isRunning());
    hover.ended(engine);
    EXPECT_TRUE(engine.isRunning());
}

}  // namespace
