#pragma once

#include "Layer.h"

#include <QGradientStops>

// A layer filled with a linear gradient. The start and end points are in units of the layer's
// size, y up: (0.5, 0) is the middle of the bottom edge, (0.5, 1) of the top edge.
class GradientLayer : public Layer {
public:
    QGradientStops stops;
    QPointF startPoint{0.5, 0};
    QPointF endPoint{0.5, 1};

protected:
    void paintSelf(QPainter& painter) override;
};
