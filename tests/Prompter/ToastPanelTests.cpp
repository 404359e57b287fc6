/*
 * Follows a toast through fading in, holding and fading out on a fake clock, so each check sees
 * the state at an exact moment without waiting. The fixture gives every test its own clock, screen
 * list and toast; a test calls show, moves time with advance and then reads alpha and isShown.
 */
#include "Prompter/ToastPanel.h"

#include "FakeClock.h"
#include "FakeScreenInfo.h"

#include <gtest/gtest.h>

namespace {

class ToastTiming : public ::testing::Test {
protected:
    ToastTiming() { screens.list = {FakeScreenInfo::plain(1, 0, 1920, 1080)}; }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeScreenInfo screens;
    // Has to stay declared after clock and screens: members are built in declaration order, and
    // the toast is constructed from both.
    ToastPanel toast{clock, screens};
    const QRectF below{706, 1006, 508, 74};
};

TEST_F(ToastTiming, fadesInStaysAndFadesOut) {
    toast.show(QStringLiteral("ready"), below, 6);
    EXPECT_TRUE(toast.isShown());
    EXPECT_EQ(toast.alpha(), 0);
    clock->advance(0.1);
    EXPECT_NEAR(toast.alpha(), 0.5, 0.1);
    clock->advance(0.15);
    EXPECT_EQ(toast.alpha(), 1);
    clock->advance(5.8);  // 6.05 s after the show: fading out
    EXPECT_TRUE(toast.isShown());
    EXPECT_LT(toast.alpha(), 1);
    clock->advance(0.35);
    EXPECT_FALSE(toast.isShown());
    EXPECT_EQ(toast.alpha(), 0);
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(ToastTiming, hangsCentredSixPointsBelowTheRectangle) {
    toast.show(QStringLiteral("ready"), below, 6);
    const QRectF frame = toast.frame();
    EXPECT_NEAR(frame.center().x(), below.center().x(), 0.5);
    // y grows upward, so y plus height is the toast's top edge. The 6 passed to show is this gap,
    // not a duration.
    EXPECT_NEAR(frame.y() + frame.height(), below.y() - 6, 0.5);
    EXPECT_GT(frame.width(), frame.height());
}

TEST_F(ToastTiming, secondShowRestartsTheFullDuration) {
    toast.show(QStringLiteral("first"), below, 6);
    clock->advance(1);
    toast.show(QStringLiteral("second"), below, 6);
    EXPECT_EQ(toast.message(), QStringLiteral("second"));
    EXPECT_EQ(toast.alpha(), 0);
    clock->advance(5.5);  // the first toast's time is long over
    EXPECT_EQ(toast.alpha(), 1);
    // Now 6.4 s after the second show, past the end of its own fade.
    clock->advance(0.9);
    EXPECT_FALSE(toast.isShown());
}

TEST_F(ToastTiming, showDuringFadeOutIsNotHiddenByIt) {
    toast.show(QStringLiteral("first"), below, 6);
    clock->advance(6.2);  // the first toast is fading out
    ASSERT_TRUE(toast.isShown());
    ASSERT_LT(toast.alpha(), 1);
    toast.show(QStringLiteral("second"), below, 6);
    clock->advance(0.5);  // past the end of the first toast's fade
    EXPECT_TRUE(toast.isShown());
    EXPECT_EQ(toast.alpha(), 1);
    clock->advance(5.4);
    EXPECT_TRUE(toast.isShown());
    clock->advance(0.5);
    EXPECT_FALSE(toast.isShown());
}

TEST_F(ToastTiming, hideIsImmediateAndFinal) {
    // One moment in each phase: fading in, fully shown, fading out. The same toast is reused, so a
    // show after a hide has to start afresh, and no timer may outlive the hide.
    for (double at : {0.1, 3.0, 6.1}) {
        toast.show(QStringLiteral("going"), below, 6);
        clock->advance(at);
        toast.hide();
        EXPECT_FALSE(toast.isShown()) << at;
        EXPECT_EQ(clock->pendingCount(), 0) << at;
    }
}

TEST_F(ToastTiming, panelNeverTakesFocusOrInput) {
    // Read without calling show, so the flags have to be set once the toast is built.
    const Qt::WindowFlags flags = toast.panel().windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(toast.panel().testAttribute(Qt::WA_ShowWithoutActivating));
}

}  // namespace
