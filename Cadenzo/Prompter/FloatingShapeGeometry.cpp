/*
 * Derives the outline, icon anchors and text area of the floating card from one bounds rectangle;
 * the results are worked out from card() on each call.
 */
#include "FloatingShapeGeometry.h"

#include <algorithm>

using namespace ShapeMath;

namespace {
constexpr double kCardInset = 6;
constexpr double kCornerRadius = 18;
}  // namespace

QRectF FloatingShapeGeometry::card() const {
    return m_bounds.adjusted(kCardInset, kCardInset, -kCardInset, -kCardInset);
}

// Half the height limits low cards: bounds 40 high give a card of 28 and a radius of 14.
double FloatingShapeGeometry::cornerRadius() const { return std::min(card().height() / 2, kCornerRadius); }

QPainterPath FloatingShapeGeometry::fillPath() const {
    QPainterPath path;
    const double radius = cornerRadius();
    path.addRoundedRect(card(), radius, radius);
    return path;
}

double FloatingShapeGeometry::iconLeading() const { return minX(card()) + 14; }
double FloatingShapeGeometry::iconTrailing() const { return maxX(card()) - 14; }
double FloatingShapeGeometry::iconCenterY() const { return maxY(card()) - 14; }

// Of the 38 taken off, 10 lie above the text and 28 below it.
QRectF FloatingShapeGeometry::textFrame(double, double inset) const {
    const QRectF c = card();
    return {minX(c) + inset, minY(c) + 10, c.width() - 2 * inset, c.height() - 38};
}

QString FloatingShapeGeometry::signature() const { return QStringLiteral("floating ") + text(m_bounds); }
