/*
 * Quantizes weight rows to 8 bits and inputs to 16 bits, then multiplies them as integers and
 * restores the magnitude with the two scales.
 */
#include "Platform/Whisper/WhisperInt8Matrix.h"

#include "Platform/Whisper/WhisperKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The scale maps the largest magnitude to 32767, so the rounding error is at most about half a
// scale step.
void WhisperInt8Matrix::quantize(const float* x, int count, Input& input) {
    input.values.resize(size_t(count));
    float largest = 0;
    for (int k = 0; k < count; ++k) largest = std::max(largest, std::abs(x[k]));
    if (!std::isfinite(largest)) {
        // An input that has already overflowed gives a product that says so.
        std::fill(input.values.begin(), input.values.end(), int16_t(0));
        // Zero times NaN is NaN, so each product with this input becomes NaN.
        input.scale = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    input.scale = largest / 32767.0f;
    // An all-zero input gets an inverse of 0, which avoids dividing by zero.
    const float inverse = largest > 0 ? 32767.0f / largest : 0.0f;
    for (int k = 0; k < count; ++k)
        input.values[size_t(k)] = int16_t(std::clamp(std::lrint(x[k] * inverse), -32767L, 32767L));
}

WhisperInt8Matrix WhisperInt8Matrix::fromRows(int rows, int columns, const WhisperMatrix::RowSource& row) {
    WhisperInt8Matrix matrix;
    matrix.m_rows = rows;
    matrix.m_columns = columns;
    matrix.m_values = std::make_unique_for_overwrite<int8_t[]>(size_t(rows) * size_t(columns));
    matrix.m_scales.resize(size_t(rows));
    std::vector<float> values(static_cast<size_t>(columns));
    for (size_t r = 0; r < size_t(rows); ++r) {
        row(r, values.data());
        float largest = 0;
        for (const float v : values) largest = std::max(largest, std::abs(v));
        // For a row of 0.5 and −1.27 the scale is 0.01 and the stored values are 50 and −127. A
        // row of zeros takes scale 1.
        const float scale = largest > 0 ? largest / 127.0f : 1.0f;
        matrix.m_scales[r] = scale;
        int8_t* out = &matrix.m_values[r * size_t(columns)];
        for (size_t k = 0; k < values.size(); ++k) out[k] = int8_t(std::lround(values[k] / scale));
    }
    return matrix;
}

// Calls with disjoint row ranges write disjoint elements of y, so they can run at the same time.
void WhisperInt8Matrix::multiply(const std::vector<Input>& x, float* y, size_t begin, size_t end) const {
    const auto dot = WhisperKernels::best().dotInt8;
    const size_t columns = size_t(m_columns);
    for (size_t r = begin; r < end; ++r) {
        const int8_t* row = &m_values[r * columns];
        for (size_t i = 0; i < x.size(); ++i)
            y[i * size_t(m_rows) + r] = m_scales[r] * x[i].scale * float(dot(row, x[i].values.data(), columns));
    }
}

void WhisperInt8Matrix::row(size_t r, float* out) const {
    const int8_t* values = &m_values[r * size_t(m_columns)];
    for (int k = 0; k < m_columns; ++k) out[k] = m_scales[r] * float(values[k]);
}
