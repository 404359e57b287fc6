/*
 * Converts between seconds and bar points by the ratio of width to scale; scaleSeconds keeps the
 * scale above zero, so the divisions hold.
 */
#include "TrimBarGeometry.h"

#include <algorithm>

namespace TrimBarGeometry {

double scaleSeconds(double duration) { return std::max(duration, kShortestScaleSeconds); }

double x(double seconds, double width, double scale) { return width * seconds / scale; }

double keptWidth(double trimIn, double trimOut, double width, double scale) {
    // On 200 points for 10 s, 0.1 s gives 2 and is drawn as 4.
    return std::max(kMinimumKeptWidth, width * (trimOut - trimIn) / scale);
}

double dragIn(double x, double width, double scale, double trimOut) {
    const double t = width > 0 ? scale * x / width : 0.0;
    return std::min(std::max(t, 0.0), trimOut - kMinimumGapSeconds);
}

double dragOut(double x, double width, double scale, double trimIn) {
    // Without a width to divide by, the out point falls to the bar's end.
    const double t = width > 0 ? scale * x / width : scale;
    return std::max(std::min(t, scale), trimIn + kMinimumGapSeconds);
}

std::pair<double, double> points(const Take& take) { return {take.trimIn, take.trimOut.value_or(take.duration)}; }

}  // namespace TrimBarGeometry
