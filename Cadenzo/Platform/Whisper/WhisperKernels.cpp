/*
 * Holds the numeric inner loops in three versions, portable C++, AVX2 and AVX-512, and chooses
 * between them at run time. The loops convert between fp32 and two 16-bit float formats, take dot
 * products, sum exponentials, apply GELU and multiply matrix tiles. supported() lists the sets
 * this processor can run, fastest first, best() settles on the front one, and tiles() goes back to
 * the portable set where the best has no tile kernels. The vector functions are compiled for
 * instructions the processor may lack, so they must be reached only through a set that supported()
 * returned.
 */
#include "Platform/Whisper/WhisperKernels.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

using WhisperKernels::kStripWidth;
using WhisperKernels::kTileRows;

// The integer dot products add in 32-bit lanes for at most this many values at a time: at two
// products of at most 127 · 32767 per lane and instruction, no lane can overflow in between.
constexpr size_t kIntegerBlock = 2048;

// ---- Portable -------------------------------------------------------------------------------

float halfValue(uint16_t h) {
    // A half has 1 sign, 5 exponent and 10 mantissa bits. Each field moves to its place in an
    // fp32, which represents every half exactly.
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0x1f) {
        // Infinity and NaN: the exponent becomes all ones again, and the mantissa bits are kept so
        // that a NaN stays a NaN.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // Adding 112 changes the bias from 15 to 127. For 0x3c00 the exponent 15 becomes 127,
        // which gives 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise it.
        exponent = 113;
        // Shifts until the leading one reaches the implicit bit, lowering the exponent each time.
        // The smallest half, 0x0001, takes 10 shifts to exponent 103, which is 2⁻²⁴.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint16_t halfBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7fffffffu;
    // This test comes before the one for infinity, which a NaN's magnitude would pass too. The
    // quiet bit also keeps the mantissa from ending up zero, which would read as infinity.
    if (magnitude > 0x7f800000u) return uint16_t(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu));   // NaN, made quiet
    if (magnitude >= 0x477ff000u) return uint16_t(sign | 0x7c00u);   // 65520 and above round to infinity
    if (magnitude < 0x38800000u) {
        // Below the smallest normal half: a multiple of 2⁻²⁴, rounded to nearest even.
        float absolute;
        std::memcpy(&absolute, &magnitude, sizeof absolute);
        // The factor is 2²⁴. A value just under 2⁻¹⁴ can round up to 1024, which is 0x0400, the
        // bit pattern of the smallest normal half, so the carry needs no special case.
        return uint16_t(sign | uint32_t(std::nearbyint(absolute * 16777216.0f)));
    }
    // Rebias the exponent (127 → 15) and round the 13 dropped mantissa bits to nearest even; a
    // carry out of the mantissa correctly moves to the next exponent.
    const uint32_t rebiased = magnitude - 0x38000000u;
    // Adding 0xfff carries only when the dropped bits exceed one half; an exact tie carries only
    // if the lowest kept bit is 1. For 1.0 the rebiased value 0x07800000 shifts down to 0x3c00.
    return uint16_t(sign | ((rebiased + 0xfffu + ((rebiased >> 13) & 1u)) >> 13));
}

float brainValue(uint16_t b) {
    // bf16 is the upper half of an fp32, so a shift restores the value with zeros in the lower
    // mantissa bits.
    const uint32_t bits = uint32_t(b) << 16;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void halfToFloatPortable(const uint16_t* in, float* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = halfValue(in[i]);
}

void floatToHalfPortable(const float* in, uint16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = halfBits(in[i]);
}

void brainToFloatPortable(const uint16_t* in, float* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = brainValue(in[i]);
}

float dotHalfPortable(const uint16_t* w, const float* x, size_t count) {
    float sum = 0;
    for (size_t k = 0; k < count; ++k) sum += halfValue(w[k]) * x[k];
    return sum;
}

float dotBrainPortable(const uint16_t* w, const float* x, size_t count) {
    float sum = 0;
    for (size_t k = 0; k < count; ++k) sum += brainValue(w[k]) * x[k];
    return sum;
}

// A product of an 8-bit and a 16-bit value fits in 32 bits, and the 64-bit sum leaves room for
// long rows.
int64_t dotInt8Portable(const int8_t* w, const int16_t* x, size_t count) {
    int64_t sum = 0;
    for (size_t k = 0; k < count; ++k) sum += int32_t(w[k]) * int32_t(x[k]);
    return sum;
}

// Replaces x by its shifted exponentials and returns their sum, so callers that still need the
// input must pass a copy.
float expSumPortable(float* x, size_t count, float shift) {
    float sum = 0;
    for (size_t k = 0; k < count; ++k) {
        x[k] = std::exp(x[k] - shift);
        sum += x[k];
    }
    return sum;
}

void geluPortable(float* x, size_t count) {
    // The exact form, x · ½(1 + erf(x/√2)), not the tanh approximation. The vector versions use it
    // for their last few values.
    for (size_t k = 0; k < count; ++k) x[k] = 0.5f * x[k] * (1.0f + std::erf(x[k] * float(M_SQRT1_2)));
}

// The storage format of a strip's weights, used as a template argument so that the choice costs
// nothing inside the loops.
enum class Stored { f32, f16, bf16 };

template <Stored S>
float stripValue(const void* strip, size_t at) {
    if constexpr (S == Stored::f32) return static_cast<const float*>(strip)[at];
    if constexpr (S == Stored::f16) return halfValue(static_cast<const uint16_t*>(strip)[at]);
    return brainValue(static_cast<const uint16_t*>(strip)[at]);
}

// Multiplies rows of x by one strip, which holds kStripWidth neighbouring values for each of the
// kc steps. Only columns first to last − 1 of y are written; y itself points at column 0 of the
// strip.
template <Stored S>
void tilePortable(const float* x, size_t ldx, int rows, const void* strip, int kc, float* y, size_t ldy, int first,
                  int last, bool accumulate) {
    for (int i = 0; i < rows; ++i) {
        float sums[kStripWidth] = {};
        for (int k = 0; k < kc; ++k) {
            const float a = x[size_t(i) * ldx + size_t(k)];
            for (int j = 0; j < kStripWidth; ++j) sums[j] += a * stripValue<S>(strip, size_t(k) * kStripWidth + j);
        }
        float* out = y + size_t(i) * ldy;
        // Accumulating lets a long product be split into several runs over k: the first stores its
        // sums and the later ones add to them.
        for (int j = first; j < last; ++j) out[j] = accumulate ? out[j] + sums[j] : sums[j];
    }
}

// The vector forms compute exp by a reduction to e^r · 2^n with |r| ≤ ln 2 / 2 and a polynomial
// for e^r (Cephes' coefficients), and GELU through erfc, whose rational approximation (Numerical
// Recipes' erfcc, relative error under 1.2e-7) keeps the far negative side accurate too:
// GELU(x) = x · (1 − ½ erfc(x/√2)) for x ≥ 0, and x · ½ erfc(|x|/√2) below.
constexpr float kLog2e = 1.44269504088896341f;
// ln 2 in two parts. The high part has few significant bits, so n times it is exact, and the low
// part then supplies the remainder without losing precision in r.
constexpr float kLn2High = 0.693359375f, kLn2Low = -2.12194440e-4f;
constexpr float kExpLowest = -87.3f;   // exp of anything below is under the smallest normal float
// Highest power first, for Horner's scheme. The values lie close to 1/7! up to 1/2!; the terms r
// and 1 are added separately.
constexpr float kExpPolynomial[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                                    4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
// Also highest power first, in t = 1/(1 + z/2). At z = 0 the coefficients add up to about 0, so
// erfc(0) comes out as 1.
constexpr float kErfc[] = {0.17087277f, -0.82215223f, 1.48851587f, -1.13520398f, 0.27886807f,
                           -0.18628806f, 0.09678418f, 0.37409196f, 1.00002368f, -1.26551223f};

// ---- AVX2 with FMA and F16C -----------------------------------------------------------------

#define CADENZO_AVX2 __attribute__((target("avx2,fma,f16c")))

// Adds the eight lanes by folding the register in half three times: eight to four, to two, to one.
CADENZO_AVX2 float sum8(__m256 a) {
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

CADENZO_AVX2 void halfToFloatAvx2(const uint16_t* in, float* out, size_t count) {
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_ps(out + k, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k))));
    // The last zero to seven values go through the portable loop, so nothing beyond count is read
    // or written.
    halfToFloatPortable(in + k, out + k, count - k);
}

// The rounding mode is given explicitly as nearest even, which is also what halfBits does for the
// tail, so a value converts alike wherever it stands.
CADENZO_AVX2 void floatToHalfAvx2(const float* in, uint16_t* out, size_t count) {
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + k), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    floatToHalfPortable(in + k, out + k, count - k);
}

CADENZO_AVX2 __m256 brain8(const uint16_t* in) {
    // Widens eight 16-bit patterns to 32 bits and moves them to the upper half, as brainValue does
    // for one.
    return _mm256_castsi256_ps(
        _mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))), 16));
}

CADENZO_AVX2 void brainToFloatAvx2(const uint16_t* in, float* out, size_t count) {
    size_t k = 0;
    for (; k + 8 <= count; k += 8) _mm256_storeu_ps(out + k, brain8(in + k));
    brainToFloatPortable(in + k, out + k, count - k);
}

CADENZO_AVX2 float dotHalfAvx2(const uint16_t* w, const float* x, size_t count) {
    // Two independent sums let one multiply-add start before the previous has finished. The order
    // of additions differs from the portable loop, so the last bits of the result may too.
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        a0 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k))),
                             _mm256_loadu_ps(x + k), a0);
        a1 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k + 8))),
                             _mm256_loadu_ps(x + k + 8), a1);
    }
    return sum8(_mm256_add_ps(a0, a1)) + dotHalfPortable(w + k, x + k, count - k);
}

CADENZO_AVX2 float dotBrainAvx2(const uint16_t* w, const float* x, size_t count) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        a0 = _mm256_fmadd_ps(brain8(w + k), _mm256_loadu_ps(x + k), a0);
        a1 = _mm256_fmadd_ps(brain8(w + k + 8), _mm256_loadu_ps(x + k + 8), a1);
    }
    return sum8(_mm256_add_ps(a0, a1)) + dotBrainPortable(w + k, x + k, count - k);
}

CADENZO_AVX2 int64_t dotInt8Avx2(const int8_t* w, const int16_t* x, size_t count) {
    int64_t total = 0;
    size_t k = 0;
    while (k + 16 <= count) {
        // A block is at most 128 steps here, and 128 · 2 · 127 · 32767 is about 1.07 · 10⁹, half
        // of what a signed 32-bit lane holds. After each block the lanes move to the 64-bit total.
        // This relies on weights staying within ±127, as fromRows stores them.
        const size_t blockEnd = std::min(count, k + kIntegerBlock);
        __m256i acc = _mm256_setzero_si256();
        for (; k + 16 <= blockEnd; k += 16) {
            const __m256i weights = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k)));
            // madd multiplies sixteen pairs and adds neighbouring products, which leaves eight
            // 32-bit sums.
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(weights, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + k))));
        }
        alignas(32) int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
        for (const int32_t lane : lanes) total += lane;
    }
    return total + dotInt8Portable(w + k, x + k, count - k);
}

// e^x for x ≤ 0 (larger x are not asked for).
CADENZO_AVX2 __m256 exp8(__m256 x) {
    // The clamp keeps n at −126 or above, so that the exponent field built below is at least 1.
    // Inputs under it return about 1.2 · 10⁻³⁸ instead of 0.
    x = _mm256_max_ps(x, _mm256_set1_ps(kExpLowest));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(kLog2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // What remains is r = x − n · ln 2. For x = −0.693147, n is −1 and r is nearly 0.
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(kLn2High), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(kLn2Low), r);
    __m256 p = _mm256_set1_ps(kExpPolynomial[0]);
    for (size_t i = 1; i < std::size(kExpPolynomial); ++i) p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(kExpPolynomial[i]));
    // e^r = 1 + r + r² · p(r), with the small terms added before the 1.
    const __m256 e = _mm256_add_ps(_mm256_fmadd_ps(p, _mm256_mul_ps(r, r), r), _mm256_set1_ps(1.0f));
    // Writes n + 127 into the exponent bits, which makes 2^n directly: n = −1 gives 126, that is
    // 0.5.
    const __m256i scale = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(e, _mm256_castsi256_ps(scale));
}

// Every shifted value must be at or below zero, as exp8 expects, so shift has to be no less than
// the largest x. The tail calls std::exp and may differ in the last bits.
CADENZO_AVX2 float expSumAvx2(float* x, size_t count, float shift) {
    __m256 sum = _mm256_setzero_ps();
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(x + k), _mm256_set1_ps(shift)));
        _mm256_storeu_ps(x + k, e);
        sum = _mm256_add_ps(sum, e);
    }
    return sum8(sum) + expSumPortable(x + k, count - k, shift);
}

CADENZO_AVX2 __m256 gelu8(__m256 x) {
    // −0.0 has only the sign bit set, so the andnot below yields |x|.
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 z = _mm256_mul_ps(_mm256_andnot_ps(sign, x), _mm256_set1_ps(float(M_SQRT1_2)));
    // z is never negative, so the divisor is at least 1 and t stays between 0 and 1.
    const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(z, _mm256_set1_ps(0.5f), _mm256_set1_ps(1.0f)));
    __m256 p = _mm256_set1_ps(kErfc[0]);
    for (size_t i = 1; i < std::size(kErfc); ++i) p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(kErfc[i]));
    // ½ erfc(z) = ½ t · e^(−z² + p)
    const __m256 half = _mm256_mul_ps(_mm256_mul_ps(t, _mm256_set1_ps(0.5f)), exp8(_mm256_fnmadd_ps(z, z, p)));
    const __m256 negative = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ);
    // Negative lanes take the erfc term itself. Computing 1 − (1 − ½ erfc) there would cancel
    // almost all digits for large |x|.
    return _mm256_mul_ps(x, _mm256_blendv_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), half), half, negative));
}

CADENZO_AVX2 void geluAvx2(float* x, size_t count) {
    size_t k = 0;
    for (; k + 8 <= count; k += 8) _mm256_storeu_ps(x + k, gelu8(_mm256_loadu_ps(x + k)));
    geluPortable(x + k, count - k);
}

#undef CADENZO_AVX2

// ---- AVX-512 with VNNI ----------------------------------------------------------------------

// GCC 12 reports the intentionally undefined lanes inside its AVX-512 conversion intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#define CADENZO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma,f16c")))

// One bit per value still to process: 5 left gives 0x1f, and 16 or more gives a full mask. The
// comparison also keeps the shift count below the width of the integer.
CADENZO_AVX512 __mmask16 mask16(size_t left) { return left >= 16 ? __mmask16(0xffff) : __mmask16((1u << left) - 1); }
CADENZO_AVX512 __mmask32 mask32(size_t left) {
    return left >= 32 ? __mmask32(0xffffffffu) : __mmask32((1u << left) - 1);
}

// No portable tail is needed: masked loads and stores leave memory outside the mask untouched, so
// the last short group runs through the same instructions.
CADENZO_AVX512 void halfToFloatAvx512(const uint16_t* in, float* out, size_t count) {
    for (size_t k = 0; k < count; k += 16) {
        const __mmask16 m = mask16(count - k);
        _mm512_mask_storeu_ps(out + k, m, _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(m, in + k)));
    }
}

// Rounds to nearest even like the other two versions. Masked-off lanes convert a zero that is not
// stored.
CADENZO_AVX512 void floatToHalfAvx512(const float* in, uint16_t* out, size_t count) {
    for (size_t k = 0; k < count; k += 16) {
        const __mmask16 m = mask16(count - k);
        _mm256_mask_storeu_epi16(out + k, m,
                                 _mm512_cvtps_ph(_mm512_maskz_loadu_ps(m, in + k), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
}

// Lanes outside the mask become 0.0, so callers can use the result in a sum without masking again.
CADENZO_AVX512 __m512 brain16(const uint16_t* in, __mmask16 m) {
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(m, in)), 16));
}

CADENZO_AVX512 void brainToFloatAvx512(const uint16_t* in, float* out, size_t count) {
    for (size_t k = 0; k < count; k += 16) {
        const __mmask16 m = mask16(count - k);
        _mm512_mask_storeu_ps(out + k, m, brain16(in + k, m));
    }
}

CADENZO_AVX512 float dotHalfAvx512(const uint16_t* w, const float* x, size_t count) {
    __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps();
    size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        a0 = _mm512_fmadd_ps(_mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k))),
                             _mm512_loadu_ps(x + k), a0);
        a1 = _mm512_fmadd_ps(_mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k + 16))),
                             _mm512_loadu_ps(x + k + 16), a1);
    }
    // Takes the up to 31 values left in one or two steps: 20 left become 16 and then 4. Masked-off
    // lanes are zero on both sides and add nothing.
    for (; k < count; k += 16) {
        const __mmask16 m = mask16(count - k);
        a0 = _mm512_fmadd_ps(_mm512_cvtph_ps(_mm256_maskz_loadu_epi16(m, w + k)), _mm512_maskz_loadu_ps(m, x + k), a0);
    }
    return _mm512_reduce_add_ps(_mm512_add_ps(a0, a1));
}

CADENZO_AVX512 float dotBrainAvx512(const uint16_t* w, const float* x, size_t count) {
    __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps();
    size_t k = 0;
    for (; k + 32 <= count; k += 32) {
        a0 = _mm512_fmadd_ps(brain16(w + k, 0xffff), _mm512_loadu_ps(x + k), a0);
        a1 = _mm512_fmadd_ps(brain16(w + k + 16, 0xffff), _mm512_loadu_ps(x + k + 16), a1);
    }
    for (; k < count; k += 16) {
        const __mmask16 m = mask16(count - k);
        a0 = _mm512_fmadd_ps(brain16(w + k, m), _mm512_maskz_loadu_ps(m, x + k), a0);
    }
    return _mm512_reduce_add_ps(_mm512_add_ps(a0, a1));
}

CADENZO_AVX512 int64_t dotInt8Avx512(const int8_t* w, const int16_t* x, size_t count) {
    __m512i total = _mm512_setzero_si512();   // eight 64-bit sums
    for (size_t k = 0; k < count;) {
        // The same block limit as in the AVX2 version. A full block is a multiple of 64, so the
        // masked loop below has work only in the last block.
        const size_t blockEnd = std::min(count, k + kIntegerBlock);
        __m512i a0 = _mm512_setzero_si512(), a1 = _mm512_setzero_si512();
        for (; k + 64 <= blockEnd; k += 64) {
            // The VNNI instruction multiplies 16-bit pairs and adds both products to a 32-bit lane
            // in one step. It wraps instead of saturating, so the block limit is what keeps the
            // sums exact.
            a0 = _mm512_dpwssd_epi32(a0, _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k))),
                                     _mm512_loadu_si512(x + k));
            a1 = _mm512_dpwssd_epi32(a1, _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k + 32))),
                                     _mm512_loadu_si512(x + k + 32));
        }
        for (; k < blockEnd; k += 32) {
            // k may step past blockEnd here, but only when blockEnd is count, and then the outer
            // loop ends as well.
            const __mmask32 m = mask32(blockEnd - k);
            a0 = _mm512_dpwssd_epi32(a0, _mm512_cvtepi8_epi16(_mm256_maskz_loadu_epi8(m, w + k)),
                                     _mm512_maskz_loadu_epi16(m, x + k));
        }
        for (const __m512i a : {a0, a1}) {
            // Each half of the sixteen lanes is widened to 64 bits before it is added, so the
            // total cannot overflow where a lane would.
            total = _mm512_add_epi64(total, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(a)));
            total = _mm512_add_epi64(total, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(a, 1)));
        }
    }
    return _mm512_reduce_add_epi64(total);
}

// The same reduction and polynomial as exp8, for sixteen values, and likewise meant for x ≤ 0.
CADENZO_AVX512 __m512 exp16(__m512 x) {
    x = _mm512_max_ps(x, _mm512_set1_ps(kExpLowest));
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(kLog2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(kLn2High), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(kLn2Low), r);
    __m512 p = _mm512_set1_ps(kExpPolynomial[0]);
    for (size_t i = 1; i < std::size(kExpPolynomial); ++i) p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(kExpPolynomial[i]));
    const __m512 e = _mm512_add_ps(_mm512_fmadd_ps(p, _mm512_mul_ps(r, r), r), _mm512_set1_ps(1.0f));
    // scalef multiplies by 2^n itself, so no exponent bits have to be assembled.
    return _mm512_scalef_ps(e, n);
}

CADENZO_AVX512 float expSumAvx512(float* x, size_t count, float shift) {
    __m512 sum = _mm512_setzero_ps();
    for (size_t k = 0; k < count; k += 16) {
        const __mmask16 m = mask16(count - k);
        const __m512 e = exp16(_mm512_sub_ps(_mm512_maskz_loadu_ps(m, x + k), _mm512_set1_ps(shift)));
        _mm512_mask_storeu_ps(x + k, m, e);
        // The mask matters here: lanes past the end were loaded as 0 and now hold exp(−shift),
        // which must not enter the sum.
        sum = _mm512_add_ps(sum, _mm512_maskz_mov_ps(m, e));
    }
    return _mm512_reduce_add_ps(sum);
}

// The formula of gelu8 with sixteen lanes; the sign test yields a mask register instead of a
// vector.
CADENZO_AVX512 __m512 gelu16(__m512 x) {
    const __m512 z = _mm512_mul_ps(_mm512_abs_ps(x), _mm512_set1_ps(float(M_SQRT1_2)));
    const __m512 t = _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_fmadd_ps(z, _mm512_set1_ps(0.5f), _mm512_set1_ps(1.0f)));
    __m512 p = _mm512_set1_ps(kErfc[0]);
    for (size_t i = 1; i < std::size(kErfc); ++i) p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(kErfc[i]));
    const __m512 half = _mm512_mul_ps(_mm512_mul_ps(t, _mm512_set1_ps(0.5f)), exp16(_mm512_fnmadd_ps(z, z, p)));
    const __mmask16 negative = _mm512_cmp_ps_mask(x, _mm512_setzero_ps(), _CMP_LT_OQ);
    // Lanes whose mask bit is set take the second choice, the plain erfc term for negative x.
    return _mm512_mul_ps(x, _mm512_mask_blend_ps(negative, _mm512_sub_ps(_mm512_set1_ps(1.0f), half), half));
}

CADENZO_AVX512 void geluAvx512(float* x, size_t count) {
    for (size_t k = 0; k < count; k += 16) {
        const __mmask16 m = mask16(count - k);
        _mm512_mask_storeu_ps(x + k, m, gelu16(_mm512_maskz_loadu_ps(m, x + k)));
    }
}

// Sixteen values of step k of a strip, from column 16 · part on.
template <Stored S>
CADENZO_AVX512 inline __m512 stripValues(const void* strip, int k, int part) {
    // A step's columns fill two registers, so part is 0 or 1. Formats narrower than fp32 are
    // widened as they are loaded.
    const size_t at = size_t(k) * kStripWidth + size_t(part) * 16;
    if constexpr (S == Stored::f32) {
        return _mm512_loadu_ps(static_cast<const float*>(strip) + at);
    } else {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(static_cast<const uint16_t*>(strip) + at));
        if constexpr (S == Stored::f16) return _mm512_cvtph_ps(bits);
        return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(bits), 16));
    }
}

// kTileRows × kStripWidth accumulators: 24 of the 32 vector registers.
template <Stored S>
CADENZO_AVX512 void tileAvx512(const float* x, size_t ldx, int rows, const void* strip, int kc, float* y, size_t ldy,
                               int first, int last, bool accumulate) {
    __m512 acc[kTileRows][2];
    const float* row[kTileRows];
    // rows must be at least 1 and no more than kTileRows. Running the full number of rows keeps
    // the inner loop at a fixed length; the repeated rows are computed but not stored.
    for (int i = 0; i < kTileRows; ++i) {
        acc[i][0] = acc[i][1] = _mm512_setzero_ps();
        row[i] = x + size_t(std::min(i, rows - 1)) * ldx;   // a short tile repeats its last row
    }
    for (int k = 0; k < kc; ++k) {
        const __m512 b0 = stripValues<S>(strip, k, 0);
        const __m512 b1 = stripValues<S>(strip, k, 1);
#pragma GCC unroll 12
        for (int i = 0; i < kTileRows; ++i) {
            // One value of x is spread over a register and multiplied with a whole step of the
            // strip, so each strip value is loaded and converted once for all rows.
            const __m512 a = _mm512_set1_ps(row[i][k]);
            acc[i][0] = _mm512_fmadd_ps(a, b0, acc[i][0]);
            acc[i][1] = _mm512_fmadd_ps(a, b1, acc[i][1]);
        }
    }
    // The shifts are done in 64 bits because last can equal the full strip width of 32. With first
    // 4 and last 20 the mask is 0xffff0, which splits into 0xfff0 and 0x000f.
    const uint32_t columns = uint32_t((uint64_t(1) << last) - 1) & ~uint32_t((uint64_t(1) << first) - 1);
    const __mmask16 m0 = __mmask16(columns & 0xffffu), m1 = __mmask16(columns >> 16);
    for (int i = 0; i < rows; ++i) {
        float* out = y + size_t(i) * ldy;
        __m512 v0 = acc[i][0], v1 = acc[i][1];
        if (accumulate) {
            // The old values are read under the same masks, so columns outside the range are
            // neither read nor written.
            v0 = _mm512_add_ps(v0, _mm512_maskz_loadu_ps(m0, out));
            v1 = _mm512_add_ps(v1, _mm512_maskz_loadu_ps(m1, out + 16));
        }
        _mm512_mask_storeu_ps(out, m0, v0);
        _mm512_mask_storeu_ps(out + 16, m1, v1);
    }
}

#undef CADENZO_AVX512
#pragma GCC diagnostic pop

// The initialisers follow the order of the fields in Set, and the three tile entries must stay in
// the order f32, f16, bf16.
const WhisperKernels::Set kPortable{"portable",         halfToFloatPortable,          floatToHalfPortable,
                                    brainToFloatPortable, dotHalfPortable,            dotBrainPortable,
                                    dotInt8Portable,      expSumPortable,             geluPortable,
                                    tilePortable<Stored::f32>, tilePortable<Stored::f16>, tilePortable<Stored::bf16>};
// Gives no tile kernels; tiles() notices this through tileHalf and uses the portable ones.
const WhisperKernels::Set kAvx2{"avx2", halfToFloatAvx2, floatToHalfAvx2, brainToFloatAvx2,
                                dotHalfAvx2, dotBrainAvx2, dotInt8Avx2, expSumAvx2, geluAvx2};
const WhisperKernels::Set kAvx512{"avx512-vnni",       halfToFloatAvx512,          floatToHalfAvx512,
                                  brainToFloatAvx512,  dotHalfAvx512,              dotBrainAvx512,
                                  dotInt8Avx512,       expSumAvx512,               geluAvx512,
                                  tileAvx512<Stored::f32>, tileAvx512<Stored::f16>, tileAvx512<Stored::bf16>};

// Half-precision conversions, asked of the processor itself: clang 14 (Debian 12's) has no name
// for them in __builtin_cpu_supports.
bool hasF16c() {
    // Leaf 1 reports the feature in ecx. __get_cpuid returns 0 when the processor lacks the leaf,
    // which then counts as no support.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

}  // namespace

namespace WhisperKernels {

std::vector<const Set*> supported() {
    // Makes the feature tests below valid even when this runs before the program's constructors
    // have.
    __builtin_cpu_init();
    std::vector<const Set*> sets;
    // All three features are needed, because every AVX2 function is compiled for all of them. The
    // AVX-512 functions name them as well, so that set is tested on top of this.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && hasF16c();
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni"))
        sets.push_back(&kAvx512);
    if (avx2) sets.push_back(&kAvx2);
    // Needs no special instructions and is added in every case, so the list is never empty and
    // best() can take its front.
    sets.push_back(&kPortable);
    return sets;
}

const Set& best() {
    // Chosen once, on the first call; the initialisation of a local static is thread-safe. The
    // list is temporary, but its pointers lead to constants that last as long as the program.
    static const Set* const chosen = supported().front();
    return *chosen;
}

// The set used for tiles can therefore differ from best(): on a processor with AVX2 only, the dot
// products are vectorised and the tiles are portable.
const Set& tiles() { return best().tileHalf ? best() : kPortable; }

// Comparing addresses is enough, as each set exists once. It is true only when the AVX-512 set was
// chosen.
bool vectorTiles() { return &tiles() != &kPortable; }

}  // namespace WhisperKernels
