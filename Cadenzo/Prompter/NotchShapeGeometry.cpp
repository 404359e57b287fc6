/*
 * Builds the notch outline from its bounds and four corner metrics. open() and cutout() make the
 * two end shapes, and interpolated() makes those between them, again as plain bounds and metrics,
 * so the rest of the class works alike for resting and moving shapes. landmarks() turns these
 * values into corner points; outline() joins them into segments, from which the fill and contour
 * paths are made. Coordinates have y pointing up: the top edge is maxY, and the margin is taken
 * off the left, right and bottom only.
 */
#include "NotchShapeGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace ShapeMath;

namespace {

constexpr double m = NotchShapeGeometry::kMargin;

double length(const QPointF& v) { return std::hypot(v.x(), v.y()); }
double dot(const QPointF& a, const QPointF& b) { return a.x() * b.x() + a.y() * b.y(); }
// The direction from p to q; edges shorter than 0.001 count as 0.001 long.
QPointF unit(const QPointF& p, const QPointF& q) { return (q - p) / std::max(length(q - p), 0.001); }

}  // namespace

// S and E are the ends of the top edge, A and B the points one fillet further in, where the sides
// start, and C and D the lower corners before rounding.
struct NotchShapeGeometry::Landmarks {
    QPointF S, E, A, B, C, D;
    double radius = 0;  // the effective lower corner radius
};

NotchShapeGeometry::Landmarks NotchShapeGeometry::landmarks() const {
    Landmarks l;
    const double top = maxY(m_bounds);
    const double bottom = minY(m_bounds) + m;
    l.S = {minX(m_bounds) + m, top};
    l.E = {maxX(m_bounds) - m, top};
    l.A = {minX(m_bounds) + m + m_metrics.fillet, top};
    l.B = {maxX(m_bounds) - m - m_metrics.fillet, top};
    l.C = {l.A.x() + m_metrics.taper, bottom};
    l.D = {l.B.x() - m_metrics.taper, bottom};
    const double height = top - bottom;
    const double bottomWidth = l.D.x() - l.C.x();
    // Half the height and half the bottom width limit the radius, so the two corners cannot
    // overlap. A cutout 180 wide and 32 high keeps its 8, as min(16, 90, 8) = 8.
    l.radius = std::min({height / 2, bottomWidth / 2, m_metrics.bottomRadius});
    return l;
}

NotchShapeGeometry NotchShapeGeometry::open(const QRectF& viewBounds, double topInset) {
    return {viewBounds, topInset, Metrics{14, 6, 22, false}};
}

// In a view from x = 0 to 400 with top inset 32, a cutout of 180 gets bounds from x = 96, 208 wide
// and 46 high; without the margins, 180 by 32 remain.
NotchShapeGeometry NotchShapeGeometry::cutout(const QRectF& viewBounds, double topInset, double cutoutWidth) {
    const double centre = (minX(viewBounds) + m + maxX(viewBounds) - m) / 2;
    const QRectF bounds(centre - cutoutWidth / 2 - m, maxY(viewBounds) - topInset - m, cutoutWidth + 2 * m, topInset + m);
    return {bounds, topInset, Metrics{0, 0, 8, false}};
}

NotchShapeGeometry NotchShapeGeometry::interpolated(const NotchShapeGeometry& from, double a, double b) const {
    const NotchShapeGeometry& g0 = from;
    const NotchShapeGeometry& g1 = *this;
    const auto innerWidth = [](const NotchShapeGeometry& g) { return (maxX(g.m_bounds) - m) - (minX(g.m_bounds) + m); };
    const auto innerHeight = [](const NotchShapeGeometry& g) { return maxY(g.m_bounds) - (minY(g.m_bounds) + m); };

    const double fillet = g0.m_metrics.fillet + a * (g1.m_metrics.fillet - g0.m_metrics.fillet);
    const double taper = g0.m_metrics.taper + a * (g1.m_metrics.taper - g0.m_metrics.taper);
    // The radius belongs to both directions, so it follows the mean of the two progresses, while
    // fillet and taper follow the width alone.
    const double radius = g0.m_metrics.bottomRadius + ((a + b) / 2) * (g1.m_metrics.bottomRadius - g0.m_metrics.bottomRadius);

    const double w = innerWidth(g0) + a * (innerWidth(g1) - innerWidth(g0));
    // A spring may undershoot; the height is cut at 0 so the shape never turns inside out.
    const double h = std::max(innerHeight(g0) + b * (innerHeight(g1) - innerHeight(g0)), 0.0);

    // Half the width left beside the corners is shared out, fillet first, then taper. With radius
    // 22, fillet 14 and taper 6, a width of 78 leaves 17: the fillet keeps 14 and the taper gets
    // 3. At 60 only 8 remain, all for the fillet. The bottom edge thus keeps room for both radii
    // while the width allows it.
    const double room = std::max((w - 2 * radius) / 2, 0.0);
    const double fitFillet = std::min(room, fillet);
    const double fitTaper = std::min(std::max(room - fitFillet, 0.0), taper);

    const double cx = ((minX(g1.m_bounds) + m) + (maxX(g1.m_bounds) - m)) / 2;
    const QRectF bounds(cx - w / 2 - m, maxY(g1.m_bounds) - h - m, w + 2 * m, h + m);
    // The band is never higher than the shape itself, so the icons' centre moves up with it as the
    // shape closes.
    return {bounds, std::min(h, g1.m_bandHeight), Metrics{fitFillet, fitTaper, radius, g1.m_metrics.continuous}};
}

QPointF NotchShapeGeometry::outlineStart() const { return {minX(m_bounds) + m, maxY(m_bounds)}; }

std::vector<NotchShapeGeometry::Segment> NotchShapeGeometry::outline() const {
    const Landmarks l = landmarks();
    const double fillet = m_metrics.fillet;
    const double r = l.radius;
    // The point on the right side where its fillet begins, one fillet length below B along the
    // edge.
    const QPointF F = l.B + fillet * unit(l.B, l.D);
    const auto line = [](QPointF end) { return Segment{Segment::line, {}, {}, end}; };
    const auto quad = [](QPointF control, QPointF end) { return Segment{Segment::quad, control, {}, end}; };
    const auto cubic = [](QPointF c1, QPointF c2, QPointF end) { return Segment{Segment::cubic, c1, c2, end}; };

    if (!m_metrics.continuous) {
        const QPointF u1 = unit(l.A, l.C);
        const QPointF u2 = unit(l.C, l.D);
        const QPointF u3 = unit(l.D, l.B);
        // Run t along both edges from the corner, and the cubic handle k of a circular arc.
        const auto corner = [r](const QPointF& in, const QPointF& out) {
            // The angle by which the outline turns at the corner. Rounding can push the dot
            // product just past 1, where acos() would return NaN, hence the clamp.
            const double theta = std::acos(std::clamp(dot(in, out), -1.0, 1.0));
            // Without a turn there is nothing to round; zero lengths keep the segment in place, so
            // the count stays the same.
            if (theta < 0.0001) return std::pair{0.0, 0.0};
            // For a right angle and r = 8 the arc starts 8 before the corner and its handles are
            // about 4.42 long. A tapered side turns by less than 90 degrees and needs a shorter
            // run.
            return std::pair{r * std::tan(theta / 2), (4.0 / 3.0) * r * std::tan(theta / 4)};
        };
        const auto [t1, k1] = corner(u1, u2);
        const QPointF p1 = l.C - t1 * u1;
        const QPointF p2 = l.C + t1 * u2;
        const auto [t2, k2] = corner(u2, u3);
        const QPointF q1 = l.D - t2 * u2;
        const QPointF q2 = l.D + t2 * u3;
        return {quad(l.A, l.A + fillet * u1),
                line(p1), cubic(p1 + k1 * u1, p2 - k1 * u2, p2),
                line(q1), cubic(q1 + k2 * u2, q2 - k2 * u3, q2),
                line(F), quad(l.B, l.E)};
    }

    const QPointF P = l.A + fillet * unit(l.A, l.C);
    // These corners start 1.5 radii from the corner point, with handles reaching three quarters of
    // the way to it: for r = 8, a run of 12 and handles of 9. The fillets use the same share, as
    // cubics where the circular form has quads.
    const double run = 1.5 * r;
    const QPointF p1 = l.C + run * unit(l.C, l.A);
    const QPointF p2 = l.C + run * unit(l.C, l.D);
    const QPointF q1 = l.D + run * unit(l.D, l.C);
    const QPointF q2 = l.D + run * unit(l.D, l.B);
    return {cubic(l.S + 0.75 * (l.A - l.S), P + 0.75 * (l.A - P), P),
            line(p1), cubic(p1 + 0.75 * (l.C - p1), p2 + 0.75 * (l.C - p2), p2),
            line(q1), cubic(q1 + 0.75 * (l.D - q1), q2 + 0.75 * (l.D - q2), q2),
            line(F), cubic(F + 0.75 * (l.B - F), l.E + 0.75 * (l.B - l.E), l.E)};
}

void NotchShapeGeometry::appendOutline(QPainterPath& path) const {
    for (const Segment& segment : outline()) {
        switch (segment.kind) {
        case Segment::line: path.lineTo(segment.end); break;
        case Segment::quad: path.quadTo(segment.control1, segment.end); break;
        case Segment::cubic: path.cubicTo(segment.control1, segment.control2, segment.end); break;
        }
    }
}

QPainterPath NotchShapeGeometry::fillPath() const {
    QPainterPath path(outlineStart());
    appendOutline(path);
    path.closeSubpath();
    return path;
}

// Left open, unlike the fill, so a stroke draws no line along the top edge.
QPainterPath NotchShapeGeometry::contourPath() const {
    QPainterPath path(outlineStart());
    appendOutline(path);
    return path;
}

QRectF NotchShapeGeometry::surfaceRect() const {
    return {minX(m_bounds) + m, minY(m_bounds) + m, m_bounds.width() - 2 * m, m_bounds.height() - m};
}

double NotchShapeGeometry::iconLeading() const { return minX(m_bounds) + m + m_metrics.fillet + 20; }
double NotchShapeGeometry::iconTrailing() const { return maxX(m_bounds) - m - m_metrics.fillet - 20; }
// The middle of the band, or one margin below the top edge when there is no band.
double NotchShapeGeometry::iconCenterY() const {
    return m_bandHeight > 0 ? maxY(m_bounds) - m_bandHeight / 2 : maxY(m_bounds) - m;
}

// Spans the straight-sided width between the lower corners, less the inset, so the text clears the
// taper. Its lower edge lies 24 above the bounds, which is 10 above the dark surface.
QRectF NotchShapeGeometry::textFrame(double height, double inset) const {
    const Landmarks l = landmarks();
    return {l.C.x() + inset, minY(m_bounds) + 24, (l.D.x() - l.C.x()) - 2 * inset, height};
}

// NotchContourLayer::configure() rebuilds its masks only when this text changes, so a new field
// that affects the outline has to be added here.
QString NotchShapeGeometry::signature() const {
    return QStringLiteral("notch ") + text(m_bounds) + QLatin1Char(' ') + text(m_bandHeight) + QLatin1Char(' ') +
           text(m_metrics.fillet) + QLatin1Char(',') + text(m_metrics.taper) + QLatin1Char(',') + text(m_metrics.bottomRadius) +
           QLatin1Char(',') + (m_metrics.continuous ? QLatin1String("continuous") : QLatin1String("circular"));
}
