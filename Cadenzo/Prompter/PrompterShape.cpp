/*
 * Formats numbers and rectangles as text with 17 significant digits, enough to tell unequal
 * doubles apart.
 */
#include "PrompterShape.h"

namespace ShapeMath {

QString text(double value) { return QString::number(value, 'g', 17); }

QString text(const QRectF& r) {
    return text(r.x()) + QLatin1Char(',') + text(r.y()) + QLatin1Char(',') + text(r.width()) + QLatin1Char(',') + text(r.height());
}

}  // namespace ShapeMath
