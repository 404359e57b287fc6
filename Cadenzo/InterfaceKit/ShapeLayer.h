#pragma once

#include "Layer.h"

#include <QPen>

// A layer that fills and/or strokes a path given in its own coordinates (y up).
//
// The fill is kept as the device's pixels while the path, the colour, the place on the device
// and the painter's settings stay the same: laid over what lies below, those pixels are the ones
// filling the path again gives, at a fraction of the cost.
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

private:
    void fill(QPainter& painter);

    // What the kept fill was made from, and the fill with its place on the device.
    struct Kept {
        QPainterPath path;
        QColor colour;
        QTransform toDevice;
        int hints = 0;
        QImage pixels;
        QPoint at;
    };
    std::optional<Kept> m_kept;
};
