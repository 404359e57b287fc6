#include "Motion.h"

#include <QEasingCurve>

#include <cmath>
#include <numbers>

double Motion::curveProgress(const Tokens::TimingCurve& curve, double elapsed) {
    if (elapsed <= 0) return curve.durationSeconds <= 0 ? 1.0 : 0.0;
    if (curve.durationSeconds <= 0 || elapsed >= curve.durationSeconds) return 1.0;
    const double x = elapsed / curve.durationSeconds;
    // Control points on the diagonal make a straight line, exactly.
    if (curve.control1.x() == curve.control1.y() && curve.control2.x() == curve.control2.y()) return x;
    return curve.easing().valueForProgress(x);
}

double Motion::springProgress(const Tokens::Spring& spring, double elapsed) {
    if (elapsed <= 0) return 0.0;
    const double omega = 2 * std::numbers::pi / std::max(spring.response, 0.01);
    const double zeta = std::max(spring.dampingFraction, 0.01);
    double offset = 0;    // how far from the target, as a fraction of the way
    double envelope = 0;  // the largest the offset can still become
    if (zeta >= 1) {
        // Critical (or over-) damping, taken as critical: no overshoot.
        offset = (1 + omega * elapsed) * std::exp(-omega * elapsed);
        envelope = offset;
    } else {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * elapsed);
        offset = decay * (std::cos(damped * elapsed) + zeta * omega / damped * std::sin(damped * elapsed));
        envelope = decay * (1 + zeta * omega / damped);
    }
    if (envelope < 0.001) return 1.0;
    return 1.0 - offset;
}

double Motion::Tween::progressAt(double now) const {
    const double elapsed = now - begin - delay;
    if (const auto* curve = std::get_if<Tokens::TimingCurve>(&timing)) return curveProgress(*curve, elapsed);
    return springProgress(std::get<Tokens::Spring>(timing), elapsed);
}
