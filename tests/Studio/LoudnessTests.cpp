#include "SoundSignals.h"

#include "Studio/Loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace SoundSignals;

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// At 48 kHz the design gives the coefficients BS.1770 tabulates.
TEST(Loudness, kWeightingAt48kHzIsTheTabulatedFilter) {
    const Loudness::Coefficients shelf = Loudness::kWeightingShelf(48000.0);
    const Loudness::Coefficients highPass = Loudness::kWeightingHighPass(48000.0);
    const Loudness::Coefficients tabulatedShelf{1.53512485958697, -2.69169618940638, 1.19839281085285,
                                                -1.69065929318241, 0.73248077421585};
    const Loudness::Coefficients tabulatedHighPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(shelf[i], tabulatedShelf[i], 1e-13) << "shelf " << i;
        EXPECT_NEAR(highPass[i], tabulatedHighPass[i], 1e-13) << "high-pass " << i;
    }
}

// The filter's response is that of BS.1770 at any rate: rumble down, presence up, +0.69 dB
// at 1 kHz (which the -0.691 of the loudness formula takes back).
TEST(Loudness, kWeightingRespondsAlikeAtEveryRate) {
    struct Case {
        double frequency;
        double gainDb;
    };
    const Case cases[] = {{20.0, -13.27}, {38.0, -6.0}, {100.0, -1.13}, {997.0, 0.69}, {10000.0, 4.04}};
    for (double rate : {48000.0, 44100.0, 32000.0}) {
        for (const Case& c : cases) {
            const std::vector<float> in = sine(2.0, c.frequency, 0.5, rate);
            const std::vector<float> out = Loudness::kWeighting(in, rate);
            // Past the first second, when the filters have settled.
            double inSum = 0.0, outSum = 0.0;
            for (std::size_t i = std::size_t(rate); i < in.size(); ++i) {
                inSum += double(in[i]) * in[i];
                outSum += double(out[i]) * out[i];
            }
            EXPECT_NEAR(10.0 * std::log10(outSum / inSum), c.gainDb, 0.03) << c.frequency << " Hz at " << rate;
        }
    }
}

// Direct form I: the feedback terms are subtracted, the state starts silent, and it is kept
// in 64 bits even though every output is rounded to 32.
TEST(Loudness, biquadRunsDirectFormOneWithWideState) {
    EXPECT_TRUE(Loudness::biquad({}, {1, 0, 0, 0, 0}).empty());

    // y = 0.5 x + 0.25 x1 + 0.5 y1 on an impulse.
    const std::vector<float> impulse = Loudness::biquad({1.0f, 0.0f, 0.0f, 0.0f}, {0.5, 0.25, 0.0, -0.5, 0.0});
    const std::vector<float> expected{0.5f, 0.5f, 0.25f, 0.125f};
    EXPECT_EQ(impulse, expected);

    // An integrator (y = x + y1) adding steps of 1e-8 to 1.0: a 32-bit state would never move.
    std::vector<float> steps(1001, 1e-8f);
    steps[0] = 1.0f;
    const std::vector<float> sums = Loudness::biquad(steps, {1.0, 0.0, 0.0, -1.0, 0.0});
    EXPECT_FLOAT_EQ(sums.back(), float(1.0 + 1000 * double(1e-8f)));
    EXPECT_GT(sums.back(), 1.0f);
}

struct LoudnessCase {
    const char* name;
    std::vector<float> samples;
    double rate;
    double expected;  // LUFS; minus infinity for none
    double tolerance;
};

// BS.1770 calibration, the rate argument, the two gates and the cases without a result.
TEST(Loudness, integratedLoudnessOfKnownSignals) {
    const std::vector<float> tone = sine(5.0, 997.0, sineAmplitudeFor(-23.0));
    std::vector<float> oneShort = sine(0.4, 997.0, 1.0);
    oneShort.pop_back();
    const double straddled = -23.0 + 10.0 * std::log10((47.0 + 0.75 + 0.5 + 0.25) / 50.0);
    const LoudnessCase cases[] = {
        {"full-scale 997 Hz at 48 kHz", sine(3.0, 997.0, 1.0), 48000.0, -3.01, 0.02},
        {"full-scale 997 Hz at 44.1 kHz", sine(3.0, 997.0, 1.0, 44100.0), 44100.0, -3.01, 0.02},
        {"-23 LUFS tone", tone, 48000.0, -23.0, 0.02},
        // Gated: the tone's 47 whole blocks and the three that straddle its end (holding 3/4,
        // 1/2 and 1/4 of it) count, the 197 after it do not. Ungated, both would be near -30.
        {"silence is gated out absolutely", joined({tone, silence(20.0)}), 48000.0, straddled, 0.01},
        {"a quieter stretch 20 dB down is gated out relatively",
         joined({tone, sine(20.0, 997.0, sineAmplitudeFor(-43.0))}), 48000.0, straddled, 0.01},
        {"exactly one block", sine(0.4, 997.0, 1.0), 48000.0, -3.01, 0.05},
        {"one sample short of a block", oneShort, 48000.0, kMinusInfinity, 0.0},
        {"digital silence", silence(3.0), 48000.0, kMinusInfinity, 0.0},
        {"below the absolute gate", sine(3.0, 997.0, sineAmplitudeFor(-75.0)), 48000.0, kMinusInfinity, 0.0},
        {"no samples", {}, 48000.0, kMinusInfinity, 0.0},
    };
    for (const LoudnessCase& c : cases) {
        const double measured = Loudness::integrated(c.samples, c.rate);
        if (std::isinf(c.expected)) EXPECT_EQ(measured, c.expected) << c.name;
        else EXPECT_NEAR(measured, c.expected, c.tolerance) << c.name;
    }
}

TEST(Loudness, oversamplingKernelIsAWindowedSinc) {
    EXPECT_TRUE(Loudness::oversamplingKernel(0).empty());
    const std::vector<float> kernel = Loudness::oversamplingKernel(4);
    ASSERT_EQ(kernel.size(), 48u);
    EXPECT_EQ(kernel.front(), 0.0f);  // the Hann window closes at both ends
    EXPECT_EQ(kernel.back(), 0.0f);
    for (std::size_t i = 0; i < kernel.size(); ++i) EXPECT_EQ(kernel[i], kernel[47 - i]) << i;
    // Tap 22 lies half a step before the middle (x = -0.375 of a sample).
    const double x = -0.375;
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * 22.0 / 47.0);
    EXPECT_FLOAT_EQ(kernel[22], float(window * std::sin(M_PI * x) / (M_PI * x)));
    EXPECT_EQ(Loudness::oversamplingKernel(1).size(), 12u);
}

struct PeakCase {
    const char* name;
    std::vector<float> samples;
    double rate;
    double expected;  // dBTP
    double tolerance;
};

TEST(Loudness, truePeakFindsPeaksBetweenSamplesBelowTheHighRates) {
    std::vector<float> impulse(1000, 0.0f);
    impulse[500] = 1.0f;
    // A quarter-rate sine sampled 45° off its crests: every sample is at 0.707 (-3.01 dB),
    // while the wave between them reaches 1.0; the interpolated points nearest the crest lie
    // 3/8 of a sample from it, where the wave is at 0.98 (-0.2 dB).
    const auto offCrest = [](double rate) { return sine(0.1, rate / 4.0, 1.0, rate, M_PI / 4.0); };
    const PeakCase cases[] = {
        {"single impulse of 1.0", impulse, 48000.0, 0.0, 0.0},
        {"1 kHz sine at 0 dBFS", sine(1.0, 1000.0, 1.0), 48000.0, 0.0, 0.05},
        {"quarter-rate sine off its crests at 48 kHz", offCrest(48000.0), 48000.0, -0.2, 0.05},
        {"the same just below the top rate", offCrest(176399.0), 176399.0, -0.2, 0.05},
        {"the same at 176.4 kHz: sample peak only", offCrest(176400.0), 176400.0, -3.0103, 0.001},
        {"the same at 192 kHz: sample peak only", offCrest(192000.0), 192000.0, -3.0103, 0.001},
        {"twelve samples: too few to interpolate", std::vector<float>(12, 0.5f), 48000.0, -6.0206, 0.001},
        {"silence bottoms out", silence(0.1), 48000.0, -240.0, 0.0},
    };
    for (const PeakCase& c : cases) EXPECT_NEAR(Loudness::truePeak(c.samples, c.rate), c.expected, c.tolerance) << c.name;
    EXPECT_EQ(Loudness::truePeak({}, 48000.0), kMinusInfinity);
}

// The gain the limiter applied at each sample of a steady signal.
std::vector<double> appliedGain(const std::vector<float>& in, const std::vector<float>& out) {
    std::vector<double> gain(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) gain[i] = double(out[i]) / double(in[i]);
    return gain;
}

// A single peak of 1.0 in a steady 0.1 with the ceiling at -1 dB: the gain falls in one step
// L - 1 samples ahead of the peak to hold it 0.5 dB below the ceiling, then recovers.
TEST(Loudness, limiterStepsDownAheadOfAPeakAndReleases) {
    struct Case {
        double rate;
        std::size_t ahead;  // samples before the peak where the gain drops: 1.5 ms less one
    };
    const Case cases[] = {{48000.0, 71}, {44100.0, 65}, {16000.0, 23}, {500.0, 0}};
    const auto threshold = float(std::pow(10.0, -1.5 / 20.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<float> in(std::size_t(c.rate), 0.1f);  // one second
        const std::size_t peak = in.size() / 4;
        in[peak] = 1.0f;
        const std::vector<float> out = Loudness::limit(in, c.rate, -1.0);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_NEAR(out[peak], 0.841, 0.0005);
        EXPECT_EQ(out[peak], threshold);
        const std::vector<double> gain = appliedGain(in, out);
        // Untouched far ahead and up to the step, at the threshold's gain from the step on.
        for (std::size_t i = 0; i < peak - c.ahead; ++i) ASSERT_EQ(out[i], in[i]) << i;
        for (std::size_t i = peak - c.ahead; i <= peak; ++i) ASSERT_NEAR(gain[i], threshold, 1e-6) << i;
        // Then an exponential recovery with an 80 ms time constant.
        const std::size_t tau = std::size_t(c.rate * 0.08);
        EXPECT_NEAR(gain[peak + tau], 1.0 - (1.0 - threshold) * std::exp(-1.0), 0.01);
        // The 32-bit envelope settles within about 1e-4 of unity (-0.001 dB), where a step
        // toward it no longer changes a float near 1.
        EXPECT_NEAR(gain.back(), 1.0, 2e-4);
        for (std::size_t i = peak + 1; i < gain.size(); ++i) ASSERT_GE(gain[i], gain[i - 1] - 1e-7) << i;
    }
}

TEST(Loudness, limiterHoldsEverySampleBelowTheCeiling) {
    EXPECT_TRUE(Loudness::limit({}, 48000.0, -1.0).empty());
    // Loud noise with bursts up to 4× full scale, peaks at random places and right at the end.
    std::vector<float> in = noise(2.0, 1.0, 7);
    for (std::size_t i = 0; i < in.size(); i += 4999) in[i] *= 4.0f;
    in.back() = -3.0f;
    const double ceiling = -1.0;
    const auto threshold = float(std::pow(10.0, (ceiling - 0.5) / 20.0));
    const std::vector<float> out = Loudness::limit(in, 48000.0, ceiling);
    float peak = 0.0f;
    for (float sample : out) peak = std::max(peak, std::fabs(sample));
    EXPECT_LE(peak, threshold * (1.0f + 1e-6f));
    // A quiet signal passes unchanged.
    const std::vector<float> quiet = sine(0.5, 440.0, 0.5);
    EXPECT_EQ(Loudness::limit(quiet, 48000.0, ceiling), quiet);
}

TEST(Loudness, matchingGainsBringTakesToTheirMeanLoudness) {
    const std::vector<float> quiet = sine(3.0, 997.0, sineAmplitudeFor(-20.0));
    const std::vector<float> loud = sine(3.0, 997.0, sineAmplitudeFor(-14.0));
    const std::vector<float> gains = Loudness::matchingGains({quiet, loud, silence(3.0), sine(0.3, 997.0, 0.5)}, 48000.0);
    ASSERT_EQ(gains.size(), 4u);
    EXPECT_NEAR(gains[0], std::pow(10.0, 3.0 / 20.0), 0.002);   // 1.413
    EXPECT_NEAR(gains[1], std::pow(10.0, -3.0 / 20.0), 0.002);  // 0.708
    EXPECT_EQ(gains[2], 1.0f);  // silent: left alone and out of the mean
    EXPECT_EQ(gains[3], 1.0f);  // shorter than a block
    // Gains are not limited.
    const std::vector<float> far =
        Loudness::matchingGains({sine(3.0, 997.0, sineAmplitudeFor(-60.0)), sine(3.0, 997.0, sineAmplitudeFor(-10.0))}, 48000.0);
    EXPECT_NEAR(20.0 * std::log10(far[0]), 25.0, 0.05);
    EXPECT_NEAR(20.0 * std::log10(far[1]), -25.0, 0.05);

    EXPECT_TRUE(Loudness::matchingGains(std::vector<std::vector<float>>{}, 48000.0).empty());
    EXPECT_EQ(Loudness::matchingGains({silence(1.0), {}}, 48000.0), (std::vector<float>{1.0f, 1.0f}));
}

}  // namespace
