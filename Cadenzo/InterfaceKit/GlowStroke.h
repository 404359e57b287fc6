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
QImage mask(const QPainterPath& path, const QSizeF& size, double scale, double lineWidth, double blur, Kind kind,
            Qt::PenCapStyle cap = Qt::FlatCap);

// Paints `brush` through `mask` at `opacity`, the whole mask filling `target` (points, y up, of
// the painter). The brush is given in the mask's pixels (first row at the top). Only the part
// `pixels` of the mask is painted (all of it when empty); `scratch` is reused between calls.
// `after`, when given, may further shape the coloured pixels before they are laid down: it
// paints into the scratch in the same mask pixels as the brush.
void paintThrough(QPainter& painter, const QRectF& target, const QImage& mask, const QBrush& brush, double opacity,
                  QImage& scratch, QRect pixels = QRect(), const std::function<void(QPainter&)>& after = {});

}  // namespace GlowStroke
