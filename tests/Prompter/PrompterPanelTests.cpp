/*
 * Checks the window side of the two prompter panels: their window flags, where they sit, which
 * part takes input, and the X11 calls behind that. Panel frames are y-up rectangles with the
 * origin at the bottom left, while Qt geometry runs down from the top, so many expected numbers
 * are one converted into the other. The floating panel's tests share a fake screen and cleared
 * settings, because its position is read from and written to QSettings. The X11 tests talk to a
 * real server through their own xcb connection and read the state back from it, and are skipped
 * where no server answers.
 */
#include "Prompter/FloatingPrompterPanel.h"
#include "Prompter/PrompterPanel.h"

#include "FakeScreenInfo.h"
#include "Platform/CaptureExclusion.h"
#include "Platform/X11WindowHints.h"
#include "TestSupport.h"

#include <QSettings>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <QWindow>
#include <memory>

namespace {

TEST(PrompterPanels, neverTakeFocusAndStayAbove) {
    FakeScreenInfo screens;
    PrompterPanel notch;
    FloatingPrompterPanel floating(screens);
    for (QWidget* panel : {static_cast<QWidget*>(&notch), static_cast<QWidget*>(&floating)}) {
        const Qt::WindowFlags flags = panel->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        // Neither panel is click-through as a whole; the notch panel narrows its input with a
        // region instead.
        EXPECT_FALSE(flags.testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    }
    EXPECT_TRUE(notch.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    EXPECT_FALSE(floating.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    EXPECT_EQ(floating.minimumSize(), QSize(320, 120));
    EXPECT_EQ(floating.size(), QSize(560, 190));
}

TEST(PrompterPanels, notchPanelTakesInputOnlyInsideTheOutline) {
    PrompterPanel panel;
    panel.setFrame(QRectF(706, 1006, 508, 74), 1080);
    // The y-up frame's top edge is 1006 + 74 = 1080, the full screen height, so the Qt y is 1080 -
    // 1080 = 0.
    EXPECT_EQ(panel.geometry(), QRect(706, 0, 508, 74));
    // No region at all differs from an empty one: it means that no outline has been set yet.
    EXPECT_FALSE(panel.inputRegion());

    // A y-up outline covering the lower half of the panel: the window's lower half takes input.
    QPainterPath lowerHalf;
    lowerHalf.addRect(QRectF(0, 0, 508, 37));
    // Flipping y inside the 74-high panel turns the outline's 0 to 37 into window rows 37 to 74,
    // so row 60 is inside and row 10 outside.
    panel.setInputOutline(lowerHalf);
    ASSERT_TRUE(panel.inputRegion());
    EXPECT_TRUE(panel.inputRegion()->contains(QPoint(254, 60)));
    EXPECT_FALSE(panel.inputRegion()->contains(QPoint(254, 10)));

    panel.setInputOutline(QPainterPath());  // empty: click-through everywhere
    EXPECT_TRUE(panel.inputRegion()->isEmpty());
}

// Each test starts without a saved frame, on one 1920 x 1080 screen whose visible part ends at
// y-up 1050.
class FloatingFrame : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::clearSettings();
        screens.list = {FakeScreenInfo::plain(1, 0, 1920, 1080, 30)};
    }
    FakeScreenInfo screens;
};

TEST_F(FloatingFrame, placedBelowTheTopOfTheVisibleFrame) {
    FloatingPrompterPanel panel(screens);
    panel.restoreFrame(screens.list.first());
    // Centred: (1920 - 560) / 2 = 680. The panel's top edge sits 12 below 1050 here, but 8 below
    // it after placeAtTop.
    EXPECT_EQ(panel.frame(), QRectF(680, 1050 - 190 - 12, 560, 190));
    panel.placeAtTop(std::nullopt);  // the main screen
    EXPECT_EQ(panel.frame(), QRectF(680, 1050 - 190 - 8, 560, 190));

    const QRect before = panel.geometry();
    // With no screen to place it on, the panel must stay where it is.
    screens.list.clear();
    panel.placeAtTop(std::nullopt);
    panel.restoreFrame(std::nullopt);
    EXPECT_EQ(panel.geometry(), before);
}

TEST_F(FloatingFrame, savedFrameIsClampedToALiveScreen) {
    struct Case { const char* saved; QRectF expected; };
    // Saved text is x, y, width and height, y-up. In the overhanging case the right edge 2300 is
    // pulled back to 1920 (x = 1320) and the top 1200 to 1050 (y = 750). The undersized frame
    // grows to 320 x 120 and keeps its bottom-left corner.
    const Case cases[] = {
        {"100 200 600 300", QRectF(100, 200, 600, 300)},
        {"1700 900 600 300", QRectF(1320, 750, 600, 300)},            // overhangs: moved inside
        {"5000 200 600 300", QRectF(680, 1050 - 190 - 12, 560, 190)},  // screen gone: placed anew
        {"nonsense", QRectF(680, 1050 - 190 - 12, 560, 190)},
        {"100 200 100 50", QRectF(100, 200, 320, 120)},                // below the minimum size
    };
    for (const Case& c : cases) {
        FloatingPrompterPanel panel(screens);
        // Written before restoreFrame, which has to pick it up; each case overwrites the one
        // before.
        QSettings().setValue(QStringLiteral("NSWindow Frame CadenzoFloatingPrompter"), QString::fromLatin1(c.saved));
        panel.restoreFrame(screens.list.first());
        EXPECT_EQ(panel.frame(), c.expected) << c.saved;
    }
}

TEST_F(FloatingFrame, aFrameOffEveryScreenIsNeverSaved) {
    FloatingPrompterPanel panel(screens);
    panel.restoreFrame(screens.list.first());
    // Qt holds back a hidden widget's move events until it is shown, so the panel is shown before
    // it is moved.
    panel.show();
    const QString key = QStringLiteral("NSWindow Frame CadenzoFloatingPrompter");
    // The user's move on the screen is kept; one that leaves the card off the screen is not.
    panel.move(300, 400);
    // move takes Qt's top-left corner; the saved y is the bottom edge, 1080 - (400 + 190) = 490.
    EXPECT_EQ(QSettings().value(key).toString(), QStringLiteral("300 490 560 190"));
    // x = 2355 lies beyond the screen's right edge at 1920, so the earlier value must survive.
    panel.move(2355, 400);
    EXPECT_EQ(QSettings().value(key).toString(), QStringLiteral("300 490 560 190"));
    panel.hide();
}

TEST(CaptureExclusionOnLinux, reportsItIsNotSupported) {
    const auto exclusion = makeSystemCaptureExclusion();
    EXPECT_FALSE(exclusion->isSupported());
    QWindow window;
    EXPECT_FALSE(exclusion->exclude(window));
}

// The X11 side needs a real X server: `make test` runs under xvfb-run.
class X11Hints : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X server (DISPLAY is not set); run under xvfb-run";
        connection = xcb_connect(display, nullptr);
        // xcb_connect returns an object even when it fails, and that too must be released, which
        // TearDown does after a skip.
        if (xcb_connection_has_error(connection)) GTEST_SKIP() << "cannot connect to the X server " << display;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, window);
        // xcb buffers requests, so the flush sends the create and map calls to the server now.
        xcb_flush(connection);
    }
    void TearDown() override {
        if (connection) xcb_disconnect(connection);
    }
    xcb_atom_t atom(const char* name) {
        // The 0 asks the server to create the atom if it doesn't exist. xcb replies are malloc'ed,
        // hence std::free.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
};

TEST_F(X11Hints, statesAboveAndStickyAreSet) {
    ASSERT_TRUE(X11WindowHints::keepAboveOnAllWorkspaces(connection, window));
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 16),
                               nullptr),
        &std::free);
    ASSERT_TRUE(reply);
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four, so 8 bytes give two states.
    const QList<xcb_atom_t> states(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
    EXPECT_TRUE(states.contains(atom("_NET_WM_STATE_ABOVE")));
    EXPECT_TRUE(states.contains(atom("_NET_WM_STATE_STICKY")));
}

TEST_F(X11Hints, inputShapeFollowsTheRegion) {
    ASSERT_TRUE(X11WindowHints::setInputShape(connection, window, QRegion(QRect(10, 20, 30, 40))));
    std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
        xcb_shape_get_rectangles_reply(connection, xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_INPUT),
                                       nullptr),
        &std::free);
    ASSERT_TRUE(reply);
    ASSERT_EQ(xcb_shape_get_rectangles_rectangles_length(reply.get()), 1);
    const xcb_rectangle_t r = *xcb_shape_get_rectangles_rectangles(reply.get());
    EXPECT_EQ(QRect(r.x, r.y, r.width, r.height), QRect(10, 20, 30, 40));

    // An empty region must leave zero input rectangles, so that clicks pass through, rather than
    // bring back the default shape of the whole window.
    ASSERT_TRUE(X11WindowHints::setInputShape(connection, window, QRegion()));
    reply.reset(xcb_shape_get_rectangles_reply(
        connection, xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_INPUT), nullptr));
    ASSERT_TRUE(reply);
    EXPECT_EQ(xcb_shape_get_rectangles_rectangles_length(reply.get()), 0);
}

}  // namespace
