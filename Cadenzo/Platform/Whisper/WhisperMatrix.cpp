/*
 * Holds a weight matrix as one untyped block of bytes and hands it to matrix products in the
 * layout each needs. A matrix starts row-major, filled by fromRows or through data(), and can be
 * switched once to strips, which replaces the block and sets m_strips. That flag decides which
 * accessors apply: strip() asserts that it is set, widen() and multiply() that it is not. Offsets
 * are counted in elements and scaled by the precision's element size.
 */
#include "Platform/Whisper/WhisperMatrix.h"

#include "Platform/Whisper/WhisperKernels.h"

#include <cblas.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

using WhisperKernels::kStripWidth;

// The storage is left uninitialised, so whoever builds a matrix this way must write its values
// before reading them. The factors are widened to size_t before multiplying, so that a large
// matrix does not overflow int.
WhisperMatrix::WhisperMatrix(int rows, int columns, Precision precision)
    : m_rows(rows),
      m_columns(columns),
      m_precision(precision),
      m_data(std::make_unique_for_overwrite<std::byte[]>(size_t(rows) * size_t(columns) * elementSize(precision))) {}

WhisperMatrix WhisperMatrix::fromRows(int rows, int columns, Precision precision, const RowSource& row) {
    WhisperMatrix matrix(rows, columns, precision);
    const WhisperKernels::Set& kernels = WhisperKernels::best();
    std::vector<float> values(static_cast<size_t>(columns));
    for (size_t r = 0; r < size_t(rows); ++r) {
        std::byte* out = matrix.m_data.get() + r * size_t(columns) * elementSize(precision);
        // An fp32 row is written by its source straight into the matrix; the 16-bit forms need the
        // one-row buffer `values` in between, which is reused from row to row.
        switch (precision) {
        case Precision::f32:
            row(r, reinterpret_cast<float*>(out));
            break;
        case Precision::f16:
            row(r, values.data());
            kernels.floatToHalf(values.data(), reinterpret_cast<uint16_t*>(out), values.size());
            break;
        case Precision::bf16: {
            row(r, values.data());
            auto* brain = reinterpret_cast<uint16_t*>(out);
            for (size_t k = 0; k < values.size(); ++k) {
                // Round to nearest even; a NaN stays a NaN.
                uint32_t bits;
                std::memcpy(&bits, &values[k], sizeof bits);
                // Adding 0x7fff plus the lowest kept bit carries upwards just above the halfway
                // point, or at it when the kept half is odd: 0x3f808000 gives 0x3f80, 0x3f818000
                // gives 0x3f82. A NaN skips the addition, which could carry out of its exponent,
                // and gets bit 0x40 so that dropping a payload held in the low half cannot turn it
                // into an infinity.
                brain[k] = (bits & 0x7fffffffu) > 0x7f800000u ? uint16_t((bits >> 16) | 0x40u)
                                                                : uint16_t((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
            }
            break;
        }
        }
    }
    return matrix;
}

size_t WhisperMatrix::bytes() const {
    // Strips count their padding: if kStripWidth were 16, a matrix of 20 rows would occupy 32.
    const size_t rows = m_strips ? (size_t(m_rows) + kStripWidth - 1) / kStripWidth * kStripWidth : size_t(m_rows);
    return rows * size_t(m_columns) * elementSize(m_precision);
}

void WhisperMatrix::arrangeInStrips() {
    if (m_strips) return;
    const size_t size = elementSize(m_precision);
    const size_t columns = size_t(m_columns);
    const size_t strips = (size_t(m_rows) + kStripWidth - 1) / kStripWidth;
    auto arranged = std::make_unique<std::byte[]>(strips * kStripWidth * columns * size);   // padding rows are zero
    // A block of steps at a time, so that the part of the strip being written stays in the cache.
    constexpr size_t kBlock = 256;
    const auto transpose = [&](auto element) {
        using T = decltype(element);
        for (size_t s = 0; s < strips; ++s) {
            T* strip = reinterpret_cast<T*>(arranged.get()) + s * kStripWidth * columns;
            // The last strip may have fewer real rows; its other lanes are not written and keep
            // the zeros they were allocated with.
            const size_t rows = std::min<size_t>(kStripWidth, size_t(m_rows) - s * kStripWidth);
            for (size_t block = 0; block < columns; block += kBlock) {
                const size_t end = std::min(columns, block + kBlock);
                for (size_t j = 0; j < rows; ++j) {
                    const T* in = reinterpret_cast<const T*>(m_data.get()) + (s * kStripWidth + j) * columns;
                    // Row j of the strip becomes lane j of each step, so neighbouring weights of
                    // one row end up kStripWidth elements apart.
                    for (size_t k = block; k < end; ++k) strip[k * kStripWidth + j] = in[k];
                }
            }
        }
    };
    // Values are moved, not converted, so fp16 and bf16 share the same 16-bit path.
    if (size == 2) {
        transpose(uint16_t{});
    } else {
        transpose(float{});
    }
    // Both copies exist up to this point; the row-major one is freed here, which invalidates
    // pointers taken from data() earlier.
    m_data = std::move(arranged);
    m_strips = true;
}

const std::byte* WhisperMatrix::strip(size_t s, size_t k) const {
    assert(m_strips);
    return m_data.get() + (s * size_t(m_columns) + k) * kStripWidth * elementSize(m_precision);
}

void WhisperMatrix::widen(size_t begin, size_t end, float* out) const {
    assert(!m_strips);
    // Output starts at out[0] for row `begin`, unlike multiply(), which writes row r to y[r].
    const size_t count = (end - begin) * size_t(m_columns);
    const std::byte* in = m_data.get() + begin * size_t(m_columns) * elementSize(m_precision);
    switch (m_precision) {
    case Precision::f32:
        std::memcpy(out, in, count * sizeof(float));
        break;
    case Precision::f16:
        WhisperKernels::best().halfToFloat(reinterpret_cast<const uint16_t*>(in), out, count);
        break;
    case Precision::bf16:
        WhisperKernels::best().brainToFloat(reinterpret_cast<const uint16_t*>(in), out, count);
        break;
    }
}

void WhisperMatrix::multiply(const float* x, float* y, size_t begin, size_t end) const {
    assert(!m_strips);
    if (begin >= end) return;
    const size_t columns = size_t(m_columns);
    if (m_precision == Precision::f32) {
        const float* w = reinterpret_cast<const float*>(m_data.get()) + begin * columns;
        // With a beta of zero the old contents of y do not enter the result, so y may be
        // uninitialised.
        cblas_sgemv(CblasRowMajor, CblasNoTrans, int(end - begin), m_columns, 1.0f, w, m_columns, x, 1, 0.0f, y + begin, 1);
        return;
    }
    const WhisperKernels::Set& kernels = WhisperKernels::best();
    const auto dot = m_precision == Precision::f16 ? kernels.dotHalf : kernels.dotBrain;
    const auto* w = reinterpret_cast<const uint16_t*>(m_data.get());
    for (size_t r = begin; r < end; ++r) y[r] = dot(w + r * columns, x, columns);
}
