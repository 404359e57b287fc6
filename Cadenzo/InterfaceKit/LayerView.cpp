#include "LayerView.h"

#include <QPainter>
#include <QWindow>

LayerView::LayerView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    m_root->anchorPoint = QPointF(0, 0);
}

double LayerView::backingScale() const {
    if (const QWidget* top = window(); top && top->windowHandle()) return top->windowHandle()->devicePixelRatio();
    return 2;
}

void LayerView::renderTo(QPainter& painter) const {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(0, height());
    painter.scale(1, -1);
    m_root->render(painter);
    painter.restore();
}

QImage LayerView::renderImage(double scale) const {
    QImage image(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (image.isNull()) return image;
    QPainter painter(&image);
    painter.scale(scale, scale);
    renderTo(painter);
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

void LayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    renderTo(painter);
}

void LayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_root->setFrame(QRectF(0, 0, width(), height()));
}
