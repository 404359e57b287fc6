#pragma once

#include "InterfaceKit/Tokens.h"

#include <variant>

// The timing of the onboarding's animations, worked out from clock time so that a test can
// step a fake clock and read every value. Main-thread views ask for a value when they paint.
namespace Motion {

// The standard timing functions, over `seconds`.
constexpr Tokens::TimingCurve linear(double seconds) { return {QPointF(0, 0), QPointF(1, 1), seconds}; }
constexpr Tokens::TimingCurve easeOut(double seconds) { return {QPointF(0, 0), QPointF(0.58, 1), seconds}; }
constexpr Tokens::TimingCurve easeInEaseOut(double seconds) { return {QPointF(0.42, 0), QPointF(0.58, 1), seconds}; }
// The design's own curve (0.23, 1.0, 0.32, 1.0) over `seconds`.
constexpr Tokens::TimingCurve designCurve(double seconds) { return {QPointF(0.23, 1.0), QPointF(0.32, 1.0), seconds}; }

// Progress from 0 to 1 of a timing curve `elapsed` seconds after it began: 0 before, 1 from its
// end on (at once for a curve without duration).
double curveProgress(const Tokens::TimingCurve& curve, double elapsed);

// Progress of a spring released from 0 towards 1 `elapsed` seconds ago: the exact motion of a
// damped oscillator whose undamped period is the spring's response; 1 once it has settled
// (within a thousandth of the way).
double springProgress(const Tokens::Spring& spring, double elapsed);

// A value that moves from `from` to `to` with a curve or a spring, starting at clock time
// `begin` plus `delay`.
struct Tween {
    double from = 0;
    double to = 0;
    double begin = 0;
    double delay = 0;
    std::variant<Tokens::TimingCurve, Tokens::Spring> timing = Tokens::TimingCurve{};

    double progressAt(double now) const;
    double valueAt(double now) const { return from + (to - from) * progressAt(now); }
    bool isFinishedAt(double now) const { return progressAt(now) >= 1.0; }
};

}  // namespace Motion
