/*
 * Computes the dense layers of a transformer on row-major fp32 data: linear products with optional
 * bias, layer normalisation, GELU and multi-head softmax attention. The pool versions of linear
 * cut the output columns into ranges and pass each to linearColumns, which picks a kernel by the
 * matrix's layout, row count and precision and then adds the bias. Integer products take inputs
 * that quantizeRows has prepared beforehand. Tasks write disjoint parts of the output, so they
 * need no locks, and scratch buffers are thread_local. Inputs to the products must not overlap the
 * output, which is overwritten while they are still being read.
 */
#include "Platform/Whisper/WhisperMath.h"

#include "Platform/Whisper/WhisperKernels.h"
#include "Platform/Whisper/WhisperMatrix.h"
#include "Platform/Whisper/WhisperThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

namespace WhisperMath {

namespace {

// A 16-bit matrix is widened into fp32 this many values at a time (8 MB), and never fewer than
// 64 columns: BLAS packs the whole input again for every product, so many narrow products
// cost more than the larger buffer.
constexpr size_t kWidenedValues = size_t(1) << 21;
constexpr size_t kFewestWidenedColumns = 64;

// Runs after the product, which overwrites y. Both y's row and bias are indexed by the absolute
// output column, so a caller passes the full bias even for a partial range; null means no bias.
void addBias(float* y, int rows, size_t out, const float* bias, size_t begin, size_t end) {
    if (!bias) return;
    for (int r = 0; r < rows; ++r) {
        float* row = y + size_t(r) * out;
        for (size_t c = begin; c < end; ++c) row[c] += bias[c];
    }
}

// The product of a matrix in strips, by tiles of kTileRows rows and one strip, the steps of k
// cut into equal blocks of at most kMostSteps so that a tile's share of x stays in the cache.
constexpr size_t kMostSteps = 1536;

void tiledColumns(const float* x, int rows, const WhisperMatrix& w, float* y, size_t begin, size_t end) {
    using WhisperKernels::kStripWidth;
    using WhisperKernels::kTileRows;
    const WhisperKernels::Set& kernels = WhisperKernels::tiles();
    const WhisperKernels::Set::Tile tile = w.precision() == WhisperMatrix::Precision::f32   ? kernels.tileFloat
                                           : w.precision() == WhisperMatrix::Precision::f16 ? kernels.tileHalf
                                                                                             : kernels.tileBrain;
    const size_t in = size_t(w.columns());
    const size_t out = size_t(w.rows());
    const size_t blocks = (in + kMostSteps - 1) / kMostSteps;
    // Rounding up twice gives nearly equal blocks instead of a full one and a sliver: 1537 inputs
    // make 2 blocks of 769 and 768 steps, not 1536 and 1.
    const size_t steps = (in + blocks - 1) / blocks;
    for (size_t k = 0; k < in; k += steps) {
        const int count = int(std::min(steps, in - k));
        for (size_t s = begin / kStripWidth; s * kStripWidth < end; ++s) {
            const size_t stripBegin = s * kStripWidth;
            // A range may start or stop inside a strip. For columns 40 to 70, strip 1 gives first
            // 8 and last 32, and strip 2 gives first 0 and last 6.
            const int first = int(std::max(begin, stripBegin) - stripBegin);
            const int last = int(std::min(end, stripBegin + kStripWidth) - stripBegin);
            const std::byte* strip = w.strip(s, k);
            // The first block of k overwrites y and later ones add to it, so the block at k = 0
            // has to run first.
            for (int r = 0; r < rows; r += kTileRows)
                tile(x + size_t(r) * in + k, in, std::min(kTileRows, rows - r), strip, count, y + size_t(r) * out + stripBegin,
                     out, first, last, k > 0);
        }
    }
}

}  // namespace

// Fills only columns [begin, end) of y, which correspond to rows of w; the row stride of y stays
// the full w.rows(), so threads can fill separate ranges of one output.
void linearColumns(const float* x, int rows, const WhisperMatrix& w, const float* bias, float* y, size_t begin,
                   size_t end) {
    if (begin >= end) return;
    const int in = w.columns();
    const size_t out = size_t(w.rows());
    if (w.inStrips()) {
        tiledColumns(x, rows, w, y, begin, end);
    } else if (rows == 1) {
        w.multiply(x, y, begin, end);
    } else if (w.precision() == WhisperMatrix::Precision::f32) {
        const float* weights = reinterpret_cast<const float*>(w.data()) + begin * size_t(in);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, int(end - begin), in, 1.0f, x, in, weights, in, 0.0f,
                    y + begin, int(out));
    } else {
        thread_local std::vector<float> widened;
        // With 1280 inputs a block is 2097152 / 1280 = 1638 columns; beyond 32768 inputs the
        // quotient drops under 64 and the minimum takes over, letting the buffer grow past its
        // usual size.
        const size_t block = std::max(kFewestWidenedColumns, kWidenedValues / size_t(std::max(1, in)));
        for (size_t first = begin; first < end; first += block) {
            const size_t last = std::min(end, first + block);
            widened.resize((last - first) * size_t(in));
            w.widen(first, last, widened.data());
            // A beta of zero makes BLAS overwrite y, so its earlier contents don't matter; the
            // widened rows start at column first, hence the matching offset into y.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, int(last - first), in, 1.0f, x, in,
                        widened.data(), in, 0.0f, y + first, int(out));
        }
    }
    addBias(y, rows, out, bias, begin, end);
}

void linearColumns(const std::vector<WhisperInt8Matrix::Input>& x, const WhisperInt8Matrix& w, const float* bias,
                   float* y, size_t begin, size_t end) {
    w.multiply(x, y, begin, end);
    addBias(y, int(x.size()), size_t(w.rows()), bias, begin, end);
}

// Quantizing once up front lets all column ranges of the later product share the same inputs.
void quantizeRows(const float* x, int rows, int in, std::vector<WhisperInt8Matrix::Input>& out) {
    out.resize(size_t(rows));
    for (int r = 0; r < rows; ++r) WhisperInt8Matrix::quantize(x + size_t(r) * in, in, out[size_t(r)]);
}

size_t columnGrain(size_t columns, const WhisperThreadPool& pool) {
    // One round of the pool hands each thread one chunk; whole strips keep the chunks' edges on
    // the edges of the tiles.
    const size_t threads = size_t(pool.size());
    const size_t strip = WhisperKernels::kStripWidth;
    // Rounds the per-thread share up to whole strips: 1280 columns on 6 threads give 214, then
    // 224. The outer maximum keeps the grain above zero when there are no columns.
    return std::max(strip, ((columns + threads - 1) / threads + strip - 1) / strip * strip);
}

void linear(const float* x, int rows, const WhisperMatrix& w, const float* bias, float* y, WhisperThreadPool& pool) {
    pool.parallelFor(size_t(w.rows()), columnGrain(size_t(w.rows()), pool),
                     [&](size_t begin, size_t end) { linearColumns(x, rows, w, bias, y, begin, end); });
}

void linear(const std::vector<WhisperInt8Matrix::Input>& x, const WhisperInt8Matrix& w, const float* bias, float* y,
            WhisperThreadPool& pool) {
    pool.parallelFor(size_t(w.rows()), columnGrain(size_t(w.rows()), pool),
                     [&](size_t begin, size_t end) { linearColumns(x, w, bias, y, begin, end); });
}

// Works in place too, since a row's mean and scale are finished before its first write. Unlike the
// linear bias, gain and bias are both required.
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
            // The small term under the root keeps the scale finite for a row of equal values,
            // whose squares sum to about zero.
            const float scale = float(1.0 / std::sqrt(squares / width + 1e-5));
            for (int i = 0; i < width; ++i) outRow[i] = (in[i] - mean) * scale * gain[i] + bias[i];
        }
    });
}

void gelu(float* x, size_t count, WhisperThreadPool& pool) {
    pool.parallelFor(count, 16384, [&](size_t begin, size_t end) { WhisperKernels::best().gelu(x + begin, end - begin); });
}

// Heads lie side by side in the columns of q, k, v and out, each headWidth wide, so a column
// offset selects a head without copying.
void attention(const float* q, int ldq, const float* k, int ldk, const float* v, int ldv, int queries, int keys,
               int heads, int headWidth, bool causal, float* out, int ldo, WhisperThreadPool& pool) {
    const float scale = 1.0f / std::sqrt(float(headWidth));
    // The work goes out by head and by blocks of queries, so that more threads than heads have
    // a share; a decoder step's attention is too small to be worth waking the pool.
    constexpr int kQueryBlock = 64;
    const size_t queryBlocks = size_t((queries + kQueryBlock - 1) / kQueryBlock);
    const size_t tasks = size_t(heads) * queryBlocks;
    // A grain of all tasks leaves a single chunk: 8 heads, 1 query, 100 keys and width 64 make
    // 51200, below the limit.
    const size_t grain = size_t(heads) * queries * keys * headWidth < 65536 ? tasks : 1;
    pool.parallelFor(tasks, grain, [&](size_t begin, size_t end) {
        thread_local std::vector<float> scores;
        for (size_t task = begin; task < end; ++task) {
            // The quotient is the head and the remainder the query block: with 100 queries there
            // are 2 blocks, so task 3 is head 1, queries 64 to 99.
            const size_t offset = (task / queryBlocks) * size_t(headWidth);
            const int first = int(task % queryBlocks) * kQueryBlock;
            const int count = std::min(kQueryBlock, queries - first);
            scores.resize(size_t(count) * keys);
            // A single query (a decoder step) is a product of a matrix and a vector, which BLAS
            // runs without packing its operands first.
            const bool single = count == 1;
            if (single) {
                cblas_sgemv(CblasRowMajor, CblasNoTrans, keys, headWidth, scale, k + offset, ldk,
                            q + size_t(first) * ldq + offset, 1, 0.0f, scores.data(), 1);
            } else {
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, keys, headWidth, scale,
                            q + size_t(first) * ldq + offset, ldq, k + offset, ldk, 0.0f, scores.data(), keys);
            }
            for (int i = 0; i < count; ++i) {
                float* row = scores.data() + size_t(i) * keys;
                // Causal queries align with the last keys, so earlier keys stay visible to all of
                // them: with 10 keys and 4 queries, the first sees 7 and the last 10. At least one
                // key must be visible for the maximum below to exist.
                const int visible = causal ? keys - queries + first + i + 1 : keys;
                const float top = *std::max_element(row, row + visible);
                // Subtracting the largest score keeps every exponent at or below zero, so nothing
                // overflows, and its own term of about 1 keeps the sum away from zero.
                const float inverse = 1.0f / WhisperKernels::best().expSum(row, size_t(visible), top);
                for (int j = 0; j < visible; ++j) row[j] *= inverse;
                // The product below runs over all keys, so hidden ones need a weight of exactly
                // zero.
                std::fill(row + visible, row + keys, 0.0f);
            }
            if (single) {
                cblas_sgemv(CblasRowMajor, CblasTrans, keys, headWidth, 1.0f, v + offset, ldv, scores.data(), 1, 0.0f,
                            out + size_t(first) * ldo + offset, 1);
            } else {
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, count, headWidth, keys, 1.0f, scores.data(),
                            keys, v + offset, ldv, 0.0f, out + size_t(first) * ldo + offset, ldo);
            }
        }
    });
}

}  // namespace WhisperMath
