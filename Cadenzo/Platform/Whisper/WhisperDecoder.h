#pragma once

#include "Platform/Whisper/WhisperInt8Matrix.h"

#include <utility>
#include <vector>

struct WhisperWeights;
class WhisperThreadPool;

// The text decoder: token and position embeddings, masked self-attention over a key/value
// cache of the tokens so far, cross-attention over the encoder output, an MLP, a final norm
// and logits through the token embedding. It keeps its caches and buffers from one window to
// the next.
class WhisperDecoder {
public:
    WhisperDecoder(const WhisperWeights& weights, WhisperThreadPool& pool);

    // Starts a window: `encoded` is the encoder output, [positions][d]; its keys and values
    // are computed here, and the token cache is emptied.
    void start(const std::vector<float>& encoded, int positions);

    // Tokens run since start(); the next token takes this position.
    int length() const { return m_length; }
    // The most tokens the decoder can hold.
    int capacity() const;

    // Runs `tokens` at the next positions and returns the logits of every one of them
    // ([tokens][vocabularySize]) or only of the last ([vocabularySize]). Throws
    // std::out_of_range for a token outside the vocabulary or past the capacity.
    std::vector<float> forward(const std::vector<int>& tokens, bool everyRow);

    // Keeps, for each (layer, head) given, the cross-attention scores of every token run from
    // now on: q·k ÷ √(head width) before the softmax, one row of source positions a token.
    // An empty list keeps nothing. start() empties what was kept.
    void keepCrossAttention(std::vector<std::pair<int, int>> heads);
    // Per head given, [tokens][source positions].
    const std::vector<std::vector<float>>& keptCrossAttention() const { return m_kept; }
    int sourcePositions() const { return m_sourcePositions; }

private:
    const WhisperWeights& m_weights;
    WhisperThreadPool& m_pool;
    int m_sourcePositions = 0;
    int m_length = 0;
    std::vector<std::vector<float>> m_crossKeys, m_crossValues;   // per layer, [positions][d]
    std::vector<std::vector<float>> m_selfKeys, m_selfValues;     // per layer, [length][d] within [capacity][d]
    std::vector<float> m_x, m_normed, m_q, m_attended, m_projected, m_hidden;
    std::vector<WhisperInt8Matrix::Input> m_quantized;
    std::vector<std::pair<int, int>> m_keptHeads;
    std::vector<std::vector<float>> m_kept;
};
