/*
 * Turns a path into a blurred alpha mask, then lays a brush through that mask onto a painter. The
 * stroking and blurring happen in mask, and paintThrough reuses the result together with a scratch
 * image the caller keeps. Paths and targets have y pointing up while image rows run down, so each
 * function flips once.
 */
#include "GlowStroke.h"

#include "ImageBlur.h"

#include <QPainter>

#include <cmath>

QImage GlowStroke::mask(const QPainterPath& path, const QSizeF& size, double scale, double lineWidth, double blur, Kind kind,
                        Qt::PenCapStyle cap, QRect part, double maxBlurPixels) {
    const QRect whole(0, 0, int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    if (whole.isEmpty()) return {};
    part = part.isEmpty() ? whole : part & whole;
    if (part.isEmpty()) return {};
    // A shadow blur of b points spreads about like a Gaussian of deviation b / 2.
    const double sigma = blur * scale / 2;
    // With blur 20, scale 2 and a limit of 8, sigma is 20 and reduce becomes 3, so the halo is
    // blurred at a third of the size with deviation 20 / 3.
    const int reduce = maxBlurPixels > 0 && sigma > maxBlurPixels ? int(std::ceil(sigma / maxBlurPixels)) : 1;
    // The stroke within three deviations of the part reaches into it.
    const int margin = int(std::ceil(3 * sigma)) + 2 * reduce;
    const QRect region = part.adjusted(-margin, -margin, margin, margin) & whole;
    const auto strokeInto = [&](QImage& image, double factor) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(factor, factor);
        // Painter transforms reach the path last call first: points are scaled and flipped, moved
        // down by the full height, then shifted to the region's corner.
        painter.translate(-region.topLeft());
        painter.translate(0, whole.height());
        painter.scale(scale, -scale);
        painter.setPen(QPen(Qt::black, lineWidth, Qt::SolidLine, cap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    // Rounded up so the region stays covered: 100 pixels at reduce 3 give 34, scaled back to 102,
    // and the image cuts off the last two.
    const QSize small((region.width() + reduce - 1) / reduce, (region.height() + reduce - 1) / reduce);
    QImage halo(small, QImage::Format_ARGB32_Premultiplied);
    halo.fill(Qt::transparent);
    strokeInto(halo, 1.0 / reduce);
    ImageBlur::gaussian(halo, sigma / reduce);
    if (reduce > 1) halo = halo.scaled(small * reduce, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage image(region.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, halo);
    }
    if (kind == Kind::strokeOverHalo) strokeInto(image, 1.0);
    if (part != region) image = image.copy(part.translated(-region.topLeft()));
    image.setDevicePixelRatio(scale);
    return image;
}

void GlowStroke::paintThrough(QPainter& painter, const QRectF& target, const QImage& mask, const QBrush& brush, double opacity,
                              QImage& scratch, const std::function<void(QPainter&)>& after) {
    if (mask.isNull() || target.isEmpty() || opacity <= 0) return;
    // The scratch only grows, so it may be larger than the mask and hold older pixels; Source mode
    // overwrites them within part, the only area read later.
    if (scratch.width() < mask.width() || scratch.height() < mask.height())
        scratch = QImage(mask.size().expandedTo(scratch.size()), QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(1);
    const QRect part(QPoint(0, 0), mask.size());
    {
        QPainter colour(&scratch);
        colour.setCompositionMode(QPainter::CompositionMode_Source);
        colour.setClipRect(part);
        colour.fillRect(part, brush);
        // Scales the brush's colour by the mask's alpha, leaving nothing where the mask is clear.
        colour.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // Explicit rectangles: the mask's pixel ratio must not rescale it.
        colour.drawImage(QRectF(part), mask, QRectF(part));
        if (after) after(colour);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The mask's rows run from the top of the target down.
    painter.translate(target.x(), target.y() + target.height());
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, target.width(), target.height()), scratch, QRectF(part));
    painter.restore();
}
