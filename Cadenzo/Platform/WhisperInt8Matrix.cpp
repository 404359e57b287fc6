/*
 * Stores a float matrix as signed bytes with one scale per row and multiplies it by a float
 * vector. The constructor does the rounding once; multiply then widens the bytes back to float
 * inside a dot product and applies the row's scale to the sum. The dot product comes in three
 * forms, and the widest one the processor supports is picked at run time.
 */
#include "Platform/WhisperInt8Matrix.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace {

float dotPortable(const int8_t* w, const float* x, int n) {
    float sum = 0;
    for (int k = 0; k < n; ++k) sum += float(w[k]) * x[k];
    return sum;
}

__attribute__((target("avx2,fma"))) float dotAvx2(const int8_t* w, const float* x, int n) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    int k = 0;
    // Whole blocks of 16 only; the rest goes to dotPortable, so n = 20 makes one round here and
    // leaves 4 elements.
    for (; k + 16 <= n; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k));
        const __m256 w0 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(bytes));
        // The widening reads just the low 8 bytes, so the upper half is shifted down first.
        const __m256 w1 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(bytes, 8)));
        a0 = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + k), a0);
        a1 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(x + k + 8), a1);
    }
    const __m256 a = _mm256_add_ps(a0, a1);
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s) + dotPortable(w + k, x + k, n - k);
}

// GCC 12 reports the intentionally undefined lanes inside its AVX-512 conversion intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f"))) float dotAvx512(const int8_t* w, const float* x, int n) {
    __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps();
    int k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k + 16));
        a0 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(b0)), _mm512_loadu_ps(x + k), a0);
        a1 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(b1)), _mm512_loadu_ps(x + k + 16), a1);
    }
    // _mm512_store_ps requires a 64-byte aligned target.
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, _mm512_add_ps(a0, a1));
    float sum = 0;
    for (const float lane : lanes) sum += lane;
    return sum + dotPortable(w + k, x + k, n - k);
}
#pragma GCC diagnostic pop

using Dot = float (*)(const int8_t*, const float*, int);

// Tests the widest form first, since a processor with AVX-512 also passes the AVX2 test. The forms
// add in different orders, so their last bits may differ between machines.
Dot bestDot() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return dotAvx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return dotAvx2;
    return dotPortable;
}

}  // namespace

WhisperInt8Matrix::WhisperInt8Matrix(const float* weights, int rows, int columns)
    : m_rows(rows), m_columns(columns), m_values(size_t(rows) * columns), m_scales(size_t(rows)) {
    for (int r = 0; r < rows; ++r) {
        const float* row = weights + size_t(r) * columns;
        float largest = 0;
        for (int k = 0; k < columns; ++k) largest = std::max(largest, std::abs(row[k]));
        // A largest magnitude of 0.254 gives a scale of 0.002, so −0.1 is stored as −50. A row of
        // zeros takes 1 to avoid dividing by zero, and stored values stay within ±127.
        const float scale = largest > 0 ? largest / 127.0f : 1.0f;
        m_scales[size_t(r)] = scale;
        int8_t* out = &m_values[size_t(r) * columns];
        for (int k = 0; k < columns; ++k) out[k] = int8_t(std::lround(row[k] / scale));
    }
}

void WhisperInt8Matrix::multiply(const float* x, float* y, size_t begin, size_t end) const {
    // Chosen on the first call and kept; initialisation of a local static is thread-safe, so pool
    // threads may arrive together.
    static const Dot dot = bestDot();
    for (size_t r = begin; r < end; ++r) y[r] = m_scales[r] * dot(&m_values[r * size_t(m_columns)], x, m_columns);
}
