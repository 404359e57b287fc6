#include "Loudness.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace Loudness {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
// Mean squares below this are taken as this, so silence has a finite logarithm.
constexpr double kEnergyFloor = 1e-20;
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = -10.0;
// Oversampling stops at this rate: there the samples already lie close enough together.
constexpr double kTruePeakOversamplingBelow = 176400.0;
constexpr int kTruePeakFactor = 4;
constexpr int kKernelTapsPerFactor = 12;

double blockLoudness(double meanSquare) { return -0.691 + 10.0 * std::log10(std::max(meanSquare, kEnergyFloor)); }

// The sum of squares in 32 bits, over eight running sums so the compiler can use vector
// registers; the sums meet at the end.
float sumOfSquares(const float* samples, std::size_t count) {
    constexpr std::size_t kLanes = 8;
    float lanes[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) lanes[lane] += samples[i + lane] * samples[i + lane];
    }
    float sum = 0.0f;
    for (float lane : lanes) sum += lane;
    for (; i < count; ++i) sum += samples[i] * samples[i];
    return sum;
}

double mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (double value : values) sum += value;
    return sum / double(values.size());
}

// The prewarped corner of the bilinear transform, K = tan(π f / fs).
double prewarp(double cornerHz, double sampleRate) { return std::tan(std::numbers::pi * cornerHz / sampleRate); }

// The largest absolute value of the samples convolved with a 12-tap sub-kernel over the
// positions where the kernel lies wholly inside them, all but the last.
float convolvedPeak(const std::vector<float>& samples, const float* subKernel, std::size_t taps) {
    const std::size_t outputs = samples.size() - taps;
    constexpr std::size_t kChunk = 2048;
    float sums[kChunk];
    float peak = 0.0f;
    for (std::size_t from = 0; from < outputs; from += kChunk) {
        const std::size_t count = std::min(kChunk, outputs - from);
        std::fill_n(sums, count, 0.0f);
        const float* base = samples.data() + from;
        for (std::size_t k = 0; k < taps; ++k) {
            const float tap = subKernel[taps - 1 - k];
            const float* input = base + k;
            for (std::size_t j = 0; j < count; ++j) sums[j] += input[j] * tap;
        }
        for (std::size_t j = 0; j < count; ++j) peak = std::max(peak, std::fabs(sums[j]));
    }
    return peak;
}

}  // namespace

std::vector<float> biquad(const std::vector<float>& samples, const Coefficients& coefficients) {
    const auto [b0, b1, b2, a1, a2] = coefficients;
    std::vector<float> output(samples.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = samples[i];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        output[i] = float(y);
    }
    return output;
}

Coefficients kWeightingShelf(double sampleRate) {
    const double k = prewarp(1681.974450955533, sampleRate);
    const double q = 0.7071752369554196;
    const double vh = 1.5848647011308556;  // +3.999843853973347 dB
    const double vb = 1.2587209302325617;  // vh to the power 0.4996667741545416
    const double a0 = 1.0 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Coefficients kWeightingHighPass(double sampleRate) {
    const double k = prewarp(38.13547087602444, sampleRate);
    const double q = 0.5003270373238773;
    const double a0 = 1.0 + k / q + k * k;
    // The numerator stays unnormalised: the stage has unit gain high up, as BS.1770 gives it.
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

std::vector<float> kWeighting(const std::vector<float>& samples, double sampleRate) {
    return biquad(biquad(samples, kWeightingShelf(sampleRate)), kWeightingHighPass(sampleRate));
}

double integrated(const std::vector<float>& samples, double sampleRate) {
    const std::vector<float> weighted = kWeighting(samples, sampleRate);
    const auto blockLength = std::size_t(std::max(0.0, sampleRate * 0.4));
    const auto hop = std::size_t(std::max(0.0, sampleRate * 0.1));
    if (blockLength == 0 || hop == 0 || weighted.size() < blockLength) return kMinusInfinity;

    std::vector<double> meanSquares;
    meanSquares.reserve((weighted.size() - blockLength) / hop + 1);
    for (std::size_t start = 0; start + blockLength <= weighted.size(); start += hop) {
        const float sum = sumOfSquares(weighted.data() + start, blockLength);
        meanSquares.push_back(double(sum) / double(blockLength));
    }

    std::vector<double> aboveAbsolute;
    for (double meanSquare : meanSquares)
        if (blockLoudness(meanSquare) > kAbsoluteGate) aboveAbsolute.push_back(meanSquare);
    if (aboveAbsolute.empty()) return kMinusInfinity;

    const double relativeGate = blockLoudness(mean(aboveAbsolute)) + kRelativeGate;
    std::vector<double> aboveRelative;
    for (double meanSquare : aboveAbsolute)
        if (blockLoudness(meanSquare) > relativeGate) aboveRelative.push_back(meanSquare);
    if (aboveRelative.empty()) return kMinusInfinity;
    return blockLoudness(mean(aboveRelative));
}

std::vector<float> oversamplingKernel(int factor) {
    if (factor <= 0) return {};
    const int taps = kKernelTapsPerFactor * factor;
    const double last = double(taps - 1);
    std::vector<float> kernel(std::size_t(taps), 0.0f);
    for (int i = 0; i < taps; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / last);
        const double x = (double(i) - last / 2.0) / double(factor);
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        kernel[std::size_t(i)] = float(window * sinc);
    }
    return kernel;
}

double truePeak(const std::vector<float>& samples, double sampleRate) {
    if (samples.empty()) return kMinusInfinity;
    float peak = 0.0f;
    for (float sample : samples) peak = std::max(peak, std::fabs(sample));
    if (sampleRate < kTruePeakOversamplingBelow) {
        const std::vector<float> kernel = oversamplingKernel(kTruePeakFactor);
        constexpr std::size_t kTaps = kKernelTapsPerFactor;
        // Phases 1 to 3 lie between the samples; the samples themselves are in the peak already.
        for (std::size_t phase = 1; phase < std::size_t(kTruePeakFactor); ++phase) {
            float subKernel[kTaps];
            for (std::size_t k = 0; k < kTaps; ++k) subKernel[k] = kernel[phase + k * kTruePeakFactor];
            if (samples.size() > kTaps) peak = std::max(peak, convolvedPeak(samples, subKernel, kTaps));
        }
    }
    return 20.0 * std::log10(std::max(double(peak), 1e-12));
}

std::vector<float> limit(const std::vector<float>& samples, double sampleRate, double ceilingDb) {
    if (samples.empty()) return samples;
    const auto threshold = float(std::pow(10.0, (ceilingDb - 0.5) / 20.0));
    const std::size_t lookAhead = std::max<std::size_t>(1, std::size_t(std::max(0.0, sampleRate * 0.0015)));
    const auto release = float(std::exp(-1.0 / (sampleRate * 0.08)));
    const std::size_t count = samples.size();

    auto neededGain = [&](std::size_t i) {
        const float level = std::fabs(samples[i]);
        return level > threshold ? threshold / level : 1.0f;
    };

    // The smallest needed gain over the coming look-ahead: a queue of positions whose gains
    // rise from front to back, each position entering once and leaving once.
    struct Entry {
        std::size_t position;
        float gain;
    };
    std::vector<Entry> ring(lookAhead + 1);
    std::size_t front = 0, size = 0;
    auto at = [&](std::size_t offset) -> Entry& { return ring[(front + offset) % ring.size()]; };
    std::size_t next = 0;  // the first position not yet in the queue

    std::vector<float> output(count);
    float envelope = 1.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t windowEnd = std::min(i + lookAhead, count);
        for (; next < windowEnd; ++next) {
            const float gain = neededGain(next);
            while (size > 0 && at(size - 1).gain >= gain) --size;
            at(size) = Entry{next, gain};
            ++size;
        }
        while (at(0).position < i) {
            front = (front + 1) % ring.size();
            --size;
        }
        const float gain = std::min(at(0).gain, 1.0f);
        if (gain < envelope) envelope = gain;
        else envelope = std::min(1.0f, gain - (gain - envelope) * release);
        output[i] = samples[i] * envelope;
    }
    return output;
}

std::vector<float> matchingGains(const std::vector<std::vector<float>>& takes, double sampleRate) {
    std::vector<double> loudness;
    loudness.reserve(takes.size());
    double sum = 0.0;
    int measured = 0;
    for (const auto& take : takes) {
        loudness.push_back(integrated(take, sampleRate));
        if (std::isfinite(loudness.back())) {
            sum += loudness.back();
            ++measured;
        }
    }
    std::vector<float> gains(takes.size(), 1.0f);
    if (measured == 0) return gains;
    const double target = sum / double(measured);
    for (std::size_t i = 0; i < takes.size(); ++i)
        if (std::isfinite(loudness[i])) gains[i] = float(std::pow(10.0, (target - loudness[i]) / 20.0));
    return gains;
}

}  // namespace Loudness
