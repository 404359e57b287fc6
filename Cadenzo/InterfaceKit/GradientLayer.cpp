/*
 * Paints the base layer first, then fills the bounds with a linear gradient whose end points are
 * given as fractions of the box's size.
 */
#include "GradientLayer.h"

#include <QLinearGradient>
#include <QPainter>

void GradientLayer::paintSelf(QPainter& painter) {
    Layer::paintSelf(painter);
    const QRectF box = bounds();
    if (box.isEmpty() || stops.isEmpty()) return;
    QLinearGradient gradient(startPoint.x() * box.width(), startPoint.y() * box.height(),
                             endPoint.x() * box.width(), endPoint.y() * box.height());
    gradient.setStops(stops);
    painter.fillRect(box, gradient);
}
