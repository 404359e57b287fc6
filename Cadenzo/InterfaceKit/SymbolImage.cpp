/*
 * Renders a bundled SVG into a transparent image at device resolution, then recolours it through
 * its own alpha, so only the shape in the file matters. Each call loads and renders the file
 * again.
 */
#include "SymbolImage.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace SymbolImage {

QImage make(const QString& name, double pointSize, const QColor& color, double scale) {
    const QString path = QStringLiteral(":/Icons/") + name + QStringLiteral(".svg");
    if (name.isEmpty() || !QFile::exists(path)) return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    const QSizeF natural = renderer.defaultSize();
    if (natural.isEmpty()) return {};
    const double height = pointSize;
    const double width = height * natural.width() / natural.height();
    // Rounded up to whole pixels, and the symbol is stretched to fill them: 18 points at scale
    // 1.25 is 22.5, so 23 pixels.
    QImage image(QSize(int(std::ceil(width * scale)), int(std::ceil(height * scale))), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
    // SourceIn keeps the coverage already painted and takes the colour from the fill, so a
    // translucent colour also thins the alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace SymbolImage
