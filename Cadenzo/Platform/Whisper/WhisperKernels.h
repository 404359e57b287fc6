#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The innermost loops of the Whisper runtime: conversions between fp32 and the 16-bit formats
// weights are kept in, and the dot products of one weight row with an input vector. Each set
// has a portable form and forms for the vector instructions of newer CPUs; a faster set gives
// the same results as the portable one: the integer dot product and the conversions exactly,
// the float dot products up to the order in which they add.
namespace WhisperKernels {

struct Set {
    const char* name;
    // IEEE half precision to fp32 and back, the latter rounding to nearest even; a value beyond
    // the half range becomes an infinity.
    void (*halfToFloat)(const uint16_t* in, float* out, size_t count);
    void (*floatToHalf)(const float* in, uint16_t* out, size_t count);
    // bfloat16 (the upper half of an fp32) to fp32.
    void (*brainToFloat)(const uint16_t* in, float* out, size_t count);
    // Σ w[k]·x[k] over count values, the weights in half precision or bfloat16.
    float (*dotHalf)(const uint16_t* w, const float* x, size_t count);
    float (*dotBrain)(const uint16_t* w, const float* x, size_t count);
    // Σ w[k]·x[k] of 8-bit weights and 16-bit inputs, exactly.
    int64_t (*dotInt8)(const int8_t* w, const int16_t* x, size_t count);
    // x[k] = exp(x[k] − shift) in place, for x[k] ≤ shift (a row of attention scores less its
    // largest); returns their sum. The vector forms are within a few units of the last place.
    float (*expSum)(float* x, size_t count, float shift);
    // GELU with the error function, x·Φ(x), in place. The vector forms are within a few units
    // of the last place.
    void (*gelu)(float* x, size_t count);

    // One tile of a matrix product y = x · wᵀ with w arranged in strips (kStripWidth of its rows
    // at a time, stored k by k: strip[k][j] = w[j][k]): up to kTileRows rows of x (a row-major
    // matrix with row stride ldx) times one strip, over kc steps of k. Columns [first, last) of
    // the strip go to y (row stride ldy), or are added to it with `accumulate`. One form per
    // precision the strip is kept in. The AVX2 set has none (BLAS does better there), and the
    // portable ones serve only where no faster set has them.
    using Tile = void (*)(const float* x, size_t ldx, int rows, const void* strip, int kc, float* y, size_t ldy,
                          int first, int last, bool accumulate);
    Tile tileFloat = nullptr;
    Tile tileHalf = nullptr;
    Tile tileBrain = nullptr;
};

constexpr int kStripWidth = 32;
constexpr int kTileRows = 12;

// The fastest set this CPU runs.
const Set& best();

// Every set this CPU runs, the fastest first and the portable one last.
std::vector<const Set*> supported();

// The set whose tile kernels a product of a matrix in strips uses: the fastest one that has
// them. `vectorTiles()` tells whether that is a vector form, worth arranging matrices for.
const Set& tiles();
bool vectorTiles();

}  // namespace WhisperKernels
