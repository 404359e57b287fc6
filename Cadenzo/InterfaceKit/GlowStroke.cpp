#include "GlowStroke.h"

#include "ImageBlur.h"
#include "Layer.h"

#include <QPainter>

#include <cmath>

QImage GlowStroke::mask(const QPainterPath& path, const QSizeF& size, double scale, double lineWidth, double blur, Kind kind,
                        Qt::PenCapStyle cap) {
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    if (pixels.width() <= 0 || pixels.height() <= 0) return {};
    QImage stroke(pixels, QImage::Format_ARGB32_Premultiplied);
    stroke.fill(Qt::transparent);
    {
        QPainter painter(&stroke);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, pixels.height());
        painter.scale(scale, -scale);
        painter.setPen(QPen(Qt::black, lineWidth, Qt::SolidLine, cap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    QImage image = stroke;
    // A shadow blur of b points spreads about like a Gaussian of deviation b / 2.
    ImageBlur::gaussian(image, blur * scale / 2);
    if (kind == Kind::strokeOverHalo) {
        QPainter painter(&image);
        painter.drawImage(0, 0, stroke);
    }
    image.setDevicePixelRatio(scale);
    return image;
}

void GlowStroke::paintThrough(QPainter& painter, const QRectF& target, const QImage& mask, const QBrush& brush, double opacity,
                              QImage& scratch, QRect pixels, const std::function<void(QPainter&)>& after) {
    if (mask.isNull() || target.isEmpty() || opacity <= 0) return;
    const QRect whole(QPoint(0, 0), mask.size());
    pixels = pixels.isEmpty() ? whole : pixels & whole;
    if (pixels.isEmpty()) return;
    if (scratch.width() < pixels.width() || scratch.height() < pixels.height())
        scratch = QImage(pixels.size().expandedTo(scratch.size()), QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(1);
    const QRect part(QPoint(0, 0), pixels.size());
    {
        QPainter colour(&scratch);
        colour.setCompositionMode(QPainter::CompositionMode_Source);
        colour.setClipRect(part);
        colour.translate(-pixels.topLeft());
        colour.fillRect(pixels, brush);
        colour.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // Explicit rectangles: the mask's pixel ratio must not rescale it.
        colour.drawImage(QRectF(pixels), mask, QRectF(pixels));
        if (after) after(colour);
    }
    // The part's place in the target: the mask's rows run from the top of the target down.
    const double kx = target.width() / mask.width();
    const double ky = target.height() / mask.height();
    const QRectF placed(target.x() + pixels.x() * kx, target.y() + (mask.height() - pixels.bottom() - 1) * ky,
                        pixels.width() * kx, pixels.height() * ky);
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    if (part.size() == scratch.size()) {
        Layer::drawUpright(painter, placed, scratch);
    } else {
        // Only the part of a larger scratch that was painted.
        painter.translate(placed.x(), placed.y() + placed.height());
        painter.scale(1, -1);
        painter.drawImage(QRectF(0, 0, placed.width(), placed.height()), scratch, QRectF(part));
    }
    painter.restore();
}
