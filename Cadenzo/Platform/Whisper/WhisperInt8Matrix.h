#pragma once

#include "Platform/Whisper/WhisperMatrix.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A weight matrix [rows][columns] kept as 8-bit integers with one scale per row (the row's
// largest magnitude over 127). The decoder reads all of its weights for every token, so
// reading a quarter of the bytes of fp32 makes each token that much cheaper; the rounding error
// is at most half a step of each row's scale. The products take their input as 16-bit integers
// with one scale (its largest magnitude over 32767) and run as integer dot products.
class WhisperInt8Matrix {
public:
    // An input vector x ≈ scale · values.
    struct Input {
        std::vector<int16_t> values;
        float scale = 0;
    };
    static void quantize(const float* x, int count, Input& input);

    WhisperInt8Matrix() = default;
    static WhisperInt8Matrix fromRows(int rows, int columns, const WhisperMatrix::RowSource& row);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    bool empty() const { return m_rows == 0; }

    // y[i][r] = Σk w[r][k] · x[i][k] for every input i and the rows r in [begin, end); y is
    // [inputs][rows]. Each weight row is read once for all the inputs.
    void multiply(const std::vector<Input>& x, float* y, size_t begin, size_t end) const;

    // Row r as fp32 values (its 8-bit values times its scale).
    void row(size_t r, float* out) const;

private:
    int m_rows = 0;
    int m_columns = 0;
    std::unique_ptr<int8_t[]> m_values;
    std::vector<float> m_scales;
};
