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

// A sum of squares in 32 bits over eight running sums (so the compiler can use vector
// registers), fed in pieces; the sums meet at the end.
class SquareSum {
public:
    void add(const float* samples, std::size_t count) {
        std::size_t i = 0;
        for (; i + kLanes <= count; i += kLanes) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) m_lanes[lane] += samples[i + lane] * samples[i + lane];
        }
        for (; i < count; ++i) m_rest += samples[i] * samples[i];
    }
    float total() const {
        float sum = 0.0f;
        for (float lane : m_lanes) sum += lane;
        return sum + m_rest;
    }

private:
    static constexpr std::size_t kLanes = 8;
    float m_lanes[kLanes] = {};
    float m_rest = 0.0f;
};

// One second-order section in direct form I with 64-bit state. The terms that do not wait
// for the previous output are added first, which shortens the chain each sample waits on.
class Section {
public:
    explicit Section(const Coefficients& c) : m_b0(c[0]), m_b1(c[1]), m_b2(c[2]), m_a1(c[3]), m_a2(c[4]) {}
    float next(float sample) {
        const double x = sample;
        const double ready = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a2 * m_y2;
        const double y = ready - m_a1 * m_y1;
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        return float(y);
    }

private:
    double m_b0, m_b1, m_b2, m_a1, m_a2;
    double m_x1 = 0.0, m_x2 = 0.0, m_y1 = 0.0, m_y2 = 0.0;
};

double mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (double value : values) sum += value;
    return sum / double(values.size());
}

// The prewarped corner of the bilinear transform, K = tan(π f / fs).
double prewarp(double cornerHz, double sampleRate) { return std::tan(std::numbers::pi * cornerHz / sampleRate); }

// The largest absolute value of the samples convolved with a 12-tap sub-kernel over the
// positions where the kernel lies wholly inside them, all but the last. Outputs are made in
// groups of a fixed size so the compiler can use vector registers; each output still adds
// its twelve products in order.
float convolvedPeak(std::span<const float> samples, const float* subKernel) {
    constexpr std::size_t kTaps = kKernelTapsPerFactor;
    constexpr std::size_t kGroup = 16;
    const std::size_t outputs = samples.size() - kTaps;
    float peaks[kGroup] = {};
    std::size_t n = 0;
    for (; n + kGroup <= outputs; n += kGroup) {
        float sums[kGroup] = {};
        for (std::size_t k = 0; k < kTaps; ++k) {
            const float tap = subKernel[kTaps - 1 - k];
            const float* input = samples.data() + n + k;
            for (std::size_t j = 0; j < kGroup; ++j) sums[j] += input[j] * tap;
        }
        for (std::size_t j = 0; j < kGroup; ++j) {
            const float magnitude = std::fabs(sums[j]);
            peaks[j] = peaks[j] < magnitude ? magnitude : peaks[j];
        }
    }
    float peak = 0.0f;
    for (float value : peaks) peak = std::max(peak, value);
    for (; n < outputs; ++n) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < kTaps; ++k) sum += samples[n + k] * subKernel[kTaps - 1 - k];
        peak = std::max(peak, std::fabs(sum));
    }
    return peak;
}

}  // namespace

std::vector<float> biquad(std::vector<float> samples, const Coefficients& coefficients) {
    Section section(coefficients);
    for (float& sample : samples) sample = section.next(sample);
    return samples;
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

std::vector<float> kWeighting(std::vector<float> samples, double sampleRate) {
    Section shelf(kWeightingShelf(sampleRate));
    Section highPass(kWeightingHighPass(sampleRate));
    for (float& sample : samples) sample = highPass.next(shelf.next(sample));
    return samples;
}

double integrated(std::span<const float> samples, double sampleRate) {
    const auto blockLength = std::size_t(std::max(0.0, sampleRate * 0.4));
    const auto hop = std::size_t(std::max(0.0, sampleRate * 0.1));
    if (blockLength == 0 || hop == 0 || samples.size() < blockLength) return kMinusInfinity;

    // The weighted samples pass through a ring that holds the last block; each block's sum of
    // squares is taken from it, in order, when its last sample has arrived.
    Section shelf(kWeightingShelf(sampleRate));
    Section highPass(kWeightingHighPass(sampleRate));
    std::vector<float> ring(blockLength);
    std::vector<double> meanSquares;
    meanSquares.reserve((samples.size() - blockLength) / hop + 1);
    std::size_t slot = 0;          // where the next weighted sample goes
    std::size_t nextBlockEnd = blockLength;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ring[slot] = highPass.next(shelf.next(samples[i]));
        if (++slot == blockLength) slot = 0;
        if (i + 1 == nextBlockEnd) {
            // The block's first sample is the oldest in the ring, at `slot`.
            SquareSum sum;
            sum.add(ring.data() + slot, blockLength - slot);
            sum.add(ring.data(), slot);
            meanSquares.push_back(double(sum.total()) / double(blockLength));
            nextBlockEnd += hop;
        }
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

double truePeak(std::span<const float> samples, double sampleRate) {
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
            if (samples.size() > kTaps) peak = std::max(peak, convolvedPeak(samples, subKernel));
        }
    }
    return 20.0 * std::log10(std::max(double(peak), 1e-12));
}

std::vector<float> limit(std::vector<float> samples, double sampleRate, double ceilingDb) {
    if (samples.empty()) return samples;
    const auto threshold = float(std::pow(10.0, (ceilingDb - 0.5) / 20.0));
    const std::size_t lookAhead = std::max<std::size_t>(1, std::size_t(std::max(0.0, sampleRate * 0.0015)));
    const auto release = float(std::exp(-1.0 / (sampleRate * 0.08)));
    const std::size_t count = samples.size();

    auto neededGain = [threshold](float sample) {
        const float level = std::fabs(sample);
        return level > threshold ? threshold / level : 1.0f;
    };

    // The smallest needed gain over the coming look-ahead: a queue of positions whose gains
    // rise from front to back, each position entering once and leaving once. The queue never
    // holds more than the look-ahead, so a power-of-two ring that size never overflows.
    struct Entry {
        std::size_t position;
        float gain;
    };
    std::size_t capacity = 1;
    while (capacity < lookAhead + 1) capacity *= 2;
    std::vector<Entry> ring(capacity);
    const std::size_t mask = capacity - 1;
    std::size_t front = 0, back = 0;  // the queue is ring[front & mask] … ring[(back - 1) & mask]
    std::size_t next = 0;             // the first position not yet in the queue

    float envelope = 1.0f;
    for (std::size_t i = 0; i < count; ++i) {
        // Queue up to the end of this sample's window; the samples ahead are not yet changed.
        for (const std::size_t windowEnd = std::min(i + lookAhead, count); next < windowEnd; ++next) {
            const float gain = neededGain(samples[next]);
            while (back != front && ring[(back - 1) & mask].gain >= gain) --back;
            ring[back++ & mask] = Entry{next, gain};
        }
        while (ring[front & mask].position < i) ++front;
        const float gain = std::min(ring[front & mask].gain, 1.0f);
        if (gain < envelope) envelope = gain;
        else envelope = std::min(1.0f, gain - (gain - envelope) * release);
        samples[i] *= envelope;
    }
    return samples;
}

std::vector<float> matchingGains(std::span<const std::span<const float>> takes, double sampleRate) {
    std::vector<double> loudness;
    loudness.reserve(takes.size());
    double sum = 0.0;
    int measured = 0;
    for (const auto take : takes) {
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

std::vector<float> matchingGains(const std::vector<std::vector<float>>& takes, double sampleRate) {
    return matchingGains(std::vector<std::span<const float>>(takes.begin(), takes.end()), sampleRate);
}

}  // namespace Loudness
