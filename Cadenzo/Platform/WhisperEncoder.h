#pragma once

#include <vector>

struct WhisperWeights;
class WhisperThreadPool;

// The audio encoder: two convolutions with GELU (the second halves the frame rate), positional
// embeddings, pre-norm transformer blocks and a final norm.
class WhisperEncoder {
public:
    WhisperEncoder(const WhisperWeights& weights, WhisperThreadPool& pool);

    // `mel` is [melBins][2 × positions]; the result is [positions][d]. positions must not exceed
    // the model's maxSourcePositions.
    std::vector<float> encode(const std::vector<float>& mel, int positions) const;

private:
    const WhisperWeights& m_weights;
    WhisperThreadPool& m_pool;
};
