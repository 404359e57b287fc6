/*
 * Checks the opening animation view on a fake clock and a fake image source, so the hand-over and
 * finish times can be compared to a billionth of a second. Showing the view starts it. The tests
 * then deliver frames, click, or let time pass, and read back the hand-over time, scales,
 * opacities and title pieces. Two timelines run side by side: the title pieces count from the
 * start, while the icon, the overlay and the finish callback count from the hand-over. Frames do
 * not move the clock by themselves, so a test has to advance it.
 */
#include "Onboarding/MacOpeningView.h"
#include "Onboarding/WindowContour.h"

#include "FakeAnimatedImage.h"
#include "FakeClock.h"
#include "FakeMotionPreferences.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The animation runs at 36 frames a second, so frames 15 to 83 take 68 / 36 ≈ 1.889 s, which is
// less than the 2.2 s of the timer.
constexpr double kFrameSeconds = 1.0 / 36;

// An opening on a fake clock whose frames the test delivers; it records when it finished.
struct Opening {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(0.0);
    std::shared_ptr<FakeAnimatedImage> images = std::make_shared<FakeAnimatedImage>();
    std::shared_ptr<FakeMotionPreferences> motion = std::make_shared<FakeMotionPreferences>();
    // Clock times of the finish calls. It is a list so that a second call shows up as a second
    // entry. It is declared before `view`, so it outlives the view whose callback writes to it.
    std::vector<double> finishedAt;
    std::unique_ptr<MacOpeningView> view;

    explicit Opening(bool reduce = false, QString resource = QStringLiteral(":/Images/cadenzo-glance-loop.png")) {
        motion->reduce = reduce;
        // The still image has to be in place before show(), because under reduce motion the view
        // asks for it as it starts.
        images->first = QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
        images->first.fill(Qt::red);
        OpeningServices services{clock, images, motion, false, resource};
        // The callback captures `this`, so an Opening must stay at the address where it was built.
        view = std::make_unique<MacOpeningView>([this] { finishedAt.push_back(clock->now()); }, services);
        view->resize(800, 500);
        view->show();  // starts it
    }
    // Frames `from` to `to`, one every 1/36 s, the first now.
    void play(int from, int to) {
        // The clock stands still after the last frame. play(15, 83) therefore leaves it at the
        // very moment frame 83 arrived, and a test can act at that same instant.
        for (int i = from; i <= to; ++i) {
            images->deliver(i);
            if (i < to) clock->advance(kFrameSeconds);
        }
    }
    // Takes an absolute time, not a step, and must not be given one earlier than now.
    void advanceTo(double t) { clock->advance(t - clock->now()); }
};

TEST(MacOpeningView, playsFromFrameFifteenOfTheBundledAnimation) {
    Opening f;
    EXPECT_TRUE(f.view->started());
    EXPECT_EQ(f.images->plays, 1);
    EXPECT_EQ(f.images->startIndex, 15);
    EXPECT_EQ(f.images->playedPath, QStringLiteral(":/Images/cadenzo-glance-loop.png"));
    f.play(15, 16);
    // Frame 16 is expected in hue 16 * 7 = 112. A view still holding frame 15 would show hue 105
    // and fail.
    EXPECT_EQ(f.view->frame().pixel(0, 0), QColor::fromHsv((16 * 7) % 360, 200, 200).rgb());
    // The window's outline: radius 16, inset 4, laid out on the next turn.
    f.clock->advance(0);
    const NeonContourLayer& contour = f.view->contour()->contour();
    EXPECT_EQ(contour.outlineRadius, 16);
    EXPECT_EQ(contour.inset, 4);
    EXPECT_TRUE(contour.started());
}

// Whatever starts it, there is one hand-over and one call of onFinished 0.43 s later; the title
// pieces appear at 0.25 s and 0.65 s all the same.
TEST(MacOpeningView, everyTriggerGivesOneHandOverAndOneFinish) {
    struct Case {
        const char* name;
        std::function<void(Opening&)> drive;
        double handOver;
    };
    const double frame83 = (83 - 15) * kFrameSeconds;
    const Case cases[] = {
        {"frame 83 before 2.2 s", [](Opening& f) { f.play(15, 83); }, frame83},
        {"frames stop short of 83: the 2.2 s timer", [](Opening& f) { f.play(15, 40); }, 2.2},
        {"a click within the first 0.25 s",
         [](Opening& f) {
             f.advanceTo(0.1);
             QTest::mouseClick(f.view.get(), Qt::LeftButton, {}, QPoint(400, 250));
             // The title pieces still come in under the fading overlay.
             f.advanceTo(0.3);
             // At 0.3 s the first piece (0.25 s) is in and the second (0.65 s) is not, although
             // the click at 0.1 s has already begun the hand-over.
             EXPECT_EQ(f.view->wordsShown(), 1);
             f.advanceTo(0.7);
             EXPECT_EQ(f.view->wordsShown(), 2);
         },
         0.1},
        {"frame 83 and a click together",
         [](Opening& f) {
             f.play(15, 83);
             // The clock has not moved since frame 83, so both triggers fall at 1.889 s. A second
             // hand-over would betray itself as a second entry in `finishedAt`.
             f.view->skip();
         },
         frame83},
        {"a click after the timer changes nothing",
         [](Opening& f) {
             f.advanceTo(2.3);
             f.view->skip();
         },
         2.2},
    };
    for (const Case& c : cases) {
        Opening f;
        c.drive(f);
        // Four seconds lies beyond the latest finish, 2.2 + 0.43 = 2.63 s, so a stray second call
        // would have come by now.
        f.advanceTo(4);
        EXPECT_EQ(f.view->wordsShown(), 2) << c.name;
        ASSERT_TRUE(f.view->handOverTime()) << c.name;
        EXPECT_NEAR(*f.view->handOverTime(), c.handOver, 1e-9) << c.name;
        ASSERT_EQ(f.finishedAt.size(), 1u) << c.name;
        EXPECT_NEAR(f.finishedAt[0], c.handOver + 0.43, 1e-9) << c.name;
        // The next frame, if one still comes, ends the playback.
        EXPECT_TRUE(f.images->deliver(84)) << c.name;
    }
}

TEST(MacOpeningView, handOverShrinksTheIconAndFadesEverything) {
    Opening f;
    f.play(15, 83);
    const double start = *f.view->handOverTime();
    f.advanceTo(start + 0.05);
    EXPECT_LT(f.view->iconScale(), 1.0);
    EXPECT_GT(f.view->iconOpacity(), 0.0);
    EXPECT_EQ(f.view->overlayOpacity(), 1.0);  // its fade waits 0.06 s
    // This is 0.01 s before the finish callback, so the end values are read while the view is
    // still fading. The scale may be 0.002 off, but both opacities must have reached exactly 0.
    f.advanceTo(start + 0.42);
    EXPECT_NEAR(f.view->iconScale(), 0.94, 2e-3);
    EXPECT_EQ(f.view->iconOpacity(), 0.0);
    EXPECT_EQ(f.view->overlayOpacity(), 0.0);
}

TEST(MacOpeningView, underReduceMotionTheFirstFrameStandsAndOnlyFadesRun) {
    Opening f(true);
    EXPECT_EQ(f.images->plays, 0);
    // Under reduce motion the single still is requested once and no playback begins.
    EXPECT_EQ(f.images->firstFrameAsks, 1);
    EXPECT_EQ(f.view->frame(), f.images->first);
    // Hidden pieces neither sit low nor blur.
    EXPECT_EQ(f.view->pieceLook(0).offset, 0.0);
    EXPECT_EQ(f.view->pieceLook(0).blur, 0.0);
    f.advanceTo(0.4);
    EXPECT_GT(f.view->pieceLook(0).opacity, 0.0);
    EXPECT_EQ(f.view->pieceLook(0).offset, 0.0);
    f.advanceTo(1.0);
    ASSERT_TRUE(f.view->handOverTime());
    // With no frames to wait for, the hand-over comes at 0.8 s instead of 2.2 s. The finish keeps
    // its usual distance: 0.8 + 0.43 = 1.23 s.
    EXPECT_NEAR(*f.view->handOverTime(), 0.8, 1e-9);
    EXPECT_EQ(f.view->iconScale(), 1.0);  // no shrinking
    f.advanceTo(3);
    ASSERT_EQ(f.finishedAt.size(), 1u);
    EXPECT_NEAR(f.finishedAt[0], 1.23, 1e-9);
}

TEST(MacOpeningView, aMissingAnimationHandsOverAtOnce) {
    Opening f(false, QStringLiteral(":/Images/no-such-animation.png"));
    EXPECT_EQ(f.images->plays, 0);
    // The hand-over has already happened when show() returns, with the clock still at 0. The title
    // and the delayed finish run as they do after any other trigger.
    ASSERT_TRUE(f.view->handOverTime());
    EXPECT_EQ(*f.view->handOverTime(), 0.0);
    EXPECT_TRUE(f.view->frame().isNull());
    f.advanceTo(1);
    EXPECT_EQ(f.view->wordsShown(), 2);
    ASSERT_EQ(f.finishedAt.size(), 1u);
    EXPECT_NEAR(f.finishedAt[0], 0.43, 1e-9);
}

TEST(MacOpeningView, isOneAccessibleButtonThatSkips) {
    Opening f;
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(f.view.get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Cadenzo"));
    EXPECT_EQ(element->childCount(), 0);
    ASSERT_NE(element->actionInterface(), nullptr);
    // Pressing through the accessibility interface must act like a click. The clock has not moved,
    // so the hand-over time is 0.
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(f.view->handOverTime());
    EXPECT_EQ(*f.view->handOverTime(), 0.0);
}

}  // namespace
