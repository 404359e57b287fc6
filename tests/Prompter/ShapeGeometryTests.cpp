/*
 * Checks the outlines and landmark positions of the notch shape and the floating card, and how a
 * screen's notch and menu bar height are worked out. Expected numbers are worked by hand from
 * small views, so a changed margin, radius or formula shows up as a moved coordinate. The cutout
 * and open notch shapes are first checked alone, then serve as the two ends of the interpolation
 * tests. For the notch shape y grows upward: it hangs from y = 120.
 */
#include "Prompter/FloatingShapeGeometry.h"
#include "Prompter/NotchShapeGeometry.h"
#include "Prompter/ScreenNotchMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Segment = NotchShapeGeometry::Segment;

namespace {

const QRectF kView(0, 0, 400, 120);
constexpr double kTopInset = 32;
constexpr double kCutoutWidth = 180;

void expectNear(const QPointF& actual, const QPointF& expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
}

void expectNear(const QRectF& actual, const QRectF& expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

}  // namespace

TEST(NotchShapeGeometry, cutoutHasRightAngledCircularCorners) {
    const auto cutout = NotchShapeGeometry::cutout(kView, kTopInset, kCutoutWidth);
    // Margins of 14 on both sides and below are part of the bounds: 180 + 28 = 208 wide and 32 +
    // 14 = 46 high, so centred on x = 200 they start at 96, and at y = 120 − 46 = 74.
    expectNear(cutout.bounds(), QRectF(96, 74, 208, 46), "cutout bounds");
    EXPECT_EQ(cutout.bandHeight(), kTopInset);

    // S = A = (110, 120), C = (110, 88), D = (290, 88), B = E = (290, 120); r = min(16, 90, 8).
    const double r = 8;
    // Distance from an arc's end to its control point when one cubic stands in for a quarter
    // circle: about 0.5523 r, here 4.418.
    const double k = 4.0 / 3.0 * r * std::tan(std::numbers::pi / 8);
    expectNear(cutout.outlineStart(), {110, 120}, "S");
    const auto outline = cutout.outline();
    ASSERT_EQ(outline.size(), 7u);
    // Without fillet or taper S falls on A and E on B, so the first and last segments shrink to
    // points. They stay in the list, which keeps the seven segments of the open outline.
    const Segment expected[] = {
        {Segment::quad, {110, 120}, {}, {110, 120}},
        {Segment::line, {}, {}, {110, 88 + r}},
        {Segment::cubic, {110, 88 + r - k}, {110 + r - k, 88}, {110 + r, 88}},
        {Segment::line, {}, {}, {290 - r, 88}},
        {Segment::cubic, {290 - r + k, 88}, {290, 88 + r - k}, {290, 88 + r}},
        {Segment::line, {}, {}, {290, 120}},
        {Segment::quad, {290, 120}, {}, {290, 120}},
    };
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(outline[i].kind, expected[i].kind) << i;
        expectNear(outline[i].end, expected[i].end, "end");
        if (expected[i].kind != Segment::line) expectNear(outline[i].control1, expected[i].control1, "control 1");
        if (expected[i].kind == Segment::cubic) expectNear(outline[i].control2, expected[i].control2, "control 2");
    }
}

TEST(NotchShapeGeometry, openOutlineTapersAndRoundsWithinItsMargins) {
    const auto open = NotchShapeGeometry::open(kView, kTopInset);
    EXPECT_EQ(open.metrics(), (NotchShapeGeometry::Metrics{14, 6, 22, false}));
    const auto outline = open.outline();
    ASSERT_EQ(outline.size(), 7u);

    // S = (14, 120), A = (28, 120), C = (34, 14), D = (366, 14), B = (372, 120), E = (386, 120).
    const QPointF u1 = QPointF(6, -106) / std::hypot(6.0, 106.0);
    expectNear(outline[0].control1, {28, 120}, "fillet control is A");
    expectNear(outline[0].end, QPointF(28, 120) + 14 * u1, "fillet end");
    // theta is the turn from the sloping side to the bottom edge, acos(6 / 106.17), about 86.8°. A
    // circle of radius 22 touches both edges at distance t from C, about 20.79; a square corner
    // would give 22. P1 lies t back along the side, P2 t along the bottom.
    const double theta = std::acos(QPointF::dotProduct(u1, QPointF(1, 0)));
    const double t = 22 * std::tan(theta / 2);
    expectNear(outline[1].end, QPointF(34, 14) - t * u1, "P1");
    expectNear(outline[2].end, QPointF(34 + t, 14), "P2 on the bottom edge");
    expectNear(outline[3].end, QPointF(366 - t, 14), "bottom edge to the right corner");
    expectNear(outline[6].end, {386, 120}, "E");
    expectNear(outline[6].control1, {372, 120}, "B");

    // The outline is symmetric about the centre line x = 200.
    const QPainterPath contour = open.contourPath();
    const QPainterPath fill = open.fillPath();
    EXPECT_EQ(contour.elementAt(0).x, 14);
    EXPECT_EQ(contour.currentPosition(), QPointF(386, 120));
    // Closing a QPainterPath that ends away from its start adds one line element back to the
    // start, hence the one extra.
    EXPECT_EQ(fill.elementCount(), contour.elementCount() + 1) << "the fill path is closed along the top edge";
    const QRectF box = fill.boundingRect();
    expectNear(box, QRectF(14, 14, 372, 106), "the outline keeps 14 pt from the sides and the bottom");

    const auto continuous = NotchShapeGeometry(kView, kTopInset, {14, 6, 22, true}).outline();
    ASSERT_EQ(continuous.size(), 7u);
    EXPECT_EQ(continuous[0].kind, Segment::cubic);
    // The flag turns the fillet's quad into a cubic whose first control lies three quarters of the
    // way from S to A, at x = 24.5. The corner then ends 1.5 × 22 = 33 from C instead of t.
    expectNear(continuous[0].control1, QPointF(14, 120) + 0.75 * QPointF(14, 0), "continuous fillet");
    expectNear(continuous[2].end, QPointF(34 + 33, 14), "continuous corner runs 1.5 r");
}

TEST(NotchShapeGeometry, landmarksAndFrames) {
    const auto open = NotchShapeGeometry::open(kView, kTopInset);
    expectNear(open.surfaceRect(), QRectF(14, 14, 372, 106), "surface");
    EXPECT_EQ(open.iconLeading(), 14 + 14 + 20);
    EXPECT_EQ(open.iconTrailing(), 400 - 14 - 14 - 20);
    EXPECT_EQ(open.iconCenterY(), 120 - 16);
    // The icon centre is normally half the top inset below the edge, 120 − 32 / 2 = 104. An inset
    // of 0 would put it on the edge itself, so a fixed 14 applies.
    EXPECT_EQ(NotchShapeGeometry(kView, 0, open.metrics()).iconCenterY(), 120 - 14);
    // The bottom edge runs from x = 34 to 366, less a padding of 8 at each end. The frame stands
    // 10 above that edge and takes the requested height of 50.
    expectNear(open.textFrame(50, 8), QRectF(34 + 8, 24, 332 - 16, 50), "text frame");
}

TEST(NotchShapeGeometry, interpolationBetweenCutoutAndOpenShape) {
    const auto open = NotchShapeGeometry::open(kView, kTopInset);
    const auto cutout = NotchShapeGeometry::cutout(kView, kTopInset, kCutoutWidth);

    const auto closed = open.interpolated(cutout, 0, 0);
    expectNear(closed.bounds(), cutout.bounds(), "a = b = 0 is the cutout");
    EXPECT_EQ(closed.metrics(), cutout.metrics());

    const auto full = open.interpolated(cutout, 1, 1);
    expectNear(full.bounds(), open.bounds(), "a = b = 1 is the open shape");
    EXPECT_EQ(full.metrics(), open.metrics());
    EXPECT_EQ(full.bandHeight(), kTopInset);

    // Values of a above 1 are not clamped: the width between the margins becomes 180 + 1.1 × 192 =
    // 391.2, while the centre and the top edge must not move.
    const auto over = open.interpolated(cutout, 1.1, 1.0);
    EXPECT_GT(over.bounds().width(), open.bounds().width());
    EXPECT_DOUBLE_EQ(over.bounds().center().x(), 200);
    EXPECT_DOUBLE_EQ(over.bounds().y() + over.bounds().height(), 120) << "anchored to the top edge";

    // Width follows a, height follows b, the radius the mean of both.
    const auto wide = open.interpolated(cutout, 1, 0);
    EXPECT_DOUBLE_EQ(wide.bounds().width(), 400);
    EXPECT_DOUBLE_EQ(wide.bounds().height(), 46);
    EXPECT_DOUBLE_EQ(wide.metrics().bottomRadius, 15);
    EXPECT_EQ(wide.bandHeight(), 32);
    // b = 0.1 gives h = 39.4, yet the band stays at 32, the smaller of h and the top inset. With b
    // = −1, h would be 32 − 74 = −42; taken as 0, it leaves only the bottom margin of 14 as
    // height.
    const auto shallow = open.interpolated(cutout, 0, 0.1);  // h = 32 + 0.1 × 74
    EXPECT_DOUBLE_EQ(shallow.bandHeight(), 32);
    const auto flat = open.interpolated(cutout, 0, -1);       // h below 0 counts as 0
    EXPECT_DOUBLE_EQ(flat.bounds().height(), 14);
    EXPECT_DOUBLE_EQ(flat.bandHeight(), 0);
}

TEST(NotchShapeGeometry, filletThenTaperShrinkToFitANarrowTongue) {
    const auto open = NotchShapeGeometry::open(kView, kTopInset);
    struct Case { double cutoutWidth; double a; double fillet; double taper; };
    // Room is half the width left beside two corner radii. In the second case w = 40 + 0.05 × 332
    // = 56.6 and the radius is 8 + 0.025 × 14 = 8.35, while fillet and taper are 0.05 of 14 and of
    // 6.
    const Case cases[] = {
        {40, 0.0, 0, 0},          // w 40, radius 8: room 12, fillet 0, taper 0
        {40, 0.05, 0.7, 0.3},     // w 56.6, radius 8.35: room 19.95 holds fillet 0.7 and taper 0.3
        {20, 0.0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto cutout = NotchShapeGeometry::cutout(kView, kTopInset, c.cutoutWidth);
        const auto g = open.interpolated(cutout, c.a, 0);
        EXPECT_NEAR(g.metrics().fillet, c.fillet, 1e-9) << c.cutoutWidth << " " << c.a;
        EXPECT_NEAR(g.metrics().taper, c.taper, 1e-9) << c.cutoutWidth << " " << c.a;
    }
    // A tongue narrower than twice the radius plus the fillet: the fillet goes first, then the taper.
    const NotchShapeGeometry narrow(QRectF(0, 0, 28 + 50, 120), kTopInset, {14, 6, 22, false});
    // Blending a shape with itself changes nothing, so only the fitting to the width acts. The
    // fillet takes the room of 3 and leaves none for the taper.
    const auto squeezed = narrow.interpolated(narrow, 1, 1);
    EXPECT_DOUBLE_EQ(squeezed.metrics().fillet, 3);  // room (50 − 44) / 2
    EXPECT_DOUBLE_EQ(squeezed.metrics().taper, 0);
    // Here the room would be (30 − 44) / 2 = −7; the fillet must stop at 0 and not turn negative.
    const NotchShapeGeometry tiny(QRectF(0, 0, 28 + 30, 120), kTopInset, {14, 6, 22, false});
    EXPECT_DOUBLE_EQ(tiny.interpolated(tiny, 1, 1).metrics().fillet, 0);
}

TEST(NotchShapeGeometry, degenerateEdgesStayFinite) {
    // The margins use up the whole 28 × 14 view, so the edges have length 0, and dividing by that
    // length to find a direction would give NaN.
    const NotchShapeGeometry point(QRectF(0, 0, 28, 14), 0, {0, 0, 22, false});
    for (const auto& segment : point.outline()) {
        EXPECT_TRUE(std::isfinite(segment.end.x()) && std::isfinite(segment.end.y()));
        EXPECT_TRUE(std::isfinite(segment.control1.x()) && std::isfinite(segment.control2.y()));
    }
}

TEST(PrompterShape, signaturesChangeWithEveryStoredField) {
    const auto open = NotchShapeGeometry::open(kView, kTopInset);
    EXPECT_EQ(open.signature(), NotchShapeGeometry::open(kView, kTopInset).signature());
    EXPECT_NE(open.signature(), NotchShapeGeometry::open(kView, kTopInset + 0.5).signature());
    EXPECT_NE(open.signature(), NotchShapeGeometry::open(kView.adjusted(0, 0, 1, 0), kTopInset).signature());
    EXPECT_NE(open.signature(), NotchShapeGeometry(kView, kTopInset, {14, 6, 22, true}).signature());
    // Such a small step must still show, so rounding the fields before they enter the signature
    // would break this.
    EXPECT_NE(open.signature(), NotchShapeGeometry(kView, kTopInset, {14, 6.0001, 22, false}).signature());
    EXPECT_EQ(FloatingShapeGeometry(kView).signature(), FloatingShapeGeometry(kView).signature());
    EXPECT_NE(FloatingShapeGeometry(kView).signature(), FloatingShapeGeometry(kView.translated(1, 0)).signature());
    EXPECT_NE(FloatingShapeGeometry(kView).signature(), open.signature());
}

TEST(FloatingShapeGeometry, roundedCardInsetBySix) {
    const FloatingShapeGeometry card(QRectF(0, 0, 300, 100));
    expectNear(card.card(), QRectF(6, 6, 288, 88), "card");
    EXPECT_EQ(card.cornerRadius(), 18);
    // The radius is capped at half the card's height: 40 − 12 = 28 gives 14 instead of 18.
    EXPECT_EQ(FloatingShapeGeometry(QRectF(0, 0, 300, 40)).cornerRadius(), 14);
    expectNear(card.surfaceRect(), card.card(), "surface");
    EXPECT_EQ(card.iconLeading(), 20);
    EXPECT_EQ(card.iconTrailing(), 280);
    EXPECT_EQ(card.iconCenterY(), 80);
    // Padding of 10 inside the card gives 16 for x and y and 288 − 20 = 268 for the width. The
    // frame ends at 66, which is 14 short of the icon centre.
    expectNear(card.textFrame(999, 10), QRectF(16, 16, 268, 50), "the requested height is ignored");
    expectNear(card.fillPath().boundingRect(), card.card(), "fill");
    EXPECT_EQ(card.contourPath(), card.fillPath());
}

TEST(ScreenNotchMetrics, notchAndMenuBar) {
    const QRectF frame(1440, 0, 1512, 982);
    struct Case {
        const char* label;
        ScreenTopEdge screen;
        std::optional<QRectF> notch;
        double menuBar;
    };
    // The notch is the gap between the two top areas: from 1440 + 660 = 2100 to 2292, 192 wide.
    // Relative areas give 660 to 852, the same gap once shifted by the screen's x of 1440. The
    // menu bar is what the visible frame leaves free at the top, 982 − 945 = 37 or 982 − 957 = 25;
    // a visible height of 990 would give −8 and counts as 0.
    const Case cases[] = {
        {"areas in global coordinates",
         {frame, QRectF(1440, 0, 1512, 945), 32, QRectF(1440, 950, 660, 32), QRectF(2292, 950, 660, 32)},
         QRectF(2100, 950, 192, 32), 37},
        {"areas relative to the screen",
         {frame, QRectF(1440, 0, 1512, 945), 32, QRectF(0, 950, 660, 32), QRectF(852, 950, 660, 32)},
         QRectF(2100, 950, 192, 32), 37},
        {"no top inset", {frame, QRectF(1440, 0, 1512, 957), 0, QRectF(0, 950, 660, 32), QRectF(852, 950, 660, 32)}, std::nullopt, 25},
        {"one area missing", {frame, QRectF(1440, 0, 1512, 957), 32, QRectF(0, 950, 660, 32), std::nullopt}, std::nullopt, 25},
        {"menu bar hidden", {frame, QRectF(1440, 0, 1512, 990), 0, std::nullopt, std::nullopt}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto metrics = notchFrame(c.screen);
        EXPECT_EQ(metrics.frame, frame) << c.label;
        EXPECT_EQ(metrics.notch, c.notch) << c.label;
        EXPECT_EQ(metrics.menuBarHeight, c.menuBar) << c.label;
    }
}
