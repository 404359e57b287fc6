/*
 * Turns a level into lit segments, their colours and a spoken percentage; isLit holds the one
 * threshold that litCount and color share.
 */
#include "LevelMeterSegments.h"

#include "InterfaceKit/Tokens.h"

#include <algorithm>
#include <cmath>

namespace LevelMeterSegments {

// Strictly below: a level of exactly i / 12 leaves segment i dark.
bool isLit(int segment, double level) { return double(segment) / kCount < level; }

int litCount(double level) {
    int lit = 0;
    for (int i = 0; i < kCount; ++i)
        if (isLit(i, level)) ++lit;
    return lit;
}

QColor color(int segment, double level) {
    if (!isLit(segment, level)) return Tokens::paper.color(kUnlitOpacity);
    return (segment >= kCount - 2 ? Tokens::magenta : Tokens::sky).color();
}

QString accessibleValue(double level) {
    // NaN is replaced first because clamp would pass it on and its conversion to int is undefined;
    // 1.3 reads 100%.
    const double percent = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0) * 100.0;
    return QString::number(int(std::trunc(percent))) + QLatin1Char('%');
}

}  // namespace LevelMeterSegments
