/*
 * Loads symbol drawings from the resources, keeps their renderers for the life of the program, and
 * paints them as a one-colour stencil.
 */
#include "ControlSymbol.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace {

QSvgRenderer* renderer(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto found = cache.find(name);
    if (found == cache.end()) {
        auto made = std::make_shared<QSvgRenderer>(QStringLiteral(":/Icons/control-%1.svg").arg(name));
        // A drawing that fails to load is cached as null, so it is not tried again on each paint.
        found = cache.insert(name, made->isValid() ? made : nullptr);
    }
    return found->get();
}

}  // namespace

double ControlSymbol::width(const QString& name, double height) {
    QSvgRenderer* svg = renderer(name);
    if (!svg) return height;
    const QSizeF size = svg->viewBoxF().size();
    // A 24 by 12 view box at height 16 gives a width of 32; a view box without height would divide
    // by zero.
    return size.height() > 0 ? height * size.width() / size.height() : height;
}

void ControlSymbol::paint(QPainter& painter, const QString& name, const QRectF& rect, double height, const QColor& color) {
    QSvgRenderer* svg = renderer(name);
    if (!svg) return;
    const double w = width(name, height);
    const QRectF target(rect.center().x() - w / 2, rect.center().y() - height / 2, w, height);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels to stay sharp: 32 by 16 at ratio 2 becomes 64 by 32, and at least one
    // pixel each way.
    QImage image((target.size() * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter ink(&image);
        ink.setRenderHint(QPainter::Antialiasing);
        svg->render(&ink, QRectF(QPointF(0, 0), target.size()));
        // SourceIn keeps the drawing's alpha and replaces its colours with the given one.
        ink.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ink.fillRect(QRectF(QPointF(0, 0), target.size()), color);
    }
    painter.drawImage(target.topLeft(), image);
}
