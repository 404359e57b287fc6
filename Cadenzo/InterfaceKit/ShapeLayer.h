#pragma once

#include "Layer.h"

#include <QPen>

// A layer that fills and/or strokes a path given in its own coordinates (y up).
class ShapeLayer : public Layer {
public:
    QPainterPath path;
    std::optional<QColor> fillColor = QColor(Qt::black);
    std::optional<QColor> strokeColor;
    double lineWidth = 1;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;

protected:
    void paintSelf(QPainter& painter) override;
};
