#include "ShapeLayer.h"

#include <QPainter>

void ShapeLayer::paintSelf(QPainter& painter) {
    Layer::paintSelf(painter);
    if (path.isEmpty()) return;
    painter.save();
    if (fillColor) painter.fillPath(path, *fillColor);
    if (strokeColor && lineWidth > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(*strokeColor, lineWidth, Qt::SolidLine, lineCap, lineJoin));
        painter.drawPath(path);
    }
    painter.restore();
}
