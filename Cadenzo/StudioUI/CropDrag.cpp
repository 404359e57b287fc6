/*
 * Turns pointer positions into a moved crop framing. A press stores a point, the first move far
 * enough from it stores the framing, and later moves are computed from both until the release
 * clears them.
 */
#include "CropDrag.h"

#include <algorithm>
#include <cmath>

namespace CropFrameGeometry {

bool isActive(Framing::Aspect aspect) { return aspect != Framing::Aspect::landscape; }

QPainterPath dimmedArea(QSizeF size, const QRectF& crop) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(QPointF(0, 0), size));
    path.addRect(crop);
    return path;
}

// A drag of 50 across a width of 200 adds 0.25, so a centre of 0.9 stops at 1.0. An axis without
// extent keeps its coordinate and avoids the division by zero.
Framing dragged(const Framing& start, QPointF translation, QSizeF size) {
    Framing result = start;
    if (size.width() > 0) result.centerX = std::clamp(start.centerX + translation.x() / size.width(), 0.0, 1.0);
    if (size.height() > 0) result.centerY = std::clamp(start.centerY + translation.y() / size.height(), 0.0, 1.0);
    return result;
}

}  // namespace CropFrameGeometry

void CropDrag::press(QPointF at) {
    m_pressedAt = at;
    m_start.reset();
}

std::optional<Framing> CropDrag::move(QPointF at, const Framing& current, QSizeF size) {
    if (!m_pressedAt) return std::nullopt;
    const QPointF translation = at - *m_pressedAt;
    if (!m_start) {
        // Tested only until the drag begins, so moving back near the press point still reports
        // framings.
        if (std::hypot(translation.x(), translation.y()) < CropFrameGeometry::kMinimumDragDistance) return std::nullopt;
        m_start = current;
    }
    return CropFrameGeometry::dragged(*m_start, translation, size);
}

bool CropDrag::release() {
    const bool dragged = m_start.has_value();
    m_pressedAt.reset();
    m_start.reset();
    return dragged;
}
