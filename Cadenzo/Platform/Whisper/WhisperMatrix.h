#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// A weight matrix [rows][columns], kept in fp32 or in one of the 16-bit formats checkpoints
// store: IEEE half precision (fp16) or bfloat16. The 16-bit forms take half the memory; they are
// widened to fp32 as they are used, in registers by the tile kernels, else block by block.
//
// A matrix is row-major, or arranged in strips for the tile kernels of products of many rows:
// WhisperKernels::kStripWidth rows at a time (the last strip padded with zero rows), each strip
// stored column by column, so that a step of the product reads one contiguous run of weights.
class WhisperMatrix {
public:
    enum class Precision { f32, f16, bf16 };

    // Fills row r of `out` (columns values) in fp32.
    using RowSource = std::function<void(size_t r, float* out)>;

    WhisperMatrix() = default;
    // Storage for the matrix, its values not yet set.
    WhisperMatrix(int rows, int columns, Precision precision);

    // The matrix of the given rows, converted to `precision` (fp16 rounding to nearest even).
    static WhisperMatrix fromRows(int rows, int columns, Precision precision, const RowSource& row);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    Precision precision() const { return m_precision; }
    bool empty() const { return m_rows == 0; }
    size_t bytes() const;
    std::byte* data() { return m_data.get(); }
    const std::byte* data() const { return m_data.get(); }

    // Rearranges a row-major matrix in strips. Its products then run on the tile kernels
    // (WhisperKernels::tiles()).
    void arrangeInStrips();
    bool inStrips() const { return m_strips; }
    // Strip s from step k on (a matrix in strips).
    const std::byte* strip(size_t s, size_t k) const;

    // Rows [begin, end) in fp32: (end − begin) × columns values. Row-major matrices only.
    void widen(size_t begin, size_t end, float* out) const;

    // y[r] = Σk w[r][k] · x[k] for the rows r in [begin, end); y is indexed by r. Row-major
    // matrices only.
    void multiply(const float* x, float* y, size_t begin, size_t end) const;

    static size_t elementSize(Precision precision) { return precision == Precision::f32 ? 4 : 2; }

private:
    int m_rows = 0;
    int m_columns = 0;
    Precision m_precision = Precision::f32;
    bool m_strips = false;
    std::unique_ptr<std::byte[]> m_data;
};
