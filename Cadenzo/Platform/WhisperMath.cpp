/*
 * Computes the matrix products, norms, activations and attention that the transformer layers are
 * built from. The pooled functions cut their output into ranges of columns, rows, elements or
 * heads, and each chunk writes just its own range, so the chunks need no locking. The linear
 * functions hand each range to linearColumns, which also serves callers that schedule the work
 * themselves. Output buffers belong to the caller and must already have their full size.
 */
#include "Platform/WhisperMath.h"

#include "Platform/WhisperInt8Matrix.h"
#include "Platform/WhisperThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace WhisperMath {

// Output column c depends only on row c of w, so a range of columns is a product with a slice of
// the weight rows. It lands at y + begin with the full row stride `out`, leaving the other columns
// untouched.
void linearColumns(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y,
                   size_t begin, size_t end) {
    const int columns = int(end - begin);
    const float* weights = w + begin * size_t(in);
    if (rows == 1) {
        cblas_sgemv(CblasRowMajor, CblasNoTrans, columns, in, 1.0f, weights, in, x, 1, 0.0f, y + begin, 1);
    } else {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, columns, in, 1.0f, x, in, weights, in, 0.0f,
                    y + begin, out);
    }
    if (bias) {
        for (int r = 0; r < rows; ++r) {
            float* row = y + size_t(r) * out;
            for (size_t c = begin; c < end; ++c) row[c] += bias[c];
        }
    }
}

void linearColumns(const float* x, int rows, const WhisperInt8Matrix& w, const float* bias, float* y, size_t begin,
                   size_t end) {
    const size_t out = size_t(w.rows());
    for (int r = 0; r < rows; ++r) {
        float* row = y + size_t(r) * out;
        // The row pointer is passed without adding begin, because multiply indexes its output by
        // the absolute row number.
        w.multiply(x + size_t(r) * w.columns(), row, begin, end);
        if (bias)
            for (size_t c = begin; c < end; ++c) row[c] += bias[c];
    }
}

size_t columnGrain(size_t columns, size_t workPerColumn, const WhisperThreadPool& pool) {
    // About four chunks per thread, but none under ~256 K multiply-adds (a few tens of
    // microseconds): a decoder step's small products then take few rounds of handing out.
    const size_t byThreads = columns / (4 * size_t(pool.size()));
    // For 1280 columns of 1280 multiply-adds on 8 threads, byThreads is 40 and byWork 204, so the
    // chunk becomes 208 columns. With 1500 input rows byWork drops to 0 and the chunk is 48.
    const size_t byWork = (size_t(1) << 18) / std::max<size_t>(1, workPerColumn);
    return (std::max<size_t>({16, byThreads, byWork}) + 15) / 16 * 16;
}

void linear(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y,
            WhisperThreadPool& pool) {
    pool.parallelFor(size_t(out), columnGrain(size_t(out), size_t(rows) * in, pool),
                     [&](size_t begin, size_t end) { linearColumns(x, rows, in, w, bias, out, y, begin, end); });
}

void linear(const float* x, int rows, const WhisperInt8Matrix& w, const float* bias, float* y, WhisperThreadPool& pool) {
    pool.parallelFor(size_t(w.rows()), columnGrain(size_t(w.rows()), size_t(rows) * w.columns(), pool),
                     [&](size_t begin, size_t end) { linearColumns(x, rows, w, bias, y, begin, end); });
}

void layerNorm(const float* x, int rows, int width, const float* gain, const float* bias, float* y,
               WhisperThreadPool& pool) {
    pool.parallelFor(size_t(rows), 16, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            const float* in = x + r * width;
            float* outRow = y + r * width;
            // The sums run in double to limit the rounding error over wide rows.
            double sum = 0;
            for (int i = 0; i < width; ++i) sum += in[i];
            const float mean = float(sum / width);
            double squares = 0;
            for (int i = 0; i < width; ++i) {
                const float d = in[i] - mean;
                squares += double(d) * d;
            }
            // The 1e-5 inside the root keeps the division finite for a constant row, which then
            // comes out as just the bias.
            const float scale = float(1.0 / std::sqrt(squares / width + 1e-5));
            for (int i = 0; i < width; ++i) outRow[i] = (in[i] - mean) * scale * gain[i] + bias[i];
        }
    });
}

void gelu(float* x, size_t count, WhisperThreadPool& pool) {
    pool.parallelFor(count, 16384, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * float(M_SQRT1_2)));
    });
}

void attention(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, int queries, int keys,
               int heads, int headWidth, bool causal, float* out, int ldo, WhisperThreadPool& pool) {
    const float scale = 1.0f / std::sqrt(float(headWidth));
    // A decoder step's attention is too small to be worth waking the pool.
    const size_t grain = size_t(queries) * keys * headWidth < 65536 ? size_t(heads) : 1;
    // A grain equal to `heads` makes parallelFor run everything on the caller. One query over 448
    // keys of width 64 is 28672, below the limit; over 1500 keys it is 96000 and each head becomes
    // a chunk.
    pool.parallelFor(size_t(heads), grain, [&](size_t begin, size_t end) {
        std::vector<float> scores(size_t(queries) * keys);
        for (size_t h = begin; h < end; ++h) {
            const size_t offset = h * headWidth;
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, queries, keys, headWidth, scale, q + offset, ldq,
                        k + offset, ldk, 0.0f, scores.data(), keys);
            for (int i = 0; i < queries; ++i) {
                float* row = scores.data() + size_t(i) * keys;
                // With 3 new queries and 10 keys, the queries see 8, 9 and 10 keys. A causal call
                // needs keys ≥ queries, or a row would have none to see.
                const int visible = causal ? keys - queries + i + 1 : keys;
                // Subtracting the largest score keeps every exponential at or below 1, so none
                // overflows, and the sum is at least 1.
                const float top = *std::max_element(row, row + visible);
                float sum = 0;
                for (int j = 0; j < visible; ++j) {
                    row[j] = std::exp(row[j] - top);
                    sum += row[j];
                }
                const float inverse = 1.0f / sum;
                for (int j = 0; j < visible; ++j) row[j] *= inverse;
                // The product below reads whole rows, so the hidden keys must weigh exactly zero.
                std::fill(row + visible, row + keys, 0.0f);
            }
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, queries, headWidth, keys, 1.0f, scores.data(), keys,
                        v + offset, ldv, 0.0f, out + offset, ldo);
        }
    });
}

}  // namespace WhisperMath
