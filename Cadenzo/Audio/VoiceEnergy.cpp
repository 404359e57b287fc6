/*
 * Eases energy toward the clamped level, and warmth toward that new energy.
 */
#include "VoiceEnergy.h"

#include <algorithm>
#include <cmath>

void VoiceEnergy::update(double level, double dt) {
    const double target = (std::isnan(level) || level < 0.0) ? 0.0 : std::min(level, 1.0);
    const double d = dt > 0.0 ? dt : 0.0;   // a NaN step moves nothing
    // A rise closes about 63% of the gap in 0.18 s, a fall in 0.9 s.
    const double tau = energy < target ? 0.18 : 0.9;
    energy += (target - energy) * (1.0 - std::exp(-d / tau));
    warmth += (energy - warmth) * (1.0 - std::exp(-d / 1.4));
    if (energy < 0.004) {
        energy = 0.0;
        warmth = 0.0;
    }
    swayPhase += dt * energy * 1.1;
    time += dt;
}
