#include "PixelRuns.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PixelRuns {
namespace {

inline quint32 overPixel(quint32 source, quint32 under) { return source + byteMul(under, 255 - (source >> 24)); }

#if defined(__SSE2__)
// Four pixels widened to a channel a 16-bit lane: the first two, then the last two.
struct Wide {
    __m128i low, high;
};

inline Wide widen(__m128i pixels) {
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi8(pixels, zero), _mm_unpackhi_epi8(pixels, zero)};
}

inline Wide load(const quint32* pixels) { return widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels))); }

inline void store(quint32* out, const Wide& w) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w.low, w.high));
}

// x × a / 255 in every lane, rounded as byteMul() rounds.
inline __m128i lanesMul(__m128i x, __m128i a) {
    __m128i t = _mm_mullo_epi16(x, a);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    t = _mm_add_epi16(t, _mm_set1_epi16(0x80));
    return _mm_srli_epi16(t, 8);
}

// Four pixels scaled by four factors held in the low four 16-bit lanes of `k`.
inline Wide scaled(const Wide& pixels, __m128i k) {
    const __m128i pairs = _mm_unpacklo_epi16(k, k);  // k0 k0 k1 k1 k2 k2 k3 k3
    return {lanesMul(pixels.low, _mm_unpacklo_epi32(pairs, pairs)), lanesMul(pixels.high, _mm_unpackhi_epi32(pairs, pairs))};
}

// Four coverages as the low four 16-bit lanes.
inline __m128i coverages(const quint8* coverage) {
    qint32 four;
    std::memcpy(&four, coverage, sizeof four);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128());
}

// Each pixel's alpha in all four of its lanes.
inline __m128i alphas(__m128i wide) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, 0xff), 0xff); }
#endif

}  // namespace

void put(quint32* out, const quint32* colour, const quint8* coverage, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) store(out + i, scaled(load(colour + i), coverages(coverage + i)));
#endif
    for (; i < count; ++i) out[i] = byteMul(colour[i], coverage[i]);
}

void over(quint32* out, const quint32* colour, const quint8* coverage, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i full = _mm_set1_epi16(255);
    for (; i + 4 <= count; i += 4) {
        const Wide source = scaled(load(colour + i), coverages(coverage + i));
        const Wide under = load(out + i);
        store(out + i, {_mm_add_epi16(source.low, lanesMul(under.low, _mm_sub_epi16(full, alphas(source.low)))),
                        _mm_add_epi16(source.high, lanesMul(under.high, _mm_sub_epi16(full, alphas(source.high))))});
    }
#endif
    for (; i < count; ++i) out[i] = overPixel(byteMul(colour[i], coverage[i]), out[i]);
}

void keep(quint32* out, const quint32* mask, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    for (; i + 4 <= count; i += 4) {
        // Clear pixels stay clear (most of a text's), and where the mask is opaque everything is
        // kept as it is (a fade's middle): both are left untouched.
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(pixels, _mm_setzero_si128())) == 0xffff) continue;
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(m, opaque), opaque)) == 0xffff) continue;
        // The four alphas, moved to the bottom of their pixels and packed into 16-bit lanes.
        const __m128i a = _mm_srli_epi32(m, 24);
        store(out + i, scaled(widen(pixels), _mm_packs_epi32(a, a)));
    }
#endif
    for (; i < count; ++i) out[i] = byteMul(out[i], mask[i] >> 24);
}

}  // namespace PixelRuns
