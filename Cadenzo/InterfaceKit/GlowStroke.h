#pragma once

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QSizeF>

#include <functional>

class QPainter;

// The glowing outlines of the application: a path stroked into an alpha mask and softened, so
// that a colour brush painted through the mask shows the stroke with a halo around it. The
// masks are made once per size; painting through one is the per-frame work.
namespace GlowStroke {

enum class Kind {
    halo,            // the blurred stroke alone
    strokeOverHalo,  // the sharp stroke laid over its blurred copy (a stroke casting a glow)
};

// The mask of `path` (y up, in points of a layer of `size`) stroked `lineWidth` wide and blurred
// as a shadow of radius `blur` points spreads, at `scale` device pixels per point: a
// premultiplied ARGB32 image whose first row is the layer's top edge, with that device pixel
// ratio. A null image for an empty size.
//
// `part`, when given, makes only that rectangle of the mask's pixels (the image is then that
// part alone; the stroke beyond it still spreads into it). `maxBlurPixels`, when above 0, lets
// a wider blur be worked out at a lower resolution and scaled up, which for a soft halo looks the
// same and costs far less.
QImage mask(const QPainterPath& path, const QSizeF& size, double scale, double lineWidth, double blur, Kind kind,
            Qt::PenCapStyle cap = Qt::FlatCap, QRect part = QRect(), double maxBlurPixels = 0);

// Paints `brush` through `mask` into `target` (points, y up, of the painter) at `opacity`. The
// brush is given in the mask's pixels (first row at the top); `scratch` is reused between calls.
// `after`, when given, may further shape the coloured pixels before they are laid down: it
// paints into the scratch in the same pixels as the brush.
void paintThrough(QPainter& painter, const QRectF& target, const QImage& mask, const QBrush& brush, double opacity,
                  QImage& scratch, const std::function<void(QPainter&)>& after = {});

}  // namespace GlowStroke
