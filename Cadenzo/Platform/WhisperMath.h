#pragma once

#include <cstddef>

class WhisperInt8Matrix;
class WhisperThreadPool;

// The building blocks of the Whisper transformer, on row-major fp32 matrices. Matrix products
// go through BLAS; the row-wise work is split over the pool.
namespace WhisperMath {

// y[rows][out] = x[rows][in] · w[out][in]ᵀ (+ bias[out] when given), the output columns shared
// out over the pool (BLAS itself runs single-threaded inside each chunk).
void linear(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y,
            WhisperThreadPool& pool);

// The same with the weights as 8-bit rows; the rows of x run one after another.
void linear(const float* x, int rows, const WhisperInt8Matrix& w, const float* bias, float* y, WhisperThreadPool& pool);

// The two products above for the output columns [begin, end) only, on the calling thread.
void linearColumns(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y,
                   size_t begin, size_t end);
void linearColumns(const float* x, int rows, const WhisperInt8Matrix& w, const float* bias, float* y, size_t begin,
                   size_t end);
// How many output columns make one chunk of work for the pool, for products of
// `workPerColumn` multiply-adds per output column.
size_t columnGrain(size_t columns, size_t workPerColumn, const WhisperThreadPool& pool);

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
