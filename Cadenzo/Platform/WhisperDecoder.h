#pragma once

#include <vector>

struct WhisperWeights;
class WhisperThreadPool;

// The text decoder for one encoded window: token and position embeddings, masked
// self-attention over a key/value cache of the tokens so far, cross-attention over the
// encoder output, an MLP, a final norm and logits through the token embedding.
class WhisperDecoder {
public:
    // `encoded` is the encoder output, [positions][d]; its keys and values are computed once here.
    WhisperDecoder(const WhisperWeights& weights, const std::vector<float>& encoded, int positions,
                   WhisperThreadPool& pool);

    // Tokens run so far; the next token takes this position.
    int length() const { return m_length; }
    // The most tokens the decoder can hold.
    int capacity() const;

    // Runs `tokens` at the next positions and returns the logits of every one of them
    // ([tokens][vocabularySize]) or only of the last ([vocabularySize]).
    std::vector<float> forward(const std::vector<int>& tokens, bool everyRow);

private:
    const WhisperWeights& m_weights;
    WhisperThreadPool& m_pool;
    int m_sourcePositions;
    int m_length = 0;
    std::vector<std::vector<float>> m_crossKeys, m_crossValues;   // per layer, [positions][d]
    std::vector<std::vector<float>> m_selfKeys, m_selfValues;     // per layer, [capacity][d]
};
