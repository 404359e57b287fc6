#pragma once

#include "Platform/Whisper/WhisperInt8Matrix.h"

#include <cstddef>
#include <vector>

class WhisperMatrix;
class WhisperThreadPool;

// The building blocks of the Whisper transformer, on row-major fp32 activations. Products of
// many rows run on our tile kernels (matrices in strips) or BLAS, those of single rows on our
// integer and 16-bit dot products; the work is split over the pool.
namespace WhisperMath {

// y[rows][out] = x[rows][in] · wᵀ (+ bias[out] when given), w being [out][in]; the output
// columns are shared out over the pool (BLAS runs single-threaded inside each chunk).
void linear(const float* x, int rows, const WhisperMatrix& w, const float* bias, float* y, WhisperThreadPool& pool);

// The same with the weights as 8-bit rows, x given as its rows quantized to 16 bits.
void linear(const std::vector<WhisperInt8Matrix::Input>& x, const WhisperInt8Matrix& w, const float* bias, float* y,
            WhisperThreadPool& pool);

// The two products above for the output columns [begin, end) only, on the calling thread. A
// matrix in strips runs on the tile kernels; a row-major 16-bit one is widened to fp32 a block
// of columns at a time for BLAS.
void linearColumns(const float* x, int rows, const WhisperMatrix& w, const float* bias, float* y, size_t begin,
                   size_t end);
void linearColumns(const std::vector<WhisperInt8Matrix::Input>& x, const WhisperInt8Matrix& w, const float* bias,
                   float* y, size_t begin, size_t end);

// The rows of x quantized for the 8-bit products.
void quantizeRows(const float* x, int rows, int in, std::vector<WhisperInt8Matrix::Input>& out);

// How many output columns make one chunk of work for the pool: an equal share for each thread.
size_t columnGrain(size_t columns, const WhisperThreadPool& pool);

// Layer normalisation of each row (ε = 1e-5), scaled by gain and shifted by bias.
void layerNorm(const float* x, int rows, int width, const float* gain, const float* bias, float* y,
               WhisperThreadPool& pool);

// GELU with the exact error function, in place.
void gelu(float* x, size_t count, WhisperThreadPool& pool);

// Multi-head scaled dot-product attention. q holds `queries` rows, k and v hold `keys` rows,
// each row `heads` × headWidth wide with the given row strides; out receives `queries` rows of
// heads × headWidth. With `causal`, query i sees keys up to keys − queries + i.
void attention(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, int queries, int keys,
               int heads, int headWidth, bool causal, float* out, int ldo, WhisperThreadPool& pool);

}  // namespace WhisperMath
