/*
 * Times a voice activity detector on synthetic sound, one block per iteration; the signal and the
 * single detector are made before the timed loop, so their cost is not counted.
 */
#include "Audio/VoiceActivityDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Two seconds of a voice-like sound over room noise, fed in the 1,024-frame blocks of the
// microphone tap at 48 kHz.
std::vector<float> speechLike(double rate, std::size_t count) {
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    std::vector<float> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = i / rate;
        const double f0 = 140.0 + 20.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
        // Loudness swings between 0.1 and 1.0 four times a second.
        const double syllable = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * 4.0 * t);
        double v = 0.0;
        for (int k = 1; k <= 20; ++k) v += std::sin(2.0 * std::numbers::pi * f0 * k * t) / k;
        s[i] = static_cast<float>(0.05 * syllable * v) + noise(random);
    }
    return s;
}

void detectorPerBlock48k(benchmark::State& state) {
    constexpr double kRate = 48000.0;
    constexpr std::size_t kBlock = 1024;
    const auto signal = speechLike(kRate, 96 * kBlock);
    VoiceActivityDetector detector(kRate, VoiceActivityDetector::Settings{});
    std::size_t offset = 0;
    for (auto _ : state) {
        const VoiceFrame& frame = detector.process(std::span<const float>(signal.data() + offset, kBlock));
        benchmark::DoNotOptimize(frame);
        // The signal is a whole number of blocks (96 * 1024 = 98304 samples), so the offset
        // returns to exactly 0 after the last one and no block runs past the end.
        offset = (offset + kBlock) % signal.size();
    }
    // Counts samples, so the reported rate compares directly with the 48000 a second of live
    // sound.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(detectorPerBlock48k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
