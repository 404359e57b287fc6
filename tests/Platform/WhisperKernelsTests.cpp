/*
 * Checks the number kernels behind the Whisper code: conversions between 16-bit and 32-bit floats,
 * dot products, exp and GELU, and matrix products. The portable set is first tested for half
 * rounding against known bit patterns and then serves as the reference for the conversions and the
 * integer dot product of the sets in supported(). Floating-point results are instead compared with
 * sums or library functions in double precision, within tolerances, because sets may add in
 * different orders. The last test goes one level up, comparing row-major and strip layouts through
 * WhisperMath and then calling the tiles directly.
 */
#include "Platform/Whisper/WhisperKernels.h"
#include "Platform/Whisper/WhisperMath.h"
#include "Platform/Whisper/WhisperMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Copies the bytes, since reading a float through an integer pointer would break the aliasing
// rules. Comparing bits also tells -0 from 0, which == does not.
uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float floatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Relies on supported() being non-empty and listing the portable set last; with another order the
// tests would silently compare against a different reference.
const WhisperKernels::Set& portable() { return *WhisperKernels::supported().back(); }

// Lengths around the vector widths and the integer dot product's blocks, so that every loop's
// tail runs.
const size_t kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 768, 2047, 2048, 2049, 5120, 6001};

}  // namespace

// Halves next to 1 are 2^-10 apart, so 1 + 2^-11 lies midway between 0x3c00 and 0x3c01 and goes to
// the even 0x3c00, while 1 + 3 * 2^-11 lies midway between 0x3c01 and 0x3c02 and goes up to the
// even one. At the top the spacing is 32, so 65504 + 16 = 65520 is the first value to become
// infinity.
TEST(WhisperKernels, portableHalfRoundingFollowsIeee) {
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {-2.5f, 0xc100},
        {1.0f + 0x1p-11f, 0x3c00},          // halfway to the next half: to the even one below
        {1.0f + 3 * 0x1p-11f, 0x3c02},      // halfway: to the even one above
        {1.0f + 0x1p-11f + 0x1p-20f, 0x3c01},
        {65504.0f, 0x7bff},                 // the largest half
        {65519.99f, 0x7bff},
        {65520.0f, 0x7c00},                 // halfway to 2¹⁶: rounds to infinity
        {-1e6f, 0xfc00},
        {0x1p-24f, 0x0001},                 // the smallest subnormal
        {0x1p-25f, 0x0000},                 // halfway to it: to even, zero
        {3 * 0x1p-25f, 0x0002},
        {0x1p-14f - 0x1p-26f, 0x0400},      // rounds up into the normal range
        {std::numeric_limits<float>::infinity(), 0x7c00},
    };
    for (const Case& c : cases) {
        uint16_t half = 0;
        portable().floatToHalf(&c.value, &half, 1);
        EXPECT_EQ(half, c.half) << c.value;
        float back = 0;
        portable().halfToFloat(&c.half, &back, 1);
        // Values that round to infinity have no finite error to bound. For the others half a step
        // is allowed: 2^-11 of the value in the normal range, plus 2^-25 for subnormals, whose
        // step stays at 2^-24. That second part is what lets 2^-25 come back as 0.
        if (std::abs(c.value) <= 65504.0f) {
            EXPECT_LE(std::abs(back - c.value), std::abs(c.value) * 0x1p-11f + 0x1p-25f) << c.value;
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint16_t half = 0;
    portable().floatToHalf(&nan, &half, 1);
    // All exponent bits set means infinity or NaN, and only a non-zero mantissa makes it a NaN. A
    // conversion that merely cut the mantissa off could turn NaN into infinity.
    EXPECT_EQ(half & 0x7c00, 0x7c00);
    EXPECT_NE(half & 0x03ff, 0);
}

TEST(WhisperKernels, everySetConvertsExactlyAsThePortableOne) {
    // There are only 65536 patterns of 16 bits, so the widening conversions are checked on every
    // one of them.
    std::vector<uint16_t> halves(65536);
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = uint16_t(i);
    std::vector<float> expected(halves.size()), actual(halves.size());
    // A spread of fp32 bit patterns: every exponent, many mantissas, both signs.
    std::vector<float> floats;
    // The counter has 64 bits because a 32-bit one would wrap round and never pass the limit. The
    // step of 9973 gives about 430,000 patterns, some 841 for each exponent and sign.
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 9973) floats.push_back(floatOf(uint32_t(bits)));
    std::vector<uint16_t> expectedHalves(floats.size()), actualHalves(floats.size());
    portable().floatToHalf(floats.data(), expectedHalves.data(), floats.size());

    for (const WhisperKernels::Set* set : WhisperKernels::supported()) {
        // Both members have the same signature, so one loop over member pointers covers the two
        // 16-bit formats.
        for (const auto convert : {&WhisperKernels::Set::halfToFloat, &WhisperKernels::Set::brainToFloat}) {
            (portable().*convert)(halves.data(), expected.data(), halves.size());
            (set->*convert)(halves.data(), actual.data(), halves.size());
            for (size_t i = 0; i < halves.size(); ++i) {
                // NaNs need only stay NaNs, as their payload bits may differ between sets;
                // everything else must match bit for bit.
                if (std::isnan(expected[i])) {
                    EXPECT_TRUE(std::isnan(actual[i])) << set->name << " " << i;
                } else {
                    ASSERT_EQ(bitsOf(actual[i]), bitsOf(expected[i])) << set->name << " " << i;
                }
            }
        }
        // Unaligned starts and odd counts reach the vector loops' tails.
        for (const size_t start : {size_t(0), size_t(3)}) {
            const size_t count = floats.size() - start;
            // Input and output are shifted by the same 3 elements, so index i still means the same
            // value in both and the expected halves need no second conversion.
            set->floatToHalf(floats.data() + start, actualHalves.data() + start, count);
            for (size_t i = start; i < floats.size(); ++i) {
                if (std::isnan(floats[i])) {
                    EXPECT_EQ(actualHalves[i] & 0x7c00, 0x7c00) << set->name << " " << floats[i];
                    EXPECT_NE(actualHalves[i] & 0x03ff, 0) << set->name;
                } else {
                    ASSERT_EQ(actualHalves[i], expectedHalves[i]) << set->name << " " << floats[i];
                }
            }
        }
    }
}

TEST(WhisperKernels, theIntegerDotProductIsExactAtEveryLengthAndAtTheExtremes) {
    std::mt19937 random(7);
    // Both ranges are symmetric: -128 and -32768 do not occur, so agreement between the sets is
    // shown only for inputs without them.
    std::uniform_int_distribution<int> weight(-127, 127), input(-32767, 32767);
    for (const WhisperKernels::Set* set : WhisperKernels::supported()) {
        for (const size_t length : kLengths) {
            std::vector<int8_t> w(length);
            std::vector<int16_t> x(length);
            for (size_t k = 0; k < length; ++k) w[k] = int8_t(weight(random)), x[k] = int16_t(input(random));
            // The sum is an integer, so the order of adding cannot change it and the sets must
            // agree exactly, also at length 0.
            EXPECT_EQ(set->dotInt8(w.data(), x.data(), length), portable().dotInt8(w.data(), x.data(), length))
                << set->name << " " << length;
        }
        // The largest products all of one sign add up far past 32 bits without wrapping.
        const size_t length = 65536;
        const std::vector<int8_t> w(length, int8_t(-127));
        const std::vector<int16_t> x(length, int16_t(-32767));
        // One product is 127 * 32767 = 4,161,409, so a signed 32-bit sum would overflow at the
        // 517th of them. The cast makes the expected value, about 2.7e11, come out in 64 bits too.
        EXPECT_EQ(set->dotInt8(w.data(), x.data(), length), int64_t(length) * 127 * 32767) << set->name;
    }
}

TEST(WhisperKernels, the16BitDotProductsAgreeWithDoublePrecision) {
    std::mt19937 random(9);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (const WhisperKernels::Set* set : WhisperKernels::supported()) {
        for (const size_t length : kLengths) {
            std::vector<float> weights(length), x(length), widened(length);
            for (size_t k = 0; k < length; ++k) weights[k] = normal(random), x[k] = normal(random);
            std::vector<uint16_t> half(length), brain(length);
            portable().floatToHalf(weights.data(), half.data(), length);
            // The bf16 pattern is the upper half of the float's bits, cut off without rounding:
            // 1.0f is 0x3f800000 and gives 0x3f80. The loss does no harm here, since the reference
            // sum uses the widened values.
            for (size_t k = 0; k < length; ++k) brain[k] = uint16_t(bitsOf(weights[k]) >> 16);
            // Ties a dot product to the conversion that reads the same format. The members are
            // pointers to members that are themselves function pointers, so a call first picks the
            // function out of a set.
            struct Form {
                const char* what;
                float (*WhisperKernels::Set::*dot)(const uint16_t*, const float*, size_t);
                void (*WhisperKernels::Set::*widen)(const uint16_t*, float*, size_t);
                const std::vector<uint16_t>& values;
            };
            for (const Form& form : {Form{"fp16", &WhisperKernels::Set::dotHalf, &WhisperKernels::Set::halfToFloat, half},
                                     Form{"bf16", &WhisperKernels::Set::dotBrain, &WhisperKernels::Set::brainToFloat, brain}}) {
                (portable().*form.widen)(form.values.data(), widened.data(), length);
                double exact = 0, magnitude = 0;
                for (size_t k = 0; k < length; ++k) {
                    exact += double(widened[k]) * x[k];
                    magnitude += std::abs(double(widened[k]) * x[k]);
                }
                const float dot = (set->*form.dot)(form.values.data(), x.data(), length);
                // The tolerance grows with the sum of the absolute products, not with the result:
                // terms of both signs can cancel to nearly nothing while their rounding errors
                // remain. At length 0 both sides are 0 and must be equal.
                EXPECT_NEAR(dot, exact, 2e-5 * magnitude) << set->name << " " << form.what << " " << length;
            }
        }
    }
}

TEST(WhisperKernels, theVectorExpAndGeluFollowTheLibraryFunctions) {
    std::vector<float> inputs;
    // The step is 3/256, which a float holds exactly, so the inputs do not drift as they are added
    // up. The last one lies just below 12.
    for (float x = -100.0f; x <= 12.0f; x += 0.01171875f) inputs.push_back(x);
    for (const float x : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-7f, -87.0f, -88.0f, -1e4f}) inputs.push_back(x);
    for (const WhisperKernels::Set* set : WhisperKernels::supported()) {
        // Scores below their largest, as a softmax row holds them; values far below underflow.
        std::vector<float> scores = inputs;
        // Larger than the largest input, so the exponents are all negative, as when a softmax
        // subtracts the row's maximum.
        const float shift = 12.5f;
        // Replaces each score by its exponential in place and returns their sum, which is why
        // `inputs` is kept for the comparison.
        const float sum = set->expSum(scores.data(), scores.size(), shift);
        double expectedSum = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const double expected = std::exp(double(inputs[i]) - shift);
            expectedSum += expected;
            // The relative part covers ordinary results. The 1e-37 covers those near or below the
            // smallest normal float, about 1.2e-38, which a kernel may flush to zero: exp(-112.5)
            // is one.
            ASSERT_NEAR(scores[i], expected, 4e-7 * expected + 1e-37) << set->name << " exp(" << inputs[i] << " - 12.5)";
        }
        EXPECT_NEAR(sum, expectedSum, 1e-5 * expectedSum) << set->name;

        std::vector<float> gelu = inputs;
        set->gelu(gelu.data(), gelu.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            const double x = inputs[i];
            // GELU is x times half of 1 + erf(x/√2). Written as erfc(-x/√2), the sum loses no
            // digits for large negative x, so the reference stays accurate there.
            const double expected = 0.5 * x * std::erfc(-x / std::sqrt(2.0));
            // 1 + erf(x/√2) cancels on the far negative side: there a float GELU is good to about
            // an ulp of 1, not of its tiny result.
            ASSERT_NEAR(gelu[i], expected, 4e-7 * std::abs(expected) + 2e-7) << set->name << " GELU(" << x << ")";
        }
    }
}

TEST(WhisperKernels, productsOfMatricesInStripsAgreeWithRowMajorOnes) {
    // Shapes around the tile's rows and the strip's width, an input long enough to be cut into
    // blocks of steps, and column ranges that start and end inside strips, as a thread's share
    // of a fused projection does.
    struct Case {
        int rows, out, in;
        size_t begin, end;
    };
    const Case cases[] = {
        {1, 1, 1, 0, 1},       {5, 31, 17, 0, 31},    {12, 32, 64, 0, 32},  {13, 33, 64, 0, 33},
        {30, 70, 100, 5, 40},  {25, 96, 1600, 0, 96}, {250, 64, 48, 32, 64},
    };
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    using Precision = WhisperMatrix::Precision;
    for (const Precision precision : {Precision::f32, Precision::f16, Precision::bf16}) {
        for (const Case& c : cases) {
            std::vector<float> x(size_t(c.rows) * c.in);
            for (float& v : x) v = normal(random);
            // Draws new random numbers at each call and ignores the row index, so it cannot be
            // used a second time to build the same matrix.
            const auto row = [&](size_t, float* out) {
                for (int k = 0; k < c.in; ++k) out[k] = normal(random);
            };
            const WhisperMatrix rowMajor = WhisperMatrix::fromRows(c.out, c.in, precision, row);
            std::vector<float> weights(size_t(c.out) * c.in);
            // Reads back the weights as stored. For the 16-bit precisions they are already
            // rounded, so the reference below contains that rounding and the comparison measures
            // only the arithmetic.
            rowMajor.widen(0, size_t(c.out), weights.data());
            // Built from the widened weights, which the chosen precision holds exactly, so both
            // matrices contain the same numbers and differ only in layout.
            WhisperMatrix strips = WhisperMatrix::fromRows(c.out, c.in, precision, [&](size_t r, float* out) {
                std::copy_n(&weights[r * c.in], c.in, out);
            });
            strips.arrangeInStrips();
            const std::vector<float> bias(size_t(c.out), 0.5f);

            // Outside [begin, end) the output keeps what it held.
            std::vector<float> expected(size_t(c.rows) * c.out, -7.0f), plain = expected, tiled = expected;
            for (int r = 0; r < c.rows; ++r)
                for (size_t o = c.begin; o < c.end; ++o) {
                    // Starts at the bias, which is 0.5 for every column.
                    double sum = 0.5;
                    for (int k = 0; k < c.in; ++k) sum += double(x[size_t(r) * c.in + k]) * weights[o * c.in + k];
                    expected[size_t(r) * c.out + o] = float(sum);
                }
            WhisperMath::linearColumns(x.data(), c.rows, rowMajor, bias.data(), plain.data(), c.begin, c.end);
            WhisperMath::linearColumns(x.data(), c.rows, strips, bias.data(), tiled.data(), c.begin, c.end);
            // Rounding errors of a random sum grow roughly with the square root of its length: 64
            // inputs allow 3.2e-4 and 1600 allow 1.6e-3.
            const float tolerance = 1e-5f * std::sqrt(float(c.in)) * 4;
            for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_NEAR(plain[i], expected[i], tolerance) << c.rows << "×" << c.in << "·" << c.out << " row-major, " << i;
                ASSERT_NEAR(tiled[i], expected[i], tolerance) << c.rows << "×" << c.in << "·" << c.out << " in strips, " << i;
            }

            // Every set's own tiles, over the whole input in one block and without the bias.
            for (const WhisperKernels::Set* set : WhisperKernels::supported()) {
                const WhisperKernels::Set::Tile tile = precision == Precision::f32   ? set->tileFloat
                                                       : precision == Precision::f16 ? set->tileHalf
                                                                                     : set->tileBrain;
                // A set may have no tile for a precision, in which case there is nothing of its
                // own to check.
                if (!tile) continue;
                std::vector<float> own(expected.size(), -7.0f);
                // Walks the strips that overlap [begin, end) and clips the range to each. If a
                // strip were 32 wide, columns 5 to 40 would give first 5 and last 32 in strip 0,
                // then 0 and 8 in strip 1.
                for (size_t s = c.begin / WhisperKernels::kStripWidth; s * WhisperKernels::kStripWidth < c.end; ++s) {
                    const size_t stripBegin = s * WhisperKernels::kStripWidth;
                    const int first = int(std::max(c.begin, stripBegin) - stripBegin);
                    const int last = int(std::min(c.end, stripBegin + WhisperKernels::kStripWidth) - stripBegin);
                    // A tile takes at most kTileRows rows, and the last call gets what is left.
                    // The output pointer names the strip's first column, not `first`, so the tile
                    // must do the clipping itself.
                    for (int r = 0; r < c.rows; r += WhisperKernels::kTileRows)
                        tile(&x[size_t(r) * c.in], size_t(c.in), std::min(WhisperKernels::kTileRows, c.rows - r),
                             strips.strip(s, 0), c.in, &own[size_t(r) * c.out + stripBegin], size_t(c.out), first, last,
                             false);
                }
                for (size_t i = 0; i < expected.size(); ++i) {
                    const bool inside = i % c.out >= c.begin && i % c.out < c.end;
                    // The tiles ran without the bias, so its 0.5 is taken off the expected value.
                    // Outside the range the -7 must survive, and inside it must leave no trace,
                    // which shows that the final `false` makes a tile overwrite the output instead
                    // of adding to it.
                    ASSERT_NEAR(own[i], inside ? expected[i] - 0.5f : -7.0f, tolerance) << set->name << " tiles, " << i;
                }
            }
        }
    }
}
