/*
 * Checks how stored settings and a list of fake screens turn into a screen choice, body widths, a
 * panel frame and a window geometry. Most tests fill the fixture's screen list and the settings
 * store, then call free functions that read both at that moment, so a later change to either shows
 * in the next call. Resizing also writes back to the store, which is why the tests look at the
 * keys as well as the returned values. Frames are y-up until the last test turns one into y-down
 * window coordinates.
 */
#include "Prompter/PrompterPlacement.h"

#include "FakeScreenInfo.h"
#include "TestSupport.h"

#include <QSettings>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

class PrompterPlacement : public ::testing::Test {
protected:
    // The settings store outlives a single test, so it is emptied first; otherwise a width or
    // screen stored by one test would change the defaults seen by the next.
    void SetUp() override { TestSupport::clearSettings(); }
    // The temporary QSettings opens the application's default store, the same one the tested
    // functions read.
    void set(const char* key, const QVariant& value) { QSettings().setValue(QString::fromLatin1(key), value); }

    FakeScreenInfo screens;
};

TEST_F(PrompterPlacement, settingsAreReplacedOrClampedAtReading) {
    struct Case { const char* key; QVariant stored; double fontSize; double lines; int countdown; };
    // Unusable font sizes and line counts fall back to the default, while the countdown is
    // clamped: 9 lines gives 2 and not 8, but a countdown of 15 gives 10 and -2 gives 0. The
    // limits 1 and 8 themselves are kept, as is the fraction 2.5.
    const Case cases[] = {
        {nullptr, {}, 18, 2, 3},
        {"prompter.fontSize", 0.0, 18, 2, 3},
        {"prompter.fontSize", -4.0, 18, 2, 3},
        {"prompter.fontSize", 24.5, 24.5, 2, 3},
        {"prompter.visibleLines", 0.0, 18, 2, 3},
        {"prompter.visibleLines", 9.0, 18, 2, 3},
        {"prompter.visibleLines", 1.0, 18, 1, 3},
        {"prompter.visibleLines", 8.0, 18, 8, 3},
        {"prompter.visibleLines", 2.5, 18, 2.5, 3},
        {"prompter.countdown", 15, 18, 2, 10},
        {"prompter.countdown", -2, 18, 2, 0},
        {"prompter.countdown", 0, 18, 2, 0},
    };
    for (const Case& c : cases) {
        TestSupport::clearSettings();
        // A null key stores nothing, so the first row checks the plain defaults.
        if (c.key) set(c.key, c.stored);
        EXPECT_EQ(prompterSettings(), (PrompterSettings{c.fontSize, c.lines, c.countdown})) << (c.key ? c.key : "none");
    }
}

TEST_F(PrompterPlacement, screenChoiceFallsThroughToHousingThenMain) {
    screens.list = {FakeScreenInfo::plain(11, 0, 1920, 1080), FakeScreenInfo::plain(22, 1920, 1280, 800)};
    EXPECT_EQ(prompterScreen(screens)->number, 11);  // automatic: the main screen
    set("prompter.screen", 22);
    EXPECT_EQ(prompterScreen(screens)->number, 22);
    set("prompter.screen", 99);  // no longer connected
    EXPECT_EQ(prompterScreen(screens)->number, 11);
    // The stored number 99 still matches no screen, so the choice falls through to the housing
    // even though this screen is last in the list.
    screens.list.append(FakeScreenInfo::notched(33, 1512, 982, 200, 32));
    EXPECT_EQ(prompterScreen(screens)->number, 33);  // the screen with a housing wins over main
    screens.list.clear();
    EXPECT_FALSE(prompterScreen(screens));
}

TEST_F(PrompterPlacement, bodyWidthsWithAndWithoutHousing) {
    // No screen at all: 290 minimum, the stored width unchanged above it.
    EXPECT_EQ(minimumBodyWidth(screens), 290);
    EXPECT_EQ(defaultBodyWidth(screens), 290);
    set("prompter.notchBodyWidth", 500.0);
    EXPECT_EQ(defaultBodyWidth(screens), 500);

    TestSupport::clearSettings();
    screens.list = {FakeScreenInfo::plain(1, 0, 1920, 1080)};
    EXPECT_EQ(minimumBodyWidth(screens), 290);
    EXPECT_EQ(defaultBodyWidth(screens), 440);
    set("prompter.notchBodyWidth", 100.0);  // below the minimum
    EXPECT_EQ(defaultBodyWidth(screens), 290);

    TestSupport::clearSettings();
    screens.list = {FakeScreenInfo::notched(1, 1512, 982, 200, 32)};
    // The two housings fit a minimum of the housing width plus 90 and a default of 2.2 times it:
    // 200 gives 290 and 440, 180 gives 270 and 396.
    EXPECT_EQ(minimumBodyWidth(screens), 290);
    EXPECT_DOUBLE_EQ(defaultBodyWidth(screens), 440);
    screens.list = {FakeScreenInfo::notched(1, 1512, 982, 180, 32)};
    EXPECT_EQ(minimumBodyWidth(screens), 270);
    EXPECT_DOUBLE_EQ(defaultBodyWidth(screens), 396);
}

TEST_F(PrompterPlacement, panelHangsFromTheTopCentre) {
    // With no screen there is nothing to hang from, so the result is empty; callers must test it
    // before reading the frame.
    EXPECT_FALSE(placePanel(screens, std::nullopt, 2, 18, 1.35));

    screens.list = {FakeScreenInfo::plain(1, 0, 1920, 1080, 27)};
    const auto plain = placePanel(screens, std::nullopt, 2, 18, 1.35);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->topInset, 0);
    EXPECT_EQ(plain->cutoutWidth, 0);
    // 440 body + 68, centred on 960; two 25 pt lines + 24 = 74 high, its top at the screen's top.
    EXPECT_EQ(plain->frame, QRectF(706, 1080 - 74, 508, 74));

    screens.list = {FakeScreenInfo::notched(1, 1512, 982, 200, 32)};
    const auto notched = placePanel(screens, 300.0, 3, 18, 1.35);
    ASSERT_TRUE(notched);
    EXPECT_EQ(notched->topInset, 32);
    EXPECT_EQ(notched->cutoutWidth, 200);
    // 300 body + 68 = 368 wide, so the left edge is 184 left of the centre at 756. The height adds
    // the 32 pt band to three 25 pt lines and 24.
    EXPECT_EQ(notched->frame, QRectF(756 - 184, 982 - (32 + 75 + 24), 368, 32 + 75 + 24));

    // Wider than the screen: exactly as wide as the screen; odd widths round halves away from 0.
    screens.list = {FakeScreenInfo::plain(1, 0, 400, 300)};
    // 600 + 68 = 668 would overflow the 400 pt screen, so the frame takes its full width from x =
    // 0; the height stays 74, hence y = 300 - 74 = 226.
    EXPECT_EQ(placePanel(screens, 600.0, 2, 18, 1.35)->frame, QRectF(0, 226, 400, 74));
    screens.list = {FakeScreenInfo::plain(1, 0, 1000, 300)};
    // 300.5 + 68 = 368.5 becomes 369, and the left edge, a little under 316 when centred on 500,
    // becomes 316.
    EXPECT_EQ(placePanel(screens, 300.5, 2, 18, 1.35)->frame, QRectF(316, 226, 369, 74));
}

// A drag stores nothing until it ends; then only what the dragged edge changes: a side the
// width, the bottom the lines.
TEST_F(PrompterPlacement, resizeClampsAndStoresWhatTheDragChangedOnCommit) {
    screens.list = {FakeScreenInfo::plain(1, 0, 1920, 1080)};
    using D = NotchDimension;
    struct Case { double width; double lines; bool commit; D dragged; double body; double shown; };
    // While dragging, 2.5 lines is reported as it is so the panel can follow the pointer; on
    // commit it rounds to 3, and 0.4 ends at the lower limit 1. The width is held at 290 in both
    // phases.
    const Case cases[] = {
        {400, 2.5, false, D::lines, 400, 2.5},
        {400, 2.5, true, D::lines, 400, 3},
        {400, 0.4, true, D::lines, 400, 1},
        {100, 2, false, D::width, 290, 2},
        {100, 2, true, D::width, 290, 2},
    };
    for (const Case& c : cases) {
        TestSupport::clearSettings();
        const NotchResize r = resizeNotch(screens, c.width, c.lines, c.commit, c.dragged);
        EXPECT_EQ(r.bodyWidth, c.body);
        EXPECT_EQ(r.visibleLines, c.shown);
        const QSettings settings;
        EXPECT_EQ(settings.contains(QStringLiteral("prompter.notchBodyWidth")), c.commit && c.dragged == D::width);
        EXPECT_EQ(settings.contains(QStringLiteral("prompter.visibleLines")), c.commit && c.dragged == D::lines);
        // What is stored is the corrected value, so a drag to 100 leaves 290 in the settings.
        if (c.commit && c.dragged == D::width) EXPECT_EQ(settings.value(QStringLiteral("prompter.notchBodyWidth")).toDouble(), c.body);
        if (c.commit && c.dragged == D::lines) EXPECT_EQ(settings.value(QStringLiteral("prompter.visibleLines")).toDouble(), c.shown);
    }
}

TEST_F(PrompterPlacement, charactersPerLineNeverBelowTwelve) {
    EXPECT_EQ(charactersPerLine(FontRegistry::Family::heebo, 10, 18, 400), 12);
    EXPECT_EQ(charactersPerLine(FontRegistry::Family::heebo, 400, 400, 400), 12);
    const int normal = charactersPerLine(FontRegistry::Family::heebo, 440, 18, 400);
    // The bounds are loose because the exact count depends on the font's metrics.
    EXPECT_GT(normal, 30);
    EXPECT_LT(normal, 80);
    EXPECT_GT(charactersPerLine(FontRegistry::Family::heebo, 880, 18, 400), normal);
}

TEST(ScreenCoordinates, windowGeometryMirrorsAtThePrimaryHeight) {
    const QRectF yUp(706, 1006, 508, 74);
    // The y-down top is 1080 - 1006 - 74 = 0. The same subtraction undoes itself, so the way back
    // gives the first frame again.
    EXPECT_EQ(windowGeometry(yUp, 1080), QRect(706, 0, 508, 74));
    EXPECT_EQ(yUpFrame(QRectF(windowGeometry(yUp, 1080)), 1080), yUp);
}

}  // namespace
