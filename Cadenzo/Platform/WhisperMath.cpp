#include "Platform/WhisperMath.h"

#include "Platform/WhisperThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace WhisperMath {

void linear(const float* x, int rows, int in, const float* w, const float* bias, int out, float* y) {
    if (rows == 1) {
        cblas_sgemv(CblasRowMajor, CblasNoTrans, out, in, 1.0f, w, in, x, 1, 0.0f, y, 1);
    } else {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, out, in, 1.0f, x, in, w, in, 0.0f, y, out);
    }
    if (bias) {
        for (int r = 0; r < rows; ++r) {
            float* row = y + size_t(r) * out;
            for (int c = 0; c < out; ++c) row[c] += bias[c];
        }
    }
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
