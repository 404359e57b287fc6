#include "GlassPanel.h"

#include "Tokens.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <algorithm>

void GlassPanel::paintBackground(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Glass: the tinted fill, with navy beneath it in dark appearance.
    painter.fillPath(shape, Tokens::paper.color(tintOpacity()));
    if (dark) painter.fillPath(shape, Tokens::navy.color(0.25));

    // Glow: the shape in sky blue, softened by concentric strokes that fade outwards, moved down.
    const QPainterPath glow = shape.translated(0, kGlowOffsetY);
    constexpr int kRings = 7;
    for (int ring = kRings; ring >= 1; --ring) {
        const double width = kGlowRadius * ring / kRings;
        QColor color = Tokens::sky.color(0.38 / (kRings * 1.6));
        QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(glow, pen);
    }
    painter.fillPath(glow, Tokens::sky.color(0.38 * 0.25));
    painter.restore();
}

void GlassPanel::paintBorder(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = shape.boundingRect();
    // Leading is the left edge in a left-to-right layout, the right edge otherwise.
    const bool rtl = painter.layoutDirection() == Qt::RightToLeft;
    QLinearGradient gradient(rtl ? bounds.topRight() : bounds.topLeft(), rtl ? bounds.bottomLeft() : bounds.bottomRight());
    gradient.setColorAt(0, Tokens::paper.color(0.35));
    gradient.setColorAt(0.45, Tokens::paper.color(0));
    gradient.setColorAt(1, Tokens::paper.color(0));
    QPen pen(QBrush(gradient), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Inside the edge: clip to the shape and stroke twice the width.
    painter.setClipPath(shape, Qt::IntersectClip);
    pen.setWidthF(2.0);
    painter.strokePath(shape, pen);
    painter.restore();
}

QPainterPath GlassPanel::capsule(const QRectF& rect) {
    const double radius = std::min(rect.width(), rect.height()) / 2;
    return roundedRect(rect, radius);
}

QPainterPath GlassPanel::roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}
