#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// The control bar's symbol images: "Icons/control-<name>.svg" among the resources (names such
// as "play.fill"), drawn in one colour.
namespace ControlSymbol {

// Width of the symbol drawn `height` high, from its drawing's aspect ratio; `height` when the
// symbol is missing.
double width(const QString& name, double height);

// Draws the symbol centred in `rect`, `height` high, in `color`.
void paint(QPainter& painter, const QString& name, const QRectF& rect, double height, const QColor& color);

}  // namespace ControlSymbol
