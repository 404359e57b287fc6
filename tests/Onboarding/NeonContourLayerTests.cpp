/*
 * Checks the glowing outline layer at three levels: the outline path and strand colours as plain
 * data, the animations as recorded entries, and the painted result as pixels. A layout with a
 * width above zero starts the animations, and present(t) then sets the animated values for time t,
 * so a test lays out first, presents next and reads last. Later layouts change the geometry but
 * must leave the running animations alone. Reduce motion cuts the set down to one short fade.
 */
#include "Onboarding/NeonContourLayer.h"

#include "FakeClock.h"
#include "FakeMotionPreferences.h"

#include <QPainter>
#include <QPolygonF>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using Target = NeonContourLayer::Target;

// A layer on its own clock, without a window or a parent layer. Inset 4 and radius 16 are the
// values the opening view's test expects too.
struct Contour {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(0.0);
    std::shared_ptr<FakeMotionPreferences> motion = std::make_shared<FakeMotionPreferences>();
    std::shared_ptr<NeonContourLayer> layer;

    explicit Contour(bool reduce = false) {
        motion->reduce = reduce;
        layer = std::make_shared<NeonContourLayer>(clock, motion);
        layer->anchorPoint = QPointF(0, 0);
        layer->inset = 4;
        layer->outlineRadius = 16;
    }
    // Runs the layout directly after setting the frame, so counters and animations can be read at
    // once.
    void layOut(double width, double height) {
        layer->setFrame(QRectF(0, 0, width, height));
        layer->layoutSublayers();
    }
    // The layer painted at `now` into an image of its size (one pixel per point).
    QImage render(double now) {
        // present() comes before painting, because it sets the opacity, wipe and turn that the
        // picture has to show.
        layer->present(now);
        const QSizeF size = layer->frame().size();
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The layer's y axis points up and the image's points down. The flip sends layer height y
        // to image row height − y; without it the picture would be upside down.
        painter.translate(0, size.height());
        painter.scale(1, -1);
        layer->render(painter);
        return image;
    }
};

// Shoelace formula over the flattened path: each edge adds a cross product, and the sum is twice
// the signed area. The modulo joins the last point to the first; if the polygon is already closed,
// that edge has no length and adds 0. The absolute value makes the drawing direction irrelevant.
double area(const QPainterPath& path) {
    double twice = 0;
    for (const QPolygonF& polygon : path.toFillPolygons()) {
        for (int i = 0; i < polygon.size(); ++i) {
            const QPointF a = polygon[i];
            const QPointF b = polygon[(i + 1) % polygon.size()];
            twice += a.x() * b.y() - b.x() * a.y();
        }
    }
    return std::abs(twice) / 2;
}

TEST(NeonContourLayer, outlineRadiusIsClampedToHalfTheSmallerSide) {
    struct Case {
        const char* name;
        QRectF rect;
        double radius;
        double used;
    };
    // `used` is the smaller of the radius and half the shorter side: for 200 by 20 with radius 62
    // it is min(62, 10) = 10.
    const Case cases[] = {
        {"room for the radius", QRectF(4, 4, 300, 200), 16, 16},
        {"narrow: a capsule", QRectF(0, 0, 200, 20), 62, 10},
        {"tall and thin: a capsule", QRectF(10, 10, 12, 90), 62, 6},
        {"no radius: a rectangle", QRectF(0, 0, 50, 40), 0, 0},
    };
    for (const Case& c : cases) {
        const QPainterPath path = NeonContourLayer::outlinePath(c.rect, c.radius);
        EXPECT_NEAR(path.boundingRect().left(), c.rect.left(), 1e-6) << c.name;
        EXPECT_NEAR(path.boundingRect().width(), c.rect.width(), 1e-6) << c.name;
        EXPECT_NEAR(path.boundingRect().height(), c.rect.height(), 1e-6) << c.name;
        // A rounded rectangle of radius r has four corners of (4 − π) r² cut away.
        const double expected = c.rect.width() * c.rect.height() - (4 - std::numbers::pi) * c.used * c.used;
        EXPECT_NEAR(area(path), expected, 0.01 * expected) << c.name;
        // It starts at the middle of the minimum-y edge.
        EXPECT_EQ(path.elementAt(0).x, c.rect.center().x()) << c.name;
        EXPECT_EQ(path.elementAt(0).y, c.rect.top()) << c.name;
    }
}

TEST(NeonContourLayer, strandsAreCyanVioletPinkAndTheCoreIsWhitenedByFortyFivePercent) {
    Contour f;
    const auto& strands = f.layer->strands();
    // The list reads the same in both directions and ends on the colour it starts with, so the two
    // ends of the gradient match.
    const Tokens::Color order[] = {Tokens::neonCyan, Tokens::neonViolet, Tokens::neonPink, Tokens::neonViolet, Tokens::neonCyan};
    for (size_t s = 0; s < strands.size(); ++s) {
        ASSERT_EQ(strands[s].stops.size(), 5) << s;
        // Strand 2 is the core. Each channel there is 45 % paper and 55 % stop colour: a stop
        // channel of 0.2 against a paper channel of 1.0 would give 0.45 + 0.11 = 0.56.
        const double share = s == 2 ? 0.45 : 0.0;
        for (int k = 0; k < 5; ++k) {
            const QColor colour = strands[s].stops[k].second;
            const Tokens::Color& stop = order[k];
            EXPECT_DOUBLE_EQ(strands[s].stops[k].first, k / 4.0);
            // QColor keeps 16 bits a channel, so rounding is about 1.5e-5 and stays under this
            // tolerance.
            EXPECT_NEAR(colour.redF(), share * Tokens::paper.red + (1 - share) * stop.red, 1e-4) << s << "/" << k;
            EXPECT_NEAR(colour.greenF(), share * Tokens::paper.green + (1 - share) * stop.green, 1e-4) << s << "/" << k;
            EXPECT_NEAR(colour.blueF(), share * Tokens::paper.blue + (1 - share) * stop.blue, 1e-4) << s << "/" << k;
            EXPECT_EQ(colour.alphaF(), 1.0);
        }
    }
}

TEST(NeonContourLayer, laysOutOnlyOnASizeChangeAndStartsOnceTheWidthIsAboveZero) {
    Contour f;
    f.layOut(0, 0);  // the size it starts with: nothing at all
    EXPECT_EQ(f.layer->layouts(), 0);
    EXPECT_TRUE(f.layer->path().isEmpty());

    f.layOut(0, 80);  // geometry, but no start
    EXPECT_EQ(f.layer->layouts(), 1);
    EXPECT_FALSE(f.layer->started());
    EXPECT_TRUE(f.layer->animations().empty());

    // Time moves on before the first real width. The fade's begin time of 0.5 then proves that it
    // started with this layout and not with the zero-width one at 0.
    f.clock->advance(0.5);
    f.layOut(300, 200);
    EXPECT_EQ(f.layer->layouts(), 2);
    EXPECT_TRUE(f.layer->started());
    const std::size_t started = f.layer->animations().size();
    EXPECT_EQ(f.layer->animation(Target::contour, QStringLiteral("fade"))->beginTime, 0.5);

    f.layOut(300, 200);  // unchanged: not even a new path
    EXPECT_EQ(f.layer->layouts(), 2);

    // By now the 0.8 s fade and the 1.1 s sweep are over. Had the resize restarted them, the
    // opacity would be below 1 and the reveal position below 0 again.
    f.clock->advance(3);
    f.layOut(500, 260);  // new geometry; the fade and the sweep do not run again
    EXPECT_EQ(f.layer->layouts(), 3);
    EXPECT_EQ(f.layer->animations().size(), started);
    EXPECT_EQ(f.layer->strands()[0].maskPixels, QSize(500, 260));
    f.layer->present(f.clock->now());
    EXPECT_EQ(f.layer->opacity, 1.0);
    EXPECT_EQ(f.layer->revealPosition(), 0.0);
}

TEST(NeonContourLayer, fadesSweepsTurnsAndBreathes) {
    Contour f;
    f.layOut(400, 200);
    const auto* fade = f.layer->animation(Target::contour, QStringLiteral("fade"));
    const auto* sweep = f.layer->animation(Target::reveal, QStringLiteral("sweep"));
    ASSERT_TRUE(fade && sweep);
    EXPECT_EQ(fade->timing.durationSeconds, 0.8);
    EXPECT_EQ(sweep->timing.durationSeconds, 1.1);
    // The sweep begins 1.5 widths to the left: −1.5 * 400 = −600. It ends at 0.
    EXPECT_EQ(sweep->from, -600.0);
    for (int s = 0; s < 3; ++s) {
        const auto* turn = f.layer->animation(Target::gradient, QStringLiteral("turn"), s);
        ASSERT_TRUE(turn) << s;
        EXPECT_TRUE(turn->repeats);
        EXPECT_EQ(turn->timing.durationSeconds, 2.0);
    }
    // The core has no breathing animation at all, which is why its opacity can be compared exactly
    // below.
    EXPECT_EQ(f.layer->animation(Target::container, QStringLiteral("breathe"), 2), nullptr);

    f.layer->present(0);
    EXPECT_EQ(f.layer->opacity, 0.0);
    EXPECT_EQ(f.layer->revealPosition(), -600.0);

    // Over several turns: the outer glow breathes between 0.585 and 0.9, the middle one
    // between 0.65 and 1, the core stays; the turn goes round every 2 s.
    struct Range {
        double low = 1e9, high = -1e9;
    };
    Range ranges[3];
    // Steps of 0.01 s are fine enough to come within 0.001 of the extremes. The outer low is the
    // product of its resting opacity and the breathing low: 0.9 * 0.65 = 0.585.
    for (double t = 0; t < 6; t += 0.01) {
        f.layer->present(t);
        for (int s = 0; s < 3; ++s) {
            ranges[s].low = std::min(ranges[s].low, f.layer->containerOpacity(s));
            ranges[s].high = std::max(ranges[s].high, f.layer->containerOpacity(s));
        }
    }
    EXPECT_NEAR(ranges[0].low, 0.585, 1e-3);
    EXPECT_NEAR(ranges[0].high, 0.9, 1e-3);
    EXPECT_NEAR(ranges[1].low, 0.65, 1e-3);
    EXPECT_NEAR(ranges[1].high, 1.0, 1e-3);
    EXPECT_EQ(ranges[2].low, 1.0);
    EXPECT_EQ(ranges[2].high, 1.0);
    // 2.5 s is one and a quarter turns of 2 s. Whole turns drop out, which leaves 0.25 * 2π = π/2.
    f.layer->present(2.5);
    EXPECT_NEAR(f.layer->turn(), std::numbers::pi / 2, 1e-9);
    EXPECT_EQ(f.layer->opacity, 1.0);
    EXPECT_EQ(f.layer->revealPosition(), 0.0);
    // The repeating turn never ends, so the layer still counts as animating long after the fade
    // and sweep.
    EXPECT_TRUE(f.layer->isAnimating(100));
}

TEST(NeonContourLayer, underReduceMotionOnlyAShortFadeRuns) {
    Contour f(true);
    f.layOut(400, 200);
    ASSERT_EQ(f.layer->animations().size(), 1u);
    EXPECT_EQ(f.layer->animations()[0].key, QStringLiteral("fade"));
    EXPECT_EQ(f.layer->animations()[0].timing.durationSeconds, 0.3);
    EXPECT_TRUE(f.layer->isAnimating(0.29));
    EXPECT_FALSE(f.layer->isAnimating(0.31));
    f.layer->present(1);
    EXPECT_EQ(f.layer->opacity, 1.0);
    EXPECT_EQ(f.layer->turn(), 0.0);
    // Without breathing the outer glow stays at 0.9, the top of its range.
    EXPECT_EQ(f.layer->containerOpacity(0), 0.9);
}

TEST(NeonContourLayer, glowsAlongEveryEdgeAndTheWipeUncoversItFromTheLeft) {
    Contour f;
    f.layOut(240, 140);
    // Mid-edges and a corner lie on the outline; the middle holds nothing.
    const QPoint onOutline[] = {{120, 4}, {120, 135}, {4, 70}, {235, 70}, {9, 9}};
    // At 5 s the fade and the wipe have ended, so the whole outline shows.
    const QImage rested = f.render(5);
    for (const QPoint& p : onOutline) EXPECT_GT(qAlpha(rested.pixel(p)), 60) << p.x() << "," << p.y();
    EXPECT_EQ(qAlpha(rested.pixel(120, 70)), 0);

    // Halfway through the wipe the left edge already glows and the right edge not yet.
    double t = 0;
    // Walks in steps of 1 ms to the first moment past half of the sweep, from −360 to −180 for
    // this width. Searching by position keeps the test independent of the sweep's timing curve,
    // and the 1.1 s limit ends the loop in any case.
    while (t < 1.1) {
        f.layer->present(t);
        if (f.layer->revealPosition() > -0.75 * 240) break;
        t += 0.001;
    }
    const QImage wiping = f.render(t);
    EXPECT_GT(qAlpha(wiping.pixel(4, 70)), 0);
    EXPECT_EQ(qAlpha(wiping.pixel(235, 70)), 0);
}

}  // namespace
