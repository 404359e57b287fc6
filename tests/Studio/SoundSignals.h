#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

// Test sounds made in the test: tones at a level, silences and clicks, joined as needed.
namespace SoundSignals {

// `seconds` of a sine of `frequency` at linear `amplitude`, starting at `phase` radians.
inline std::vector<float> sine(double seconds, double frequency, double amplitude, double rate = 48000.0,
                               double phase = 0.0) {
    std::vector<float> samples(std::size_t(std::llround(seconds * rate)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate + phase));
    return samples;
}

// The amplitude at which a 997 Hz sine measures `lufs` (a full-scale one measures -3.01).
inline double sineAmplitudeFor(double lufs) { return std::pow(10.0, (lufs + 3.01) / 20.0); }

inline std::vector<float> silence(double seconds, double rate = 48000.0) {
    return std::vector<float>(std::size_t(std::llround(seconds * rate)), 0.0f);
}

// Noise from a fixed seed, evenly spread in ±amplitude.
inline std::vector<float> noise(double seconds, double amplitude, std::uint32_t seed = 1, double rate = 48000.0) {
    std::vector<float> samples(std::size_t(std::llround(seconds * rate)));
    std::uint32_t state = seed;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = float(amplitude * (double(state >> 8) / double(1u << 24) * 2.0 - 1.0));
    }
    return samples;
}

inline std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> result;
    for (const auto& part : parts) result.insert(result.end(), part.begin(), part.end());
    return result;
}

// `a` with `b` added sample by sample over the shorter length.
inline std::vector<float> mixed(std::vector<float> a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i];
    return a;
}

}  // namespace SoundSignals
