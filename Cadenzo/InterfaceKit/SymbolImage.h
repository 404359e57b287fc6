#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// The application's small symbols, bundled as SVG files under ":/Icons/<name>.svg" and drawn in
// one colour. Main thread only.
namespace SymbolImage {

// The symbol `name` rendered `pointSize` points high (width by the file's aspect ratio) at
// `scale` device pixels per point, every painted pixel in `color`; a null image when there is
// no such symbol. The image's device pixel ratio is `scale`.
QImage make(const QString& name, double pointSize, const QColor& color, double scale);

}  // namespace SymbolImage
