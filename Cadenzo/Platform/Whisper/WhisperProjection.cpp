/*
 * Computes several projections of one input in a single round of the pool. Their output columns
 * are laid end to end as one range, which the pool cuts into chunks without regard to where a
 * projection ends. Each chunk then works out which columns of which projection it covers,
 * multiplies them and applies GELU while they are fresh.
 */
#include "Platform/Whisper/WhisperProjection.h"

#include "Platform/Whisper/WhisperKernels.h"
#include "Platform/Whisper/WhisperMath.h"
#include "Platform/Whisper/WhisperThreadPool.h"

#include <algorithm>

void WhisperProjection::run(const float* x, int rows, int in, std::initializer_list<WhisperProjection> projections,
                            WhisperThreadPool& pool) {
    const auto outputs = [](const WhisperProjection& p) {
        return size_t(p.linear.packed.empty() ? p.linear.weight.rows() : p.linear.packed.rows());
    };
    size_t total = 0;
    bool packed = false;
    for (const auto& p : projections) {
        total += outputs(p);
        packed = packed || !p.linear.packed.empty();
    }
    // The 8-bit products take the input as 16-bit integers, made once for every chunk.
    thread_local std::vector<WhisperInt8Matrix::Input> callerInputs;
    // A thread_local named inside the lambda would mean the instance of the thread running it,
    // empty on a worker; capturing a reference makes the chunks read the caller's rows.
    std::vector<WhisperInt8Matrix::Input>& quantized = callerInputs;   // the caller's, for every thread
    if (packed) WhisperMath::quantizeRows(x, rows, in, quantized);
    pool.parallelFor(total, WhisperMath::columnGrain(total, pool), [&](size_t begin, size_t end) {
        size_t offset = 0;
        for (const auto& p : projections) {
            const size_t out = outputs(p);
            // With three projections of 100 outputs, chunk [150, 250) skips the first, takes
            // columns [50, 100) of the second and [0, 50) of the third. For a projection outside
            // the chunk the differences may wrap around, but they are not used.
            const size_t low = std::max(begin, offset), high = std::min(end, offset + out);
            const size_t first = low - offset, last = high - offset;
            offset += out;
            if (low >= high) continue;
            const float* bias = p.linear.bias.empty() ? nullptr : p.linear.bias.data();
            if (!p.linear.packed.empty()) {
                WhisperMath::linearColumns(quantized, p.linear.packed, bias, p.y, first, last);
            } else {
                WhisperMath::linearColumns(x, rows, p.linear.weight, bias, p.y, first, last);
            }
            if (p.gelu)
                for (int r = 0; r < rows; ++r) WhisperKernels::best().gelu(p.y + size_t(r) * out + first, last - first);
        }
    });
}
