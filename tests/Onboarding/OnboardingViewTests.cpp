/*
 * Drives the whole onboarding view through its buttons, the keyboard, moveBy() and the mouse, and
 * checks step, texts, page positions and finish calls. A step changes at once, while the slide or
 * fade that goes with it runs on the fake clock. Tests of the motion therefore read positions
 * between clock advances, and tests of the resting state call settle() first. Moving between steps
 * and finishing are separate: moveBy() stops at the ends, and the finish callback comes from the
 * buttons or the Return and Enter keys.
 */
#include "Onboarding/OnboardingView.h"
#include "Onboarding/ProgressDots.h"
#include "Onboarding/StepSection.h"

#include "OnboardingFixture.h"

#include "InterfaceKit/FlutedBackdrop.h"
#include "InterfaceKit/GlassPillButtonStyle.h"
#include "InterfaceKit/KeyCapChip.h"
#include "Platform/Localization.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Step = OnboardingView::Step;

// Looks the key up in the language set at the time of the call, so expected texts have to be
// fetched while the test's language is in force.
QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// Sets the language for one scope and goes back to Hebrew at its end, whatever was set before. It
// needs a named variable: a temporary would be destroyed, and the language reset, within the same
// statement.
struct InterfaceLanguage {
    explicit InterfaceLanguage(const char* language) { Localization::setLanguage(QString::fromLatin1(language)); }
    ~InterfaceLanguage() { Localization::setLanguage(QStringLiteral("he")); }
};

// Owns the view together with its fakes. `fixture` and `finishes` are declared before `view`, so
// they are destroyed after it, and the callback that captures `this` has a valid counter for as
// long as the view lives.
struct View {
    OnboardingFixture fixture;
    int finishes = 0;
    std::unique_ptr<OnboardingView> view;

    explicit View(Qt::LayoutDirection direction = Qt::LeftToRight, bool reduce = false, bool lowPower = false) {
        // Both preferences are set before the view is built, so it sees them from its first
        // moment.
        fixture.motion->reduce = reduce;
        fixture.power->lowPower = lowPower;
        view = std::make_unique<OnboardingView>(fixture.environment(), [this] { ++finishes; });
        view->setLayoutDirection(direction);
        view->show();
    }
    // The view's window holds the keyboard, as the window a user types into does.
    void activate() {
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    // Two seconds is longer than the page transitions, so afterwards the new page is at rest and
    // the old one is gone.
    void settle() { fixture.clock->advance(2); }
};

TEST(OnboardingView, stepsAndTheirButtons) {
    const InterfaceLanguage english("en");
    View f;
    f.activate();
    EXPECT_EQ(f.view->size(), QSize(640, 480));
    struct Expect {
        Step step;
        const char* secondary;
        const char* primary;
        const char* dots;
    };
    const auto check = [&](const Expect& e) {
        EXPECT_EQ(f.view->step(), e.step);
        EXPECT_EQ(f.view->secondaryButton()->text(), text(e.secondary)) << int(e.step);
        EXPECT_EQ(f.view->primaryButton()->text(), text(e.primary)) << int(e.step);
        EXPECT_EQ(f.view->dots()->accessibleName(), QString::fromUtf8(e.dots)) << int(e.step);
    };
    const Expect welcome{Step::welcome, "onboarding.skip", "onboarding.start", "Step 1 of 3"};
    const Expect tryIt{Step::tryIt, "onboarding.skip", "onboarding.next", "Step 2 of 3"};
    const Expect tips{Step::tips, "onboarding.back", "onboarding.finish", "Step 3 of 3"};
    check(welcome);
    // Return is the primary button on every page: start, next, finish.
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    check(tryIt);
    EXPECT_NE(qobject_cast<StepSection*>(f.view->page()), nullptr);
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    check(tips);
    f.view->secondaryButton()->click();  // back
    check(tryIt);
    EXPECT_FALSE(f.view->forward());
    // Returns to the tips without finishing, so the count is still 0 before Enter is pressed and
    // the 1 afterwards belongs to that key.
    f.view->moveBy(+1);
    EXPECT_EQ(f.finishes, 0);
    QTest::keyClick(f.view.get(), Qt::Key_Enter);
    EXPECT_EQ(f.finishes, 1);  // finish on the tips
    check(tips);
}

// The try-it page's subtitle stands whole on one line, on a chip 16 by 6 points larger than
// it, in both languages; the tips page has none.
TEST(OnboardingView, theTryItSubtitleIsOneWholeLineOnAKeyCapChip) {
    for (const char* language : {"en", "he"}) {
        const InterfaceLanguage chosen(language);
        View f(QString::fromLatin1(language) == QLatin1String("he") ? Qt::RightToLeft : Qt::LeftToRight);
        f.view->advance();
        f.settle();
        const auto* section = qobject_cast<StepSection*>(f.view->page());
        ASSERT_NE(section, nullptr);
        const QLabel* subtitle = section->subtitle();
        ASSERT_NE(subtitle, nullptr);
        EXPECT_EQ(subtitle->text(), text("onboarding.try.body")) << language;
        const auto* chip = qobject_cast<KeyCapChip*>(subtitle->parentWidget());
        ASSERT_NE(chip, nullptr) << language;
        // The chip adds 8 points on the left and right and 3 above and below: a label of 200 by 18
        // would sit on a chip of 216 by 24.
        EXPECT_EQ(chip->size(), subtitle->size() + QSize(16, 6)) << language;
        // A label narrower than the text's advance would cut it off or wrap it.
        EXPECT_GE(subtitle->width(), subtitle->fontMetrics().horizontalAdvance(subtitle->text())) << language;
        EXPECT_GE(subtitle->height(), subtitle->fontMetrics().height()) << language;
        f.view->advance();
        f.settle();
        const auto* tips = qobject_cast<StepSection*>(f.view->page());
        ASSERT_NE(tips, nullptr);
        EXPECT_EQ(tips->subtitle(), nullptr);
    }
}

TEST(OnboardingView, skipFinishesFromWelcomeAndTryItAndStepsStayInRange) {
    // With no press the skip comes from the welcome page, with one press from the try-it page.
    // Each round builds a new view, so the count starts at 0.
    for (int presses : {0, 1}) {
        View f;
        for (int i = 0; i < presses; ++i) f.view->primaryButton()->click();
        f.view->secondaryButton()->click();
        EXPECT_EQ(f.finishes, 1) << presses;
    }
    View f;
    // Below the first step the view stays where it is. Three moves from step 0 then end at step 2
    // and do not count as finishing.
    f.view->moveBy(-1);
    EXPECT_EQ(f.view->step(), Step::welcome);
    f.view->moveBy(+1);
    f.view->moveBy(+1);
    f.view->moveBy(+1);
    EXPECT_EQ(f.view->step(), Step::tips);
    EXPECT_EQ(f.finishes, 0);
    // 3 and −1 are the nearest values outside the valid range 0 to 2, and they give no step.
    EXPECT_FALSE(OnboardingView::stepFromRaw(3));
    EXPECT_FALSE(OnboardingView::stepFromRaw(-1));
}

TEST(OnboardingView, onlyTheCurrentDotIsWide) {
    View f;
    f.view->primaryButton()->click();
    f.settle();
    const ProgressDots& dots = *f.view->dots();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dots.dotWidth(i), i == 1 ? 18.0 : 6.0) << i;
        EXPECT_NEAR(dots.dotOpacity(i), i == 1 ? 0.95 : 0.35, 1e-12) << i;
    }
}

// The arriving page comes from d = ±24 points and the leaving one goes to −d; forward is +24 in a
// left-to-right layout, and a right-to-left layout mirrors both directions.
TEST(OnboardingView, slideSignFollowsDirectionAndLayout) {
    struct Case {
        const char* name;
        Qt::LayoutDirection layout;
        bool forward;
        int sign;
    };
    const Case cases[] = {
        {"forward, left to right", Qt::LeftToRight, true, +1},
        {"back, left to right", Qt::LeftToRight, false, -1},
        {"forward, right to left", Qt::RightToLeft, true, -1},
        {"back, right to left", Qt::RightToLeft, false, +1},
    };
    for (const Case& c : cases) {
        View f(c.layout);
        // Going back needs a page to go back to. That first move is settled, so its own leaving
        // page and offset do not mix with the slide being measured.
        if (!c.forward) {
            f.view->moveBy(+1);
            f.settle();
        }
        f.view->moveBy(c.forward ? +1 : -1);
        const int rest = f.view->pageArea().x();
        // The clock has not moved yet, so the arriving page still stands at its full offset of 24
        // points.
        EXPECT_EQ(f.view->page()->x() - rest, 24 * c.sign) << c.name;
        ASSERT_NE(f.view->leavingPage(), nullptr) << c.name;
        f.fixture.clock->advance(0.1);
        // Multiplying by the sign lets one comparison serve both directions: at −10 with sign −1
        // the product is +10, which means the page is still on the side it came from.
        EXPECT_GT((f.view->page()->x() - rest) * c.sign, 0) << c.name;
        EXPECT_LT((f.view->leavingPage()->x() - rest) * c.sign, 0) << c.name;
        f.settle();
        EXPECT_EQ(f.view->page()->x(), rest) << c.name;
        EXPECT_EQ(f.view->leavingPage(), nullptr) << c.name;
    }
    EXPECT_EQ(OnboardingView::slideOffset(true, false), 24);
    EXPECT_EQ(OnboardingView::slideOffset(true, true), -24);
}

TEST(OnboardingView, reduceMotionOnlyFadesOverAFifteenthOfASecond) {
    View f(Qt::LeftToRight, true);
    f.view->moveBy(+1);
    const int rest = f.view->pageArea().x();
    EXPECT_EQ(f.view->page()->x(), rest);
    // The fade is still running at 0.1 s and complete at 0.16 s. In between, both pages stay at
    // the rest position.
    f.fixture.clock->advance(0.1);
    EXPECT_GT(f.view->transitionProgress(), 0.0);
    EXPECT_LT(f.view->transitionProgress(), 1.0);
    EXPECT_EQ(f.view->leavingPage()->x(), rest);
    f.fixture.clock->advance(0.06);
    EXPECT_EQ(f.view->transitionProgress(), 1.0);
    EXPECT_EQ(f.view->leavingPage(), nullptr);
}

TEST(OnboardingView, lowPowerModeChoosesTheWiderFlute) {
    const View normal;
    EXPECT_EQ(normal.view->backdrop()->flute(), (Tokens::Flute{13, 0.55, 0.22, 0.16}));
    const View saving(Qt::LeftToRight, false, true);
    EXPECT_EQ(saving.view->backdrop()->flute(), (Tokens::Flute{16, 0.45, 0.18, 0.12}));
}

TEST(OnboardingView, draggingTheBackgroundMovesTheWindow) {
    View f;
    f.view->move(QPoint(100, 100));
    QTest::mousePress(f.view.get(), Qt::LeftButton, {}, QPoint(320, 20));
    // The event is built by hand so that it reports the left button as held during the move. The
    // pointer goes from (320, 20) to (360, 50), a shift of (40, 30), which takes the window from
    // (100, 100) to (140, 130).
    QMouseEvent drag(QEvent::MouseMove, QPointF(360, 50), f.view->mapToGlobal(QPointF(360, 50)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(f.view.get(), &drag);
    QTest::mouseRelease(f.view.get(), Qt::LeftButton, {}, QPoint(360, 50));
    EXPECT_EQ(f.view->pos(), QPoint(140, 130));
}

}  // namespace
