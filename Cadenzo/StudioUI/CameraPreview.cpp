/*
 * Repaints the widget when the capture reports a new picture, scaling the picture to cover the
 * widget and clipping it to the rounded rectangle.
 */
#include "CameraPreview.h"

#include "InterfaceKit/GlassPanel.h"
#include "Studio/StudioCapture.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

CameraPreview::CameraPreview(StudioCapture& capture, QWidget* parent) : QWidget(parent), m_capture(capture) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_capture, &StudioCapture::previewChanged, this, qOverload<>(&QWidget::update));
}

QRectF CameraPreview::fillRect(QSizeF image, const QRectF& bounds) {
    if (image.isEmpty() || bounds.isEmpty()) return bounds;
    // The larger ratio wins, so neither side falls short: 1920x1080 into 400x400 compares 0.208
    // with 0.370 and gives about 711x400 starting at x = -156; the clip in paintEvent cuts the
    // overhang.
    const double scale = std::max(bounds.width() / image.width(), bounds.height() / image.height());
    const QSizeF size = image * scale;
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void CameraPreview::paintEvent(QPaintEvent*) {
    const QImage& image = m_capture.preview();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    painter.setClipPath(GlassPanel::roundedRect(bounds, kCornerRadius));
    const QRectF source(QPointF(0, 0), QSizeF(image.size()) / image.devicePixelRatio());
    painter.drawImage(fillRect(source.size(), bounds), image);
    // Paint events without a picture return earlier and are not counted.
    ++m_painted;
}
