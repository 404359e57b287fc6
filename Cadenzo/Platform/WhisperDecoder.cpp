/*
 * Runs the text decoder step by step over one stretch of encoded audio. The constructor projects
 * the audio into cross-attention keys and values once per layer; each `forward` then takes only
 * the new tokens, appends their self-attention keys and values to the caches and returns logits.
 * `m_length` ties the calls together: it is the number of positions cached, the row where new
 * entries go and the position of the next token. Calls therefore have to follow the order of the
 * text.
 */
#include "Platform/WhisperDecoder.h"

#include "Platform/WhisperMath.h"
#include "Platform/WhisperThreadPool.h"
#include "Platform/WhisperWeights.h"

#include <algorithm>
#include <stdexcept>

// `encoded` must hold `positions` rows of d values. The cross keys and values depend on the audio
// alone, so `forward` can reuse them for every token.
WhisperDecoder::WhisperDecoder(const WhisperWeights& weights, const std::vector<float>& encoded, int positions,
                               WhisperThreadPool& pool)
    : m_weights(weights), m_pool(pool), m_sourcePositions(positions) {
    const int d = weights.config.dModel;
    const size_t layers = weights.decoderLayers.size();
    m_crossKeys.resize(layers);
    m_crossValues.resize(layers);
    m_selfKeys.resize(layers);
    m_selfValues.resize(layers);
    for (size_t i = 0; i < layers; ++i) {
        const auto& cross = weights.decoderLayers[i].cross;
        m_crossKeys[i].resize(size_t(positions) * d);
        m_crossValues[i].resize(size_t(positions) * d);
        WhisperMath::linear(encoded.data(), positions, d, cross.key.weight.data(), nullptr, d, m_crossKeys[i].data());
        WhisperMath::linear(encoded.data(), positions, d, cross.value.weight.data(), cross.value.bias.data(), d,
                            m_crossValues[i].data());
        // Sized for the full capacity at once, so `forward` can write new rows in place without
        // growing the cache.
        m_selfKeys[i].resize(size_t(capacity()) * d);
        m_selfValues[i].resize(size_t(capacity()) * d);
    }
}

int WhisperDecoder::capacity() const { return m_weights.config.maxTargetPositions; }

std::vector<float> WhisperDecoder::forward(const std::vector<int>& tokens, bool everyRow) {
    const WhisperConfig& c = m_weights.config;
    const int d = c.dModel;
    const int rows = int(tokens.size());
    // Checked before anything is written, so a refused call leaves the caches and `m_length` as
    // they were. With a capacity of 448 and 446 positions used, two more tokens fit and three
    // throw. An empty call is refused as well, since there would be no last row to return.
    if (rows == 0 || m_length + rows > capacity()) throw std::out_of_range("decoder positions exhausted");
    for (const int token : tokens)
        if (token < 0 || token >= c.vocabularySize) throw std::out_of_range("token outside the vocabulary");

    std::vector<float> x(size_t(rows) * d);
    for (int r = 0; r < rows; ++r) {
        const float* embedding = &m_weights.tokenEmbedding[size_t(tokens[r]) * d];
        // Positions continue from earlier calls: after a prompt of 4 tokens, the next single token
        // takes row 4, not row 0.
        const float* position = &m_weights.decoderPositions[size_t(m_length + r) * d];
        for (int i = 0; i < d; ++i) x[size_t(r) * d + i] = embedding[i] + position[i];
    }

    const int heads = c.decoderHeads;
    std::vector<float> normed(x.size()), q(x.size()), attended(x.size()), projected(x.size());
    std::vector<float> hidden(size_t(rows) * c.decoderFfn);
    // Attention looks at the cached positions and the new ones: 4 cached and 1 new make 5 keys.
    const int keys = m_length + rows;
    for (size_t i = 0; i < m_weights.decoderLayers.size(); ++i) {
        const auto& layer = m_weights.decoderLayers[i];
        // Masked self-attention; the new keys and values join the cache.
        WhisperMath::layerNorm(x.data(), rows, d, layer.selfNorm.weight.data(), layer.selfNorm.bias.data(),
                               normed.data(), m_pool);
        const auto& s = layer.self;
        // New rows go behind the cached ones. `m_length` stays fixed during the loop, so every
        // layer writes at the same offset.
        float* cacheKeys = &m_selfKeys[i][size_t(m_length) * d];
        float* cacheValues = &m_selfValues[i][size_t(m_length) * d];
        WhisperMath::linear(normed.data(), rows, d, s.query.weight.data(), s.query.bias.data(), d, q.data());
        WhisperMath::linear(normed.data(), rows, d, s.key.weight.data(), nullptr, d, cacheKeys);
        WhisperMath::linear(normed.data(), rows, d, s.value.weight.data(), s.value.bias.data(), d, cacheValues);
        // Keys and values are read from the start of the cache, not from `cacheKeys`, so the rows
        // just written are included. `d / heads` is the width of a head, e.g. 512 / 8 = 64.
        WhisperMath::attention(q.data(), d, m_selfKeys[i].data(), d, m_selfValues[i].data(), d, rows, keys, heads,
                               d / heads, true, attended.data(), d, m_pool);
        WhisperMath::linear(attended.data(), rows, d, s.out.weight.data(), s.out.bias.data(), d, projected.data());
        // Only the normalised copy went through the sublayer; its result is added to the
        // unnormalised `x`, as after the other two sublayers.
        for (size_t j = 0; j < x.size(); ++j) x[j] += projected[j];

        // Cross-attention over the encoded audio.
        WhisperMath::layerNorm(x.data(), rows, d, layer.crossNorm.weight.data(), layer.crossNorm.bias.data(),
                               normed.data(), m_pool);
        const auto& cr = layer.cross;
        // Only the queries are new here; the keys and values come from the constructor.
        WhisperMath::linear(normed.data(), rows, d, cr.query.weight.data(), cr.query.bias.data(), d, q.data());
        WhisperMath::attention(q.data(), d, m_crossKeys[i].data(), d, m_crossValues[i].data(), d, rows,
                               m_sourcePositions, heads, d / heads, false, attended.data(), d, m_pool);
        WhisperMath::linear(attended.data(), rows, d, cr.out.weight.data(), cr.out.bias.data(), d, projected.data());
        for (size_t j = 0; j < x.size(); ++j) x[j] += projected[j];

        WhisperMath::layerNorm(x.data(), rows, d, layer.mlpNorm.weight.data(), layer.mlpNorm.bias.data(),
                               normed.data(), m_pool);
        // The MLP widens each row to `decoderFfn` values, applies GELU in place and projects back
        // to d.
        WhisperMath::linear(normed.data(), rows, d, layer.fc1.weight.data(), layer.fc1.bias.data(), c.decoderFfn,
                            hidden.data());
        WhisperMath::gelu(hidden.data(), hidden.size(), m_pool);
        WhisperMath::linear(hidden.data(), rows, c.decoderFfn, layer.fc2.weight.data(), layer.fc2.bias.data(), d,
                            projected.data());
        for (size_t j = 0; j < x.size(); ++j) x[j] += projected[j];
    }
    // Advanced only once all layers have stored their rows; moving it into the loop would shift
    // the offset for later layers.
    m_length += rows;

    // Without `everyRow` only the last row is projected onto the vocabulary, which spares that
    // cost for the rest of a prompt: 4 rows give `first` = 3 and `outRows` = 1.
    const int first = everyRow ? 0 : rows - 1;
    const int outRows = rows - first;
    WhisperMath::layerNorm(x.data() + size_t(first) * d, outRows, d, m_weights.decoderNorm.weight.data(),
                           m_weights.decoderNorm.bias.data(), normed.data(), m_pool);
    std::vector<float> logits(size_t(outRows) * c.vocabularySize);
    // The token embedding doubles as the output matrix, without a bias, so each logit is the dot
    // product of the final row and that token's embedding.
    WhisperMath::linear(normed.data(), outRows, d, m_weights.tokenEmbedding.data(), nullptr, c.vocabularySize,
                        logits.data());
    return logits;
}
