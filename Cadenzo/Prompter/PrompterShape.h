#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>

// The outline of the prompter and its landmarks, asked by the view, its pointer handling and the
// contour layer. Coordinates are those of a layer that is not flipped: y grows upward, so the
// largest y of a rectangle is its top edge (for a QRectF r: minY = r.y(), maxY = r.y() + r.height()),
// and the view flips once where it paints.
class PrompterShape {
public:
    virtual ~PrompterShape() = default;

    virtual QRectF bounds() const = 0;
    // The filled surface, also the mask of the text content.
    virtual QPainterPath fillPath() const = 0;
    // The line the contour layer strokes.
    virtual QPainterPath contourPath() const = 0;
    // The area that reacts to the pointer.
    virtual QRectF surfaceRect() const = 0;
    // Placement of the small icons of the top row.
    virtual double iconLeading() const = 0;
    virtual double iconTrailing() const = 0;
    virtual double iconCenterY() const = 0;
    // The frame of the clipped text area for a text height and a side inset.
    virtual QRectF textFrame(double height, double inset) const = 0;
    // A key that changes whenever any stored field changes.
    virtual QString signature() const = 0;
};

namespace ShapeMath {
inline double minX(const QRectF& r) { return r.x(); }
inline double maxX(const QRectF& r) { return r.x() + r.width(); }
inline double minY(const QRectF& r) { return r.y(); }
inline double maxY(const QRectF& r) { return r.y() + r.height(); }
// "x,y,width,height" with the shortest exact form of each number.
QString text(const QRectF& r);
QString text(double value);
}  // namespace ShapeMath
