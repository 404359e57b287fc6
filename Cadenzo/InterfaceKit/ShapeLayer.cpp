#include "ShapeLayer.h"

#include <QPainter>

void ShapeLayer::paintSelf(QPainter& painter) {
    Layer::paintSelf(painter);
    if (path.isEmpty()) return;
    painter.save();
    if (fillColor) fill(painter);
    if (strokeColor && lineWidth > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(*strokeColor, lineWidth, Qt::SolidLine, lineCap, lineJoin));
        painter.drawPath(path);
    }
    painter.restore();
}

void ShapeLayer::fill(QPainter& painter) {
    // A solid fill laid over what lies below, at full opacity: the kept pixels, laid over it,
    // give the same result. Anything else is filled as it comes.
    if (painter.opacity() < 1 || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        m_kept.reset();
        painter.fillPath(path, *fillColor);
        return;
    }
    const QTransform toDevice = painter.deviceTransform();
    const int hints = int(painter.renderHints());
    if (!m_kept || m_kept->toDevice != toDevice || m_kept->colour != *fillColor || m_kept->hints != hints ||
        m_kept->path != path) {
        // Moved by whole pixels only, the path covers each pixel as it does on the device.
        const QRect area = toDevice.map(path).boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
        QImage pixels(area.size(), QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        {
            QPainter filler(&pixels);
            filler.setRenderHints(painter.renderHints());
            filler.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
            filler.fillPath(path, *fillColor);
        }
        m_kept = Kept{path, *fillColor, toDevice, hints, std::move(pixels), area.topLeft()};
    }
    // Drawn one image pixel to one device pixel; the stroke after it is drawn in the layer's
    // coordinates again.
    const double density = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    m_kept->pixels.setDevicePixelRatio(density);
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(m_kept->at) / density, m_kept->pixels);
    painter.restore();
}
