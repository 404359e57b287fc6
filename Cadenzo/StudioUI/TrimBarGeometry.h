#pragma once

#include "Studio/Take.h"

#include <utility>

// Where a take's trim bar draws its points and what a handle drag makes of them. Times are
// seconds from the start of the take's file; x is points from the bar's left edge (the bar
// always runs left to right). The bar's scale is the take's length, never below 0.1 s.
namespace TrimBarGeometry {

inline constexpr double kHeight = 14;           // points
inline constexpr double kHandleWidth = 8;
inline constexpr double kMinimumKeptWidth = 4;  // the kept range is never drawn narrower
inline constexpr double kDragStart = 10;        // a handle moves after this much movement
inline constexpr double kMinimumGapSeconds = 0.3;
inline constexpr double kShortestScaleSeconds = 0.1;

// T: the take's length on the bar.
double scaleSeconds(double duration);
// The x of time `seconds` on a bar `width` points wide with scale `scale`.
double x(double seconds, double width, double scale);
// The width drawn for the kept range.
double keptWidth(double trimIn, double trimOut, double width, double scale);
// The in point for a drag of the in handle to `x`: never before 0, always 0.3 s before the out point.
double dragIn(double x, double width, double scale, double trimOut);
// The out point for a drag of the out handle to `x`: never past T, always 0.3 s after the in point.
double dragOut(double x, double width, double scale, double trimIn);
// The points a take shows: its in point, and its out point or its end.
std::pair<double, double> points(const Take& take);

}  // namespace TrimBarGeometry
