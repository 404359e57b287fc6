#pragma once

#include "Platform/Whisper/WhisperWeights.h"

#include <initializer_list>

class WhisperThreadPool;

// One projection of a layer's input: y[rows][out] = x · weightᵀ + bias, through the weight's
// 8-bit rows when it was packed, else in the precision it is kept in, optionally followed by
// GELU. Projections of the same input (a layer's query, key and value) run together in one
// round of the pool, and the GELU runs on each chunk as it is finished.
struct WhisperProjection {
    const WhisperWeights::Linear& linear;
    float* y;
    bool gelu = false;

    static void run(const float* x, int rows, int in, std::initializer_list<WhisperProjection> projections,
                    WhisperThreadPool& pool);
};
