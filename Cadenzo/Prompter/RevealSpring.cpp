/*
 * Moves a value towards its target with the closed-form solution of a damped spring, so the result
 * does not depend on how finely time is sliced, apart from the snap at rest.
 */
#include "RevealSpring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

bool RevealSpring::isSettled() const {
    return std::abs(value - target) < kRestDistance && std::abs(velocity) < kRestVelocity;
}

void RevealSpring::step(double h) {
    const auto snapWhenSettled = [this] {
        if (!isSettled()) return false;
        value = target;
        velocity = 0;
        return true;
    };
    if (snapWhenSettled()) return;

    const double x0 = value - target;
    const double v0 = velocity;
    const double omega = 2 * std::numbers::pi / std::max(response, 0.01);
    double x = 0;
    double v = 0;
    // This form has no division by the damped frequency, which would be zero at a ratio of 1.
    if (damping >= 1) {
        const double e = std::exp(-omega * h);
        const double b = v0 + omega * x0;
        x = (x0 + h * b) * e;
        v = e * (b - omega * (x0 + h * b));
    } else {
        const double zeta = std::max(damping, 0.05);
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double e = std::exp(-zeta * omega * h);
        const double a = (v0 + zeta * omega * x0) / omegaD;
        const double c = std::cos(omegaD * h);
        const double s = std::sin(omegaD * h);
        x = e * (x0 * c + a * s);
        v = e * (c * (omegaD * a - zeta * omega * x0) - s * (x0 * omegaD + zeta * omega * a));
    }
    // x is the displacement from the target, so the target is added back; the second snap lets a
    // step that ends near rest finish exactly.
    value = target + x;
    velocity = v;
    snapWhenSettled();
}
