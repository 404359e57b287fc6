#pragma once

#include <array>
#include <span>
#include <vector>

// Level measurement and shaping of the studio's sound, one channel at a time: loudness after
// ITU-R BS.1770 (K-weighting, gated integration), true peak by oversampling, per-take gains
// that even out levels, and a look-ahead peak limiter. Pure functions without state.
// Samples are 32-bit floats at full scale ±1.0; rates are in hertz.
//
// The float/double split is part of the results: filters keep 64-bit state but hand on 32-bit
// samples, each block's sum of squares is accumulated in 32 bits, and the limiter's envelope
// runs in 32 bits, so measurements of the same samples agree wherever they are taken.
namespace Loudness {

// Integrated loudness in LUFS and true peak in dBTP; minus infinity for "nothing to measure".
struct Measurement {
    double integrated = 0.0;
    double truePeak = 0.0;

    friend bool operator==(const Measurement&, const Measurement&) = default;
};

// b0, b1, b2, a1, a2 of a second-order section with a0 = 1.
using Coefficients = std::array<double, 5>;

// Direct form I from silence, 64-bit state, each output rounded to 32 bits. The samples are
// taken by value: a caller that hands them over (std::move) has them filtered in place.
std::vector<float> biquad(std::vector<float> samples, const Coefficients& coefficients);

// The BS.1770 pre-filter (high shelf) and RLB high-pass designed for `sampleRate`.
Coefficients kWeightingShelf(double sampleRate);
Coefficients kWeightingHighPass(double sampleRate);

// Both K-weighting stages in series.
std::vector<float> kWeighting(std::vector<float> samples, double sampleRate);

// Gated integrated loudness (400 ms blocks every 100 ms, absolute gate -70 LUFS, relative
// gate -10 LU) of the K-weighted samples; minus infinity when no block passes or there is
// less than one block. Needs memory for one block only, whatever the length.
double integrated(std::span<const float> samples, double sampleRate);

// The Hann-windowed sinc that interpolates `factor` times: 12 × factor taps; none for 0.
std::vector<float> oversamplingKernel(int factor);

// The largest of the sample peak and the 4× interpolated peak (below 176.4 kHz), in dBTP;
// minus infinity for no samples.
double truePeak(std::span<const float> samples, double sampleRate);

// The samples with every peak held 0.5 dB below `ceilingDb`: a gain that falls 1.5 ms ahead
// of a peak and recovers over 80 ms. Taken by value, as biquad().
std::vector<float> limit(std::vector<float> samples, double sampleRate, double ceilingDb);

// One linear gain per take that brings it to the takes' mean loudness; 1.0 for a take that
// cannot be measured (silent or shorter than a block), which does not enter the mean.
std::vector<float> matchingGains(const std::vector<std::vector<float>>& takes, double sampleRate);
// The same for takes that lie side by side in one list.
std::vector<float> matchingGains(std::span<const std::span<const float>> takes, double sampleRate);

}  // namespace Loudness
