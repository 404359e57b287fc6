/*
 * Computes each synthetic frame from the given time and the two public fields alone, so equal
 * inputs give equal frames.
 */
#include "SimulatedLevelSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

VoiceFrame SimulatedLevelSource::currentFrame(double t) const {
    VoiceFrame frame = VoiceFrame::idle();
    if (!isSpeaking) return frame;
    // At t = 6.5 the phase is 2.9, inside the pause: speaking, but not voiced.
    const double phase = std::fmod(t, 3.6);
    if (phase >= 3.2) return frame;
    frame.isSpeaking = true;
    frame.syllableRate = 4.0;
    if (phase >= 2.6) return frame;   // a pause inside speech: level 0, not voiced
    const double envelope = std::sin(std::numbers::pi * phase / 2.6);
    const double w = 2.0 * std::numbers::pi * t;
    const double wobble = 0.4 * std::sin(4.3 * w);
    frame.level = std::clamp((0.6 + wobble * std::sin(1.7 * w)) * envelope * loudness, 0.0, 1.0);
    frame.isVoiced = true;
    return frame;
}
