#pragma once

#include "PrompterShape.h"

// The floating card: the bounds inset by 6 pt on every side, with corners of radius 18 (at most
// half the card's height).
class FloatingShapeGeometry final : public PrompterShape {
public:
    FloatingShapeGeometry() = default;
    explicit FloatingShapeGeometry(const QRectF& bounds) : m_bounds(bounds) {}

    // The card itself and its corner radius.
    QRectF card() const;
    double cornerRadius() const;

    QRectF bounds() const override { return m_bounds; }
    QPainterPath fillPath() const override;
    QPainterPath contourPath() const override { return fillPath(); }
    QRectF surfaceRect() const override { return card(); }
    double iconLeading() const override;
    double iconTrailing() const override;
    double iconCenterY() const override;
    // The requested height is not used: the text area is the card's height less 38.
    QRectF textFrame(double height, double inset) const override;
    QString signature() const override;

    friend bool operator==(const FloatingShapeGeometry& a, const FloatingShapeGeometry& b) { return a.m_bounds == b.m_bounds; }

private:
    QRectF m_bounds;
};
