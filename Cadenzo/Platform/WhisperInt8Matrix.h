#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A weight matrix [rows][columns] kept as 8-bit integers with one scale per row (the row's
// largest magnitude over 127). The decoder reads all of its weights for every token, so
// reading a quarter of the bytes makes each token that much cheaper; the rounding error is at
// most half a step of each row's scale.
class WhisperInt8Matrix {
public:
    WhisperInt8Matrix() = default;
    WhisperInt8Matrix(const float* weights, int rows, int columns);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    bool empty() const { return m_rows == 0; }

    // y[r] = Σk w[r][k] · x[k] for the rows r in [begin, end); y is indexed by r.
    void multiply(const float* x, float* y, size_t begin, size_t end) const;

private:
    int m_rows = 0;
    int m_columns = 0;
    std::vector<int8_t> m_values;
    std::vector<float> m_scales;
};
