#include "Platform/WhisperMath.h"

#include "Platform/WhisperInt8Matrix.h"
#include "Platform/WhisperThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace WhisperMath {

void linear(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y,
            WhisperThreadPool& pool) {
    // Pieces of 16 columns or more, about four per thread.
    const size_t grain = std::max<size_t>(16, (size_t(out) / (4 * size_t(pool.size())) + 15) / 16 * 16);
    pool.parallelFor(size_t(out), grain, [&](size_t begin, size_t end) {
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
    });
}

void linear(const float* x, int rows, const WhisperInt8Matrix& w, const float* bias, float* y, WhisperThreadPool& pool) {
    const size_t out = size_t(w.rows());
    const size_t grain = std::max<size_t>(16, (out / (4 * size_t(pool.size())) + 15) / 16 * 16);
    pool.parallelFor(out, grain, [&](size_t begin, size_t end) {
        for (int r = 0; r < rows; ++r) {
            float* row = y + size_t(r) * out;
            w.multiply(x + size_t(r) * w.columns(), row, begin, end);
            if (bias)
                for (size_t c = begin; c < end; ++c) row[c] += bias[c];
        }
    });
}

void layerNorm(const float* x, int rows, int width, const float* gain, const float* bias, float* y,
               WhisperThreadPool& pool) {
    pool.parallelFor(size_t(rows), 16, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            const float* in = x + r * width;
            float* outRow = y + r * width;
            double sum = 0;
            for (int i = 0; i < width; ++i) sum += in[i];
            const float mean = float(sum / width);
            double squares = 0;
            for (int i = 0; i < width; ++i) {
                const float d = in[i] - mean;
                squares += double(d) * d;
            }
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
    pool.parallelFor(size_t(heads), 1, [&](size_t begin, size_t end) {
        std::vector<float> scores(size_t(queries) * keys);
        for (size_t h = begin; h < end; ++h) {
            const size_t offset = h * headWidth;
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, queries, keys, headWidth, scale, q + offset, ldq,
                        k + offset, ldk, 0.0f, scores.data(), keys);
            for (int i = 0; i < queries; ++i) {
                float* row = scores.data() + size_t(i) * keys;
                const int visible = causal ? keys - queries + i + 1 : keys;
                const float top = *std::max_element(row, row + visible);
                float sum = 0;
                for (int j = 0; j < visible; ++j) {
                    row[j] = std::exp(row[j] - top);
                    sum += row[j];
                }
                const float inverse = 1.0f / sum;
                for (int j = 0; j < visible; ++j) row[j] *= inverse;
                std::fill(row + visible, row + keys, 0.0f);
            }
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, queries, headWidth, keys, 1.0f, scores.data(), keys,
                        v + offset, ldv, 0.0f, out + offset, ldo);
        }
    });
}

}  // namespace WhisperMath
