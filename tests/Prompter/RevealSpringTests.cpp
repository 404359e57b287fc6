/*
 * Checks the spring arithmetic, the two-spring reveal built on it and the rule for saving motion
 * on battery. A reveal holds one spring for the shape and one for the content: advance moves it by
 * one time step and starts the trailing spring once the leading one is far enough, while frames
 * returns the start state followed by the state after each step, until it settles or the time
 * limit ends it. The helpers below prepare the start states, since the caller has to set the first
 * target itself. Spring literals read value, velocity, target, response, damping.
 */
#include "FakePowerState.h"
#include "Prompter/MotionSaving.h"
#include "Prompter/NotchReveal.h"
#include "TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The prompter view's closed state: the shape in the cutout, the text hidden.
NotchReveal closedReveal() {
    NotchReveal r;
    r.shape = {0, 0, 0, 0.42, 1};
    r.content = {0, 0, 0, 0.26, 1};
    r.isOpen = false;
    return r;
}

// What an open asks of a reveal (the reveal animation does this before planning its frames).
NotchReveal opening(NotchReveal r) {
    // Only the shape gets a new target. The content's target stays 0 until a step finds the shape
    // half open; setting both here would lose that delay.
    r.isOpen = true;
    r.shape.target = 1;
    r.shape.response = r.style.openResponse;
    r.shape.damping = r.style.openDamping;
    // With reduced motion no step moves the shape towards 1, so it has to be put there before the
    // first frame.
    if (r.reduceMotion) {
        r.shape.value = 1;
        r.shape.velocity = 0;
    }
    return r;
}

// The mirror of opening: only the content is sent to 0. The shape keeps its target of 1 until a
// step finds the content at half or less, then gets target 0 and the closing response.
NotchReveal closing(NotchReveal r) {
    r.isOpen = false;
    r.content.target = 0;
    r.content.response = r.style.contentOutResponse;
    return r;
}

}  // namespace

// Thirty steps of 0.01 s must land where one step of 0.3 s does, which holds only if a step
// evaluates the closed formula instead of integrating numerically. Here x is the distance from the
// target, starting at -1 with no velocity: omega is about 14.96, so x is about -0.062 and the
// value about 0.938.
TEST(RevealSpring, criticallyDampedStepIsTheExactSolution) {
    const double omega = 2 * std::numbers::pi / 0.42;
    RevealSpring fine{0, 0, 1, 0.42, 1};
    for (int i = 0; i < 30; ++i) fine.step(0.01);
    RevealSpring coarse{0, 0, 1, 0.42, 1};
    coarse.step(0.3);
    const double x = -(1 + omega * 0.3) * std::exp(-omega * 0.3);
    EXPECT_NEAR(fine.value, 1 + x, 1e-12);
    EXPECT_NEAR(coarse.value, 1 + x, 1e-12);
    // This is the time derivative of x. The factor omega squared, about 224, magnifies rounding,
    // hence the wider tolerance.
    EXPECT_NEAR(fine.velocity, omega * omega * 0.3 * std::exp(-omega * 0.3), 1e-9);
}

TEST(RevealSpring, underdampedLimitsAndSettling) {
    RevealSpring loose{0, 0, 1, 0.3, 0.02};
    RevealSpring floor{0, 0, 1, 0.3, 0.05};
    loose.step(0.05);
    floor.step(0.05);
    EXPECT_EQ(loose.value, floor.value) << "a damping ratio below 0.05 is used as 0.05";
    EXPECT_GT(std::abs(loose.velocity), 0);

    RevealSpring quick{0, 0, 1, 0.001, 1};
    RevealSpring hundredth{0, 0, 1, 0.01, 1};
    quick.step(0.001);
    hundredth.step(0.001);
    EXPECT_EQ(quick.value, hundredth.value) << "a response below 0.01 s is used as 0.01 s";

    // Both springs are 0.0003 from the target, so the velocity alone decides: 0.003 counts as
    // settled, 0.005 does not.
    RevealSpring near{0.9997, 0.003, 1, 0.4, 1};
    EXPECT_TRUE(near.isSettled());
    near.step(1.0 / 120);
    EXPECT_EQ(near, (RevealSpring{1, 0, 1, 0.4, 1})) << "a settled spring snaps to its target";
    RevealSpring moving{0.9997, 0.005, 1, 0.4, 1};
    EXPECT_FALSE(moving.isSettled());
}

TEST(NotchReveal, openingLetsTheShapeLeadAndSettles) {
    const auto frames = opening(closedReveal()).frames(1.0 / 120, 2.0);
    ASSERT_EQ(frames.size(), 86u) << "opening settles after 85 steps, 0.71 s";
    EXPECT_TRUE(frames.back().isSettled());
    EXPECT_EQ(frames.back().shape.value, 1);
    EXPECT_EQ(frames.back().content.value, 1);

    // The content waits for the shape to be half open, then appears with its own response.
    size_t contentStart = 0;
    // Walks up to the first frame whose content has a target. The step that brings the shape to
    // one half also sets that target, so each earlier frame must show a shape below 0.5 and
    // untouched content.
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].content.target == 1) {
            contentStart = i;
            break;
        }
        EXPECT_EQ(frames[i].content.value, 0) << i;
        EXPECT_LT(frames[i].shape.value, 0.5) << i;
    }
    EXPECT_EQ(contentStart, 14u);
    EXPECT_GE(frames[contentStart].shape.value, 0.5);
    EXPECT_EQ(frames[contentStart].content.response, 0.26);
    for (const auto& f : frames) EXPECT_LE(f.shape.value, 1.0) << "critically damped: no overshoot";
}

TEST(NotchReveal, closingLetsTheContentLead) {
    const auto frames = closing(NotchReveal{}).frames(1.0 / 120, 2.0);
    ASSERT_EQ(frames.size(), 68u) << "closing settles after 67 steps, 0.56 s";
    EXPECT_EQ(frames.back().shape.value, 0);
    EXPECT_EQ(frames.back().content.value, 0);
    for (const auto& f : frames) {
        if (f.shape.target == 0) {
            EXPECT_LE(f.content.value, 0.5) << "the shape retracts only once the text is half gone";
            EXPECT_EQ(f.shape.response, 0.3);
        }
    }
    // The hand-over falls on the fourth step, 4/120 s or about 0.033 s after the close begins.
    EXPECT_EQ(frames[3].shape.target, 1);
    EXPECT_EQ(frames[4].shape.target, 0);
}

TEST(NotchReveal, stepLimitsAndFrameLimit) {
    NotchReveal big = opening(closedReveal());
    NotchReveal cut = big;
    NotchReveal small = big;
    big.advance(0.5);
    cut.advance(0.1);
    // Twelve steps of 1/120 s make 0.1 s. The content first starts at step 14 of an opening, so no
    // hand-over falls inside this span and one large step can match the small ones.
    for (int i = 0; i < 12; ++i) small.advance(1.0 / 120);
    EXPECT_EQ(big, cut) << "a step above 0.1 s is cut to 0.1 s";
    EXPECT_NEAR(big.shape.value, small.shape.value, 1e-12);
    EXPECT_NEAR(big.content.value, small.content.value, 1e-12);

    NotchReveal still = big;
    still.advance(0);
    still.advance(-1);
    EXPECT_EQ(still, big);

    // The fields are set by hand because opening would replace the response with the style's. At
    // 30 s the shape gets only to about 0.07 in 2 s, so the time limit ends the plan, not
    // settling.
    NotchReveal slow = closedReveal();
    slow.isOpen = true;
    slow.shape.target = 1;
    slow.shape.response = 30;
    const auto frames = slow.frames(1.0 / 120, 2.0);
    EXPECT_EQ(frames.size(), 241u) << "2 s of simulation at 120 steps per second, plus the start";
    EXPECT_FALSE(frames.back().isSettled());

    EXPECT_EQ(slow.frames(0, 2.0).size(), 1u) << "a zero step plans no motion instead of looping";

    const NotchReveal rest;
    EXPECT_EQ(rest.frames(1.0 / 120, 2.0).size(), 1u) << "a settled state plans one frame";
}

TEST(NotchReveal, reduceMotionKeepsOnlyTheFades) {
    NotchReveal closed = closedReveal();
    closed.reduceMotion = true;
    NotchReveal r = opening(closed);
    EXPECT_EQ(r.shape.value, 1);
    r.advance(1.0 / 120);
    EXPECT_EQ(r.content.target, 1);
    EXPECT_EQ(r.content.response, 0.2);
    EXPECT_EQ(r.shape.value, 1) << "the shape is never stepped";
    // The surface follows the content here, not the shape, and is opaque once the content reaches
    // 1/1.4, about 0.71.
    EXPECT_FLOAT_EQ(r.surfaceOpacity(), float(std::min(r.content.value * 1.4, 1.0)));
    auto frames = r.frames(1.0 / 120, 2.0);
    EXPECT_EQ(frames.back().content.value, 1);
    EXPECT_EQ(frames.back().surfaceOpacity(), 1);

    NotchReveal c = closing(frames.back());
    // Under reduced motion the first closing step already sets the shape's target to 0, but its
    // value waits and then jumps.
    c.advance(1.0 / 120);
    EXPECT_EQ(c.shape.target, 0);
    EXPECT_EQ(c.shape.value, 1) << "the shape stays until the text has faded";
    frames = c.frames(1.0 / 120, 2.0);
    // The first frame still has the shape at 1, so the frame before the jump exists and can be
    // read below.
    const auto snapped = std::find_if(frames.begin(), frames.end(), [](const NotchReveal& f) { return f.shape.value == 0; });
    ASSERT_NE(snapped, frames.end());
    EXPECT_LT((snapped - 1)->content.value, 0.01);
    EXPECT_EQ(frames.back().surfaceOpacity(), 0);
}

TEST(NotchReveal, surfaceOpacityFadesInOverTheFirstTwentiethOfTheShape) {
    struct Case { double shape; float opacity; };
    // The opacity is the shape's value divided by the fade length, limited to 0..1: 0.025 / 0.05
    // gives 0.5, and a value below 0 gives 0.
    const Case cases[] = {{-0.1, 0}, {0, 0}, {0.025, 0.5f}, {0.05, 1}, {0.6, 1}};
    for (const auto& c : cases) {
        NotchReveal r;
        r.shape.value = c.shape;
        EXPECT_FLOAT_EQ(r.surfaceOpacity(), c.opacity) << c.shape;
    }
    // A fade length of 0 means no fade: the surface is opaque even at shape 0, where the division
    // would be 0/0.
    NotchReveal hard;
    hard.style.surfaceFade = 0;
    hard.shape.value = 0;
    EXPECT_EQ(hard.surfaceOpacity(), 1);
}

TEST(MotionSaving, lowPowerModeOrBatteryWhenAsked) {
    struct Case { bool lowPower; bool battery; std::optional<bool> setting; bool expected; };
    // An absent setting behaves like false for battery power, while low power mode saves motion
    // without any setting. The setting alone does nothing on mains power.
    const Case cases[] = {
        {false, false, std::nullopt, false}, {true, false, std::nullopt, true},
        {false, true, std::nullopt, false},  {false, true, true, true},
        {false, false, true, false},         {false, true, false, false},
    };
    for (const auto& c : cases) {
        // Settings outlive a loop pass, so a value stored by one case would otherwise reach the
        // cases with no setting.
        TestSupport::clearSettings();
        if (c.setting) QSettings().setValue(QStringLiteral("motion.saveOnBattery"), *c.setting);
        FakePowerState power;
        power.lowPower = c.lowPower;
        power.battery = c.battery;
        EXPECT_EQ(saveMotionOnBattery(power), c.expected) << c.lowPower << c.battery;
    }
    TestSupport::clearSettings();
}
