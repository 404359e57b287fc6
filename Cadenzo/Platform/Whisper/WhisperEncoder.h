#pragma once

#include <vector>

struct WhisperWeights;
class WhisperThreadPool;

// The audio encoder: two convolutions with GELU (the second halves the frame rate), positional
// embeddings, pre-norm transformer blocks and a final norm. It keeps its working buffers from
// one window to the next.
class WhisperEncoder {
public:
    WhisperEncoder(const WhisperWeights& weights, WhisperThreadPool& pool);

    // `mel` is [melBins][2 × positions]; the result is [positions][d] and stays valid until the
    // next call. positions must not exceed the model's maxSourcePositions.
    const std::vector<float>& encode(const std::vector<float>& mel, int positions);

private:
    const WhisperWeights& m_weights;
    WhisperThreadPool& m_pool;
    std::vector<float> m_unrolled, m_first, m_x, m_normed, m_q, m_k, m_v, m_attended, m_projected, m_hidden;
};
