#pragma once

#include "PrompterShape.h"

#include <vector>

// The notch shape: a dark band level with the camera housing that widens into a tongue with
// tapered sides and rounded lower corners. It keeps a 14 pt margin from the left, right and
// bottom edges of its bounds (where the contour's halos spread) and touches the top edge.
class NotchShapeGeometry final : public PrompterShape {
public:
    struct Metrics {
        double fillet = 0;        // rounding where the top edge turns into a side, along each edge
        double taper = 0;         // inward run of each side from the top to the bottom edge
        double bottomRadius = 0;  // radius of the lower corners, before clamping
        bool continuous = false;  // curvature-continuous corners instead of circular ones
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };

    // One piece of the outline, from where the previous one ended. A quad uses `control1` only.
    struct Segment {
        enum Kind { line, quad, cubic };
        Kind kind = line;
        QPointF control1;
        QPointF control2;
        QPointF end;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    static constexpr double kMargin = 14;

    NotchShapeGeometry() = default;
    NotchShapeGeometry(const QRectF& bounds, double bandHeight, const Metrics& metrics)
        : m_bounds(bounds), m_bandHeight(bandHeight), m_metrics(metrics) {}

    // The open shape of a view: its bounds and top inset.
    static NotchShapeGeometry open(const QRectF& viewBounds, double topInset);
    // The shape at rest inside the camera housing: `cutoutWidth` + 28 wide, top inset + 14 high,
    // centred on the open shape's inner width and hanging from the view's top edge.
    static NotchShapeGeometry cutout(const QRectF& viewBounds, double topInset, double cutoutWidth);

    double bandHeight() const { return m_bandHeight; }
    const Metrics& metrics() const { return m_metrics; }

    // The shape between `from` (progress 0) and this one (progress 1): the width follows
    // `width`, the height `height`, the corner radius the mean of both. Progress above 1
    // extrapolates beyond this shape. Anchored to this shape's top edge and horizontal centre.
    NotchShapeGeometry interpolated(const NotchShapeGeometry& from, double width, double height) const;

    // The left end of the outline on the top edge.
    QPointF outlineStart() const;
    // The outline from outlineStart() to the right end of the top edge: always the same seven
    // segments (a shape without fillet or taper keeps its zero-length ones), so outlines of two
    // geometries correspond piece by piece.
    std::vector<Segment> outline() const;
    // Adds the outline to `path`, whose current point is outlineStart().
    void appendOutline(QPainterPath& path) const;

    QRectF bounds() const override { return m_bounds; }
    QPainterPath fillPath() const override;
    QPainterPath contourPath() const override;
    QRectF surfaceRect() const override;
    double iconLeading() const override;
    double iconTrailing() const override;
    double iconCenterY() const override;
    QRectF textFrame(double height, double inset) const override;
    QString signature() const override;

    friend bool operator==(const NotchShapeGeometry& a, const NotchShapeGeometry& b) {
        return a.m_bounds == b.m_bounds && a.m_bandHeight == b.m_bandHeight && a.m_metrics == b.m_metrics;
    }

private:
    struct Landmarks;
    Landmarks landmarks() const;

    QRectF m_bounds;
    double m_bandHeight = 0;
    Metrics m_metrics;
};
