/*
 * Shows a layer tree in a widget, either through a paint event or directly through a frame
 * presenter. Both ways, and renderImage() too, go through renderTo(), which flips the painter once
 * and renders the root layer. present() chooses the way anew for each frame and falls back to
 * update() when the presenter gives no image. The root layer's frame follows the widget's size in
 * resizeEvent().
 */
#include "LayerView.h"

#include "Platform/FramePresenter.h"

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
    // With a height of 100, layer y = 100 lands at widget y = 0, and layer y = 0 at 100.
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
    // Set only after painting; a painter opened on an image with this ratio would scale a second
    // time.
    image.setDevicePixelRatio(scale);
    return image;
}

void LayerView::setFramePresenter(std::shared_ptr<FramePresenter> presenter) { m_presenter = std::move(presenter); }

bool LayerView::fillsWindowAlone() const {
    const QWidget* top = window();
    if (top != this) {
        if (parentWidget() != top || geometry() != top->rect()) return false;
        for (const QObject* child : top->children())
            if (child != this && child->isWidgetType() && static_cast<const QWidget*>(child)->isVisible()) return false;
    }
    for (const QObject* child : children())
        if (child->isWidgetType() && static_cast<const QWidget*>(child)->isVisible()) return false;
    return true;
}

void LayerView::present() {
    QWindow* handle = m_presenter && isVisible() ? window()->windowHandle() : nullptr;
    QImage* image = handle && fillsWindowAlone() ? m_presenter->beginFrame(*handle) : nullptr;
    if (!image) {
        update();
        return;
    }
    image->fill(Qt::transparent);
    {
        // The inner scope finishes the painter before endFrame() is called.
        QPainter painter(image);
        renderTo(painter);
    }
    m_presenter->endFrame();
    emit presented();
}

void LayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces the old pixels with transparency; the default mode would leave them as
    // they were.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    renderTo(painter);
}

void LayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_root->setFrame(QRectF(0, 0, width(), height()));
}
