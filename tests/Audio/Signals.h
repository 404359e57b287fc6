/*
 * Builds sample vectors that depend on the arguments alone, since even the noise comes from a
 * seeded generator. Voice, tone and noise are first written at a convenient amplitude and then go
 * through scaleTo, with their decibel argument turned into an RMS by rmsForDb. Clicks are set by
 * their peak and are not rescaled. concat joins finished pieces end to end, and each piece keeps
 * the level it was given.
 */
#pragma once

// Synthetic test signals for the voice-activity detector, each scaled to a given RMS.
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace Signals {

// A zero RMS returns early because silence cannot be scaled without dividing by zero; the length
// is raised to at least 1 so that an empty vector takes that same way out.
inline void scaleTo(std::vector<float>& s, double rms) {
    double squares = 0.0;
    for (float v : s) squares += double(v) * v;
    const double current = std::sqrt(squares / std::max<std::size_t>(s.size(), 1));
    if (current <= 0.0) return;
    for (float& v : s) v = static_cast<float>(v * rms / current);
}

// Decibels relative to an amplitude of 1.0: -20 gives an RMS of 0.1, -40 gives 0.01.
inline double rmsForDb(double db) { return std::pow(10.0, db / 20.0); }

// A voice-like sound: a 150 Hz fundamental with harmonics falling off as 1/k.
inline std::vector<float> voice(double rate, std::size_t count, double db, double f0 = 150.0) {
    std::vector<float> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        double v = 0.0;
        // Harmonics stay below both half the rate and 5 kHz: with f0 at 150 Hz and a rate of 48
        // kHz the last is k = 33, at 4950 Hz.
        for (int k = 1; f0 * k < std::min(rate / 2.0, 5000.0); ++k)
            v += std::sin(2.0 * std::numbers::pi * f0 * k * i / rate + 0.7 * k) / k;
        s[i] = static_cast<float>(v);
    }
    scaleTo(s, rmsForDb(db));
    return s;
}

inline std::vector<float> tone(double rate, std::size_t count, double db, double hz = 1000.0) {
    std::vector<float> s(count);
    for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    scaleTo(s, rmsForDb(db));
    return s;
}

// Short sharp clicks (a decaying 2 kHz burst of 1 ms) `perSecond` times a second, silence between.
inline std::vector<float> clicks(double rate, std::size_t count, double perSecond, double peak = 0.5) {
    std::vector<float> s(count, 0.0f);
    // perSecond must not exceed rate, so that spacing is at least 1 and the loop advances. At 48
    // kHz and 4 clicks a second, clicks start at samples 6000, 18000 and so on.
    const auto spacing = static_cast<std::size_t>(rate / perSecond);
    const auto burst = static_cast<std::size_t>(rate / 1000.0);
    for (std::size_t start = spacing / 2; start < count; start += spacing)
        for (std::size_t i = 0; i < burst && start + i < count; ++i)
            s[start + i] = static_cast<float>(peak * std::exp(-5.0 * i / burst) *
                                              std::sin(2.0 * std::numbers::pi * 2000.0 * i / rate));
    return s;
}

inline std::vector<float> noise(std::size_t count, double db, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> s(count);
    for (float& v : s) v = normal(random);
    scaleTo(s, rmsForDb(db));
    return s;
}

inline std::vector<float> silence(std::size_t count) { return std::vector<float>(count, 0.0f); }

inline std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace Signals
