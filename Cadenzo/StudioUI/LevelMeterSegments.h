#pragma once

#include <QColor>
#include <QString>

// The microphone level as twelve segments: segment i (0 at the leading edge) is lit when
// i / 12 < level, the last two lit ones in magenta, the others in sky; unlit ones are faint
// paper. A level that is not a number lights nothing and reads 0 %.
namespace LevelMeterSegments {

inline constexpr int kCount = 12;
inline constexpr double kWidth = 4;
inline constexpr double kHeight = 14;
inline constexpr double kSpacing = 2;
inline constexpr double kPadding = 6;
inline constexpr double kUnlitOpacity = 0.18;

bool isLit(int segment, double level);
// How many segments are lit: the integers i in 0...11 with i < 12 × level.
int litCount(double level);
QColor color(int segment, double level);
// The level in whole percent, the fraction dropped, then "%": "50%".
QString accessibleValue(double level);

}  // namespace LevelMeterSegments
