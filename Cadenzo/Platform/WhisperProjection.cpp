/*
 * Runs several projections of the same input in one round of the pool, by treating their output
 * columns as one long range and cutting that into chunks.
 */
#include "Platform/WhisperProjection.h"

#include "Platform/WhisperMath.h"
#include "Platform/WhisperThreadPool.h"

#include <algorithm>
#include <cmath>

void WhisperProjection::run(const float* x, int rows, int in, std::initializer_list<WhisperProjection> projections,
                            WhisperThreadPool& pool) {
    size_t total = 0;
    for (const auto& p : projections) total += size_t(p.out);
    pool.parallelFor(total, WhisperMath::columnGrain(total, size_t(rows) * in, pool), [&](size_t begin, size_t end) {
        size_t offset = 0;
        for (const auto& p : projections) {
            // With two outputs of 1280 columns, the chunk [1200, 1400) covers columns 1200 to 1279
            // of the first and 0 to 119 of the second.
            const size_t low = std::max(begin, offset), high = std::min(end, offset + size_t(p.out));
            const size_t first = low - offset, last = high - offset;
            // Must advance before the skip, or later projections would be placed wrongly.
            offset += size_t(p.out);
            if (low >= high) continue;
            const float* bias = p.linear.bias.empty() ? nullptr : p.linear.bias.data();
            if (!p.linear.packed.empty()) {
                WhisperMath::linearColumns(x, rows, p.linear.packed, bias, p.y, first, last);
            } else {
                WhisperMath::linearColumns(x, rows, in, p.linear.weight.data(), bias, p.out, p.y, first, last);
            }
            // GELU works on single elements, so a chunk can apply it to its own columns while
            // others are still computing.
            if (p.gelu) {
                for (int r = 0; r < rows; ++r) {
                    float* row = p.y + size_t(r) * p.out;
                    for (size_t c = first; c < last; ++c)
                        row[c] = 0.5f * row[c] * (1.0f + std::erf(row[c] * float(M_SQRT1_2)));
                }
            }
        }
    });
}
