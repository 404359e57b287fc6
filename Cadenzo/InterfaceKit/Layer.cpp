/*
 * Keeps a tree of layers and paints it recursively with QPainter. render() skips what is
 * invisible, refreshes the cached image if it was marked, moves the painter into the layer's
 * coordinates, and paints the layer's own look followed by its sublayers in list order. With a
 * mask, the same painting goes through scratch images first. reach() and paintedArea() walk the
 * tree without painting, so that a path clip which would change nothing can be left out. Parents
 * share ownership of their sublayers, while the pointer back to the parent is plain and must be
 * kept in step with the list.
 */
#include "Layer.h"

#include "PixelRuns.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <typeinfo>

Layer::~Layer() {
    // Others may still hold a child, whose plain pointer to this parent would then dangle.
    for (const auto& child : m_sublayers) child->m_superlayer = nullptr;
}

void Layer::setFrame(const QRectF& frame) {
    if (frame == m_frame) return;
    const bool resized = frame.size() != m_frame.size();
    m_frame = frame;
    if (resized && needsDisplayOnBoundsChange) m_needsDisplay = true;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    if (!layer || layer.get() == this) return;
    // Leaving the old parent first keeps a layer in one list at a time; adding it again to the
    // same parent moves it to the top.
    layer->removeFromSuperlayer();
    layer->m_superlayer = this;
    m_sublayers.push_back(std::move(layer));
}

void Layer::removeFromSuperlayer() {
    Layer* parent = m_superlayer;
    if (!parent) return;
    // Cleared before the erase, which may drop the last reference and destroy this layer; no
    // member is touched afterwards.
    m_superlayer = nullptr;
    auto& list = parent->m_sublayers;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& child) { return child.get() == this; }), list.end());
}

void Layer::removeAllSublayers() {
    for (const auto& child : m_sublayers) child->m_superlayer = nullptr;
    m_sublayers.clear();
}

QTransform Layer::toParent() const {
    const double ax = anchorPoint.x() * m_frame.width();
    const double ay = anchorPoint.y() * m_frame.height();
    QTransform t;
    t.translate(m_frame.x() + ax, m_frame.y() + ay);
    // QTransform products apply from left to right: anchor to the origin, the layer's transform,
    // then out to the anchor's place in the parent. With frame (10, 20, 100, 50), a centred anchor
    // and no transform, (0, 0) goes to (-50, -25) and then to (10, 20).
    return QTransform::fromTranslate(-ax, -ay) * transform * t;
}

void Layer::drawUpright(QPainter& painter, const QRectF& target, const QImage& image) {
    if (image.isNull() || target.isEmpty()) return;
    painter.save();
    // Moves the origin to the target's top edge and turns y down again, so the image's first row
    // lands at the largest y.
    painter.translate(target.x(), target.y() + target.height());
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, target.width(), target.height()), image);
    painter.restore();
}

void Layer::display() {
    const QSizeF size = m_frame.size();
    const QSize pixels(int(std::ceil(size.width() * contentsScale)), int(std::ceil(size.height() * contentsScale)));
    if (pixels.isEmpty()) {
        contents = QImage();
        return;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter has to end before the image is moved into contents, hence the inner scope.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(contentsScale, contentsScale);
        painter.translate(0, size.height());
        painter.scale(1, -1);
        draw(painter);
    }
    contents = std::move(image);
}

void Layer::draw(QPainter& painter) {
    if (drawContents) drawContents(painter, m_frame.size());
}

void Layer::paintShadow(QPainter& painter) const {
    // A blurred halo approximated by concentric rounded rectangles of falling opacity.
    const int rings = std::clamp(int(std::ceil(shadowRadius)), 1, 8);
    QColor color = shadowColor;
    painter.save();
    painter.setPen(Qt::NoPen);
    // The widest ring goes first and the smaller ones add up on top of it, so the halo thickens
    // towards the box. With radius 4 and shadowOpacity 1, the four rings grow by 4, 3, 2 and 1 at
    // alpha 0.1, 0.2, 0.3 and 0.4.
    for (int i = rings; i >= 1; --i) {
        const double grow = shadowRadius * i / rings;
        const double weight = 1.0 - double(i) / (rings + 1);
        color.setAlphaF(float(std::clamp(shadowOpacity * weight * 0.5, 0.0, 1.0)));
        painter.setBrush(color);
        const QRectF r = bounds().adjusted(-grow, -grow, grow, grow);
        painter.drawRoundedRect(r, cornerRadius + grow, cornerRadius + grow);
    }
    painter.restore();
}

void Layer::paintSelf(QPainter& painter) {
    const QRectF box = bounds();
    if (backgroundColor && !box.isEmpty()) {
        if (shadowOpacity > 0 && shadowRadius > 0 && shadowColor.isValid()) paintShadow(painter);
        if (cornerRadius > 0) {
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(*backgroundColor);
            painter.drawRoundedRect(box, cornerRadius, cornerRadius);
            painter.restore();
        } else {
            painter.fillRect(box, *backgroundColor);
        }
    }
    if (!contents.isNull() && !box.isEmpty()) drawUpright(painter, contentsTarget(), contents);
    if (paint) paint(painter, m_frame.size());
}

QRectF Layer::contentsTarget() const {
    const QRectF box = bounds();
    const QSizeF imageSize = QSizeF(contents.size()) / std::max(contents.devicePixelRatio(), 0.0001);
    if (contentsGravity == Gravity::resizeAspect && !imageSize.isEmpty()) {
        const double k = std::min(box.width() / imageSize.width(), box.height() / imageSize.height());
        const QSizeF fit = imageSize * k;
        return QRectF(box.center().x() - fit.width() / 2, box.center().y() - fit.height() / 2, fit.width(), fit.height());
    }
    if (contentsGravity == Gravity::center)
        return QRectF(box.center().x() - imageSize.width() / 2, box.center().y() - imageSize.height() / 2,
                      imageSize.width(), imageSize.height());
    return box;
}

std::optional<QRectF> Layer::paintedArea() const {
    // A subclass may paint anything in paintSelf(), a paint function too.
    if (paint || typeid(*this) != typeid(Layer)) return std::nullopt;
    // A null rectangle means nothing is painted, unlike the empty optional, which means the area
    // is unknown; united() ignores null rectangles.
    QRectF area;
    const QRectF box = bounds();
    if (backgroundColor && !box.isEmpty()) {
        const bool shadow = shadowOpacity > 0 && shadowRadius > 0 && shadowColor.isValid();
        area = shadow ? box.adjusted(-shadowRadius, -shadowRadius, shadowRadius, shadowRadius) : box;
    }
    if (!contents.isNull() && !box.isEmpty()) area = area.united(contentsTarget());
    for (const auto& child : m_sublayers) {
        const std::optional<QRectF> inParent = child->reach();
        if (!inParent) return std::nullopt;
        area = area.united(*inParent);
    }
    return area;
}

std::optional<QRectF> Layer::reach() const {
    if (hidden || opacity <= 0) return QRectF();
    std::optional<QRectF> area;
    // Clipped to its bounds (a mask is laid over them), or to its own path.
    if (masksToBounds || mask) area = bounds();
    else if (maskPath) area = maskPath->boundingRect();
    else area = paintedArea();
    if (!area || area->isNull()) return area;
    return toParent().mapRect(*area);
}

bool Layer::insidePath(const QPainter& painter, const QPainterPath& path) const {
    const std::optional<QRectF> area = paintedArea();
    // Unknown extent counts as not inside, so the caller keeps the clip.
    if (!area) return false;
    if (area->isNull()) return true;
    // On the device: every pixel the layer can touch, one more all round, within the path.
    const QTransform toDevice = painter.worldTransform();
    // An x range of 10.2 to 19.6 aligns to 10 to 20 and then widens to 9 to 21, which leaves room
    // for antialiased edges.
    QRectF pixels = QRectF(toDevice.mapRect(*area).toAlignedRect()).adjusted(-1, -1, 1, 1);
    if (const QPaintDevice* target = painter.device()) {
        // Nothing is painted off the device. A side on its edge keeps off it by a hair, for a
        // path may end on that edge exactly.
        const QRectF all(0, 0, target->width(), target->height());
        pixels &= all;
        if (pixels.isEmpty()) return true;
        constexpr double kHair = 1e-6;
        pixels.adjust(pixels.left() <= all.left() ? kHair : 0, pixels.top() <= all.top() ? kHair : 0,
                      pixels.right() >= all.right() ? -kHair : 0, pixels.bottom() >= all.bottom() ? -kHair : 0);
    }
    return toDevice.map(path).contains(pixels);
}

void Layer::paintContent(QPainter& painter) {
    // These clips are left set on the painter; render() confines them by restoring it, or by using
    // a painter that lives only for the scratch image.
    if (masksToBounds) painter.setClipRect(bounds(), Qt::IntersectClip);
    // A path that holds all the layer paints changes no pixel; clipping to it only costs.
    if (maskPath && !insidePath(painter, *maskPath)) painter.setClipPath(*maskPath, Qt::IntersectClip);
    paintSelf(painter);
    for (const auto& child : m_sublayers) child->render(painter);
}

void Layer::render(QPainter& painter) {
    if (hidden || opacity <= 0) return;
    // Only leaves are tested, since sublayers may paint outside their parent's bounds. Returning
    // from here leaves m_needsDisplay set, so the cached image is still refreshed once the layer
    // comes into view.
    if (m_sublayers.empty()) {
        // A leaf wholly outside what can be painted is neither drawn nor displayed.
        const double reach = std::max(shadowRadius, 0.0) + 1;
        const QTransform device = toParent() * painter.worldTransform();
        QRectF visible = painter.hasClipping() ? painter.worldTransform().mapRect(painter.clipBoundingRect()) : QRectF();
        if (const QPaintDevice* target = painter.device()) {
            const QRectF all(0, 0, target->width(), target->height());
            visible = painter.hasClipping() ? visible & all : all;
        }
        if (!visible.isNull() && !device.mapRect(bounds().adjusted(-reach, -reach, reach, reach)).intersects(visible)) return;
    }
    if (m_needsDisplay) {
        // Cleared before display(), so a request made while drawing survives to the next render.
        m_needsDisplay = false;
        display();
    }

    painter.save();
    painter.setTransform(toParent(), true);

    if (!mask) {
        // The painter carries the opacity down: a sublayer at 0.5 inside a layer at 0.5 paints at
        // 0.25.
        painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
        paintContent(painter);
        painter.restore();
        return;
    }

    // Through a mask: paint into a scratch image covering the layer on the device, keep only
    // what the mask's alpha allows, and lay the result down.
    const QTransform device = painter.worldTransform();
    QRect area = device.mapRect(bounds()).toAlignedRect();
    if (const QPaintDevice* target = painter.device()) area &= QRect(0, 0, target->width(), target->height());
    if (painter.hasClipping()) area &= device.mapRect(painter.clipBoundingRect()).toAlignedRect();
    if (area.isEmpty()) {
        painter.restore();
        return;
    }
    // On a high-density device the scratch images keep its pixel density.
    const double density = painter.device() ? std::max(painter.device()->devicePixelRatioF(), 1.0) : 1.0;
    const QSize scratchSize(int(std::ceil(area.width() * density)), int(std::ceil(area.height() * density)));
    if (m_scratch.size() != scratchSize) m_scratch = QImage(scratchSize, QImage::Format_ARGB32_Premultiplied);
    if (m_maskScratch.size() != scratchSize) m_maskScratch = QImage(scratchSize, QImage::Format_ARGB32_Premultiplied);
    m_scratch.setDevicePixelRatio(density);
    m_maskScratch.setDevicePixelRatio(density);
    m_scratch.fill(Qt::transparent);
    m_maskScratch.fill(Qt::transparent);
    // Shifts device coordinates so the area's corner becomes the scratch origin: with the area at
    // (300, 200), device point (310, 205) is drawn at (10, 5).
    const QTransform local = device * QTransform::fromTranslate(-area.x(), -area.y());
    {
        QPainter content(&m_scratch);
        content.setRenderHints(painter.renderHints());
        content.setTransform(local);
        paintContent(content);
    }
    {
        QPainter maskPainter(&m_maskScratch);
        maskPainter.setRenderHints(painter.renderHints());
        maskPainter.setTransform(local);
        // The mask's frame is in this layer's coordinates, so it renders under the same transform
        // as the content.
        mask->render(maskPainter);
    }
    // Only what the mask's alpha lets through is kept (QPainter's destination-in, row by row).
    for (int y = 0; y < m_scratch.height(); ++y)
        PixelRuns::keep(reinterpret_cast<quint32*>(m_scratch.scanLine(y)),
                        reinterpret_cast<const quint32*>(m_maskScratch.constScanLine(y)), m_scratch.width());
    // The area is in device coordinates, so the layer's transform must be off before drawing.
    painter.resetTransform();
    // The content painter started at full opacity, so this layer's opacity is applied once, to the
    // finished image, and not separately to each sublayer.
    painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
    painter.drawImage(area.topLeft(), m_scratch);
    painter.restore();
}
