#include "Framing.h"

#include <algorithm>
#include <cmath>

QList<Framing::Aspect> Framing::allAspects() {
    return {Aspect::landscape, Aspect::vertical, Aspect::square, Aspect::portrait};
}

QString Framing::rawValue(Aspect aspect) {
    switch (aspect) {
    case Aspect::landscape: return QStringLiteral("16:9");
    case Aspect::vertical: return QStringLiteral("9:16");
    case Aspect::square: return QStringLiteral("1:1");
    case Aspect::portrait: return QStringLiteral("4:5");
    }
    return {};
}

std::optional<Framing::Aspect> Framing::aspectFromRawValue(QStringView raw) {
    for (const Aspect aspect : allAspects()) {
        if (raw == rawValue(aspect)) return aspect;
    }
    return std::nullopt;
}

double Framing::ratio(Aspect aspect) {
    switch (aspect) {
    case Aspect::landscape: return 16.0 / 9.0;
    case Aspect::vertical: return 0.5625;
    case Aspect::square: return 1.0;
    case Aspect::portrait: return 0.8;
    }
    return 1.0;
}

QRectF Framing::cropRect(QSizeF source) const {
    const double w = source.width();
    const double h = source.height();
    const double r = ratio(aspect);
    double width = w;
    double height = h;
    if (w / h < r) height = w / r;
    else width = h * r;
    const double x = std::min(w - width, std::max(w * centerX - width * 0.5, 0.0));
    const double y = std::min(h - height, std::max(h * centerY - height * 0.5, 0.0));
    // std::round takes halves away from zero. Rounded on their own, an origin and a size that
    // both end in a half would reach one pixel past the far edge (1312.5 + 607.5 on a 1920-wide
    // picture gives 1313 + 608), so the rounded origin is held back inside the picture.
    const double roundedWidth = std::round(width);
    const double roundedHeight = std::round(height);
    const double roundedX = std::max(0.0, std::min(std::round(x), std::round(w) - roundedWidth));
    const double roundedY = std::max(0.0, std::min(std::round(y), std::round(h) - roundedHeight));
    return QRectF(roundedX, roundedY, roundedWidth, roundedHeight);
}
