/*
 * Turns token ids into logits, running new tokens through the transformer layers while earlier
 * ones stay in a key/value cache. start() must come first for each window: it projects the encoded
 * audio into cross-attention keys and values and sets the length to zero. Each forward() then
 * appends its tokens at position m_length, so a prompt can run in one call and later tokens one by
 * one. The layers share one set of working buffers, which the next step overwrites, so one decoder
 * serves one caller at a time. keepCrossAttention() additionally records raw attention scores
 * while forward() runs.
 */
#include "Platform/Whisper/WhisperDecoder.h"

#include "Platform/Whisper/WhisperMath.h"
#include "Platform/Whisper/WhisperProjection.h"
#include "Platform/Whisper/WhisperThreadPool.h"
#include "Platform/Whisper/WhisperWeights.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

void add(std::vector<float>& x, const std::vector<float>& y, size_t count) {
    for (size_t i = 0; i < count; ++i) x[i] += y[i];
}

}  // namespace

// The weights and the pool are held by reference, so both must outlive the decoder.
WhisperDecoder::WhisperDecoder(const WhisperWeights& weights, WhisperThreadPool& pool)
    : m_weights(weights), m_pool(pool) {
    const size_t layers = weights.decoderLayers.size();
    const size_t cache = size_t(capacity()) * weights.config.dModel;
    m_crossKeys.resize(layers);
    m_crossValues.resize(layers);
    m_selfKeys.resize(layers);
    m_selfValues.resize(layers);
    // The caches grow with the tokens inside storage set aside once, so that their addresses
    // hold and only the pages of tokens actually decoded are ever touched.
    for (size_t i = 0; i < layers; ++i) {
        m_selfKeys[i].reserve(cache);
        m_selfValues[i].reserve(cache);
    }
}

int WhisperDecoder::capacity() const { return m_weights.config.maxTargetPositions; }

// Lists are matched to heads by index, so m_kept is rebuilt with one empty list per pair. A pair
// naming a layer or head the model lacks keeps its place and its list stays empty.
void WhisperDecoder::keepCrossAttention(std::vector<std::pair<int, int>> heads) {
    m_keptHeads = std::move(heads);
    m_kept.assign(m_keptHeads.size(), {});
}

void WhisperDecoder::start(const std::vector<float>& encoded, int positions) {
    const int d = m_weights.config.dModel;
    m_sourcePositions = positions;
    // The self-attention vectors are not cleared here: with the length at zero, the next forward()
    // resizes them and writes from row 0.
    m_length = 0;
    for (auto& kept : m_kept) kept.clear();
    for (size_t i = 0; i < m_weights.decoderLayers.size(); ++i) {
        const auto& cross = m_weights.decoderLayers[i].cross;
        m_crossKeys[i].resize(size_t(positions) * d);
        m_crossValues[i].resize(size_t(positions) * d);
        // The audio does not change within a window, so these products are computed once here and
        // reused by every forward(). The key projection takes no bias.
        WhisperMath::linear(encoded.data(), positions, cross.key.weight, nullptr, m_crossKeys[i].data(), m_pool);
        WhisperMath::linear(encoded.data(), positions, cross.value.weight, cross.value.bias.data(),
                            m_crossValues[i].data(), m_pool);
    }
}

std::vector<float> WhisperDecoder::forward(const std::vector<int>& tokens, bool everyRow) {
    const WhisperConfig& c = m_weights.config;
    const int d = c.dModel;
    const int rows = int(tokens.size());
    // All checks run before any buffer or the length is touched, so a rejected call leaves the
    // decoder as it was. With a capacity of 448 and 446 tokens held, two more are accepted and
    // three throw.
    if (rows == 0 || m_length + rows > capacity()) throw std::out_of_range("decoder positions exhausted");
    for (const int token : tokens)
        if (token < 0 || token >= c.vocabularySize) throw std::out_of_range("token outside the vocabulary");

    const size_t size = size_t(rows) * d;
    for (auto* buffer : {&m_x, &m_normed, &m_q, &m_attended, &m_projected}) buffer->resize(size);
    m_hidden.resize(size_t(rows) * c.decoderFfn);
    // m_projected serves as scratch for the position rows here; the layers overwrite it later.
    // Positions continue from m_length, so a single token run after a prompt of 4 gets position 4.
    m_weights.decoderPositions.widen(size_t(m_length), size_t(m_length + rows), m_projected.data());
    for (int r = 0; r < rows; ++r) {
        float* x = &m_x[size_t(r) * d];
        m_weights.tokenRow(tokens[r], x);
        const float* position = &m_projected[size_t(r) * d];
        for (int i = 0; i < d; ++i) x[i] += position[i];
    }

    const int heads = c.decoderHeads;
    // Keys cover the cached tokens and the new ones, while queries exist for the new ones only.
    const int keys = m_length + rows;
    for (size_t i = 0; i < m_weights.decoderLayers.size(); ++i) {
        const auto& layer = m_weights.decoderLayers[i];
        // Masked self-attention; the new keys and values join the cache.
        WhisperMath::layerNorm(m_x.data(), rows, d, layer.selfNorm.weight.data(), layer.selfNorm.bias.data(),
                               m_normed.data(), m_pool);
        const auto& s = layer.self;
        // Growing keeps the earlier rows, and the storage reserved in the constructor means
        // nothing moves.
        m_selfKeys[i].resize(size_t(keys) * d);
        m_selfValues[i].resize(size_t(keys) * d);
        float* cacheKeys = &m_selfKeys[i][size_t(m_length) * d];
        float* cacheValues = &m_selfValues[i][size_t(m_length) * d];
        // Keys and values are written straight into the cache behind the earlier tokens, so no
        // copy is needed before the attention reads them.
        WhisperProjection::run(m_normed.data(), rows, d,
                               {{s.query, m_q.data()}, {s.key, cacheKeys}, {s.value, cacheValues}}, m_pool);
        WhisperMath::attention(m_q.data(), d, m_selfKeys[i].data(), d, m_selfValues[i].data(), d, rows, keys, heads,
                               d / heads, true, m_attended.data(), d, m_pool);
        WhisperProjection::run(m_attended.data(), rows, d, {{s.out, m_projected.data()}}, m_pool);
        // The residual sum: m_x carries the running state from step to step and each sublayer only
        // adds to it.
        add(m_x, m_projected, size);

        // Cross-attention over the encoded audio.
        WhisperMath::layerNorm(m_x.data(), rows, d, layer.crossNorm.weight.data(), layer.crossNorm.bias.data(),
                               m_normed.data(), m_pool);
        const auto& cr = layer.cross;
        WhisperProjection::run(m_normed.data(), rows, d, {{cr.query, m_q.data()}}, m_pool);
        // The scores are computed separately here, from the same queries and cross keys the
        // attention below uses. Rows are appended, so a list grows by rows × m_sourcePositions
        // values per call.
        for (size_t k = 0; k < m_keptHeads.size(); ++k) {
            if (m_keptHeads[k].first != int(i)) continue;
            const int width = d / heads, head = m_keptHeads[k].second;
            if (head < 0 || head >= heads) continue;
            const float scale = 1.0f / std::sqrt(float(width));
            std::vector<float>& kept = m_kept[k];
            for (int r = 0; r < rows; ++r) {
                // A head owns a contiguous slice of each row: with d 384 and 6 heads the width is
                // 64, and head 2 starts at column 128.
                const float* q = &m_q[size_t(r) * d + size_t(head) * width];
                for (int p = 0; p < m_sourcePositions; ++p) {
                    const float* key = &m_crossKeys[i][size_t(p) * d + size_t(head) * width];
                    float dot = 0.0f;
                    for (int c = 0; c < width; ++c) dot += q[c] * key[c];
                    kept.push_back(dot * scale);
                }
            }
        }
        WhisperMath::attention(m_q.data(), d, m_crossKeys[i].data(), d, m_crossValues[i].data(), d, rows,
                               m_sourcePositions, heads, d / heads, false, m_attended.data(), d, m_pool);
        WhisperProjection::run(m_attended.data(), rows, d, {{cr.out, m_projected.data()}}, m_pool);
        add(m_x, m_projected, size);

        WhisperMath::layerNorm(m_x.data(), rows, d, layer.mlpNorm.weight.data(), layer.mlpNorm.bias.data(),
                               m_normed.data(), m_pool);
        WhisperProjection::run(m_normed.data(), rows, d, {{layer.fc1, m_hidden.data(), true}}, m_pool);
        WhisperProjection::run(m_hidden.data(), rows, c.decoderFfn, {{layer.fc2, m_projected.data()}}, m_pool);
        add(m_x, m_projected, size);
    }
    // Moved on only after the last layer, because the cache offsets and the key count above are
    // taken from the old length.
    m_length += rows;

    // Without everyRow the norm and the large product with the vocabulary run for the last row
    // alone.
    const int first = everyRow ? 0 : rows - 1;
    const int outRows = rows - first;
    WhisperMath::layerNorm(m_x.data() + size_t(first) * d, outRows, d, m_weights.decoderNorm.weight.data(),
                           m_weights.decoderNorm.bias.data(), m_normed.data(), m_pool);
    std::vector<float> logits(size_t(outRows) * c.vocabularySize);
    // The logits reuse the token embedding as output matrix. Its 8-bit form is taken when it is
    // filled, and the normed rows must then be quantized to 16-bit integers first.
    if (!m_weights.packedEmbedding.empty()) {
        WhisperMath::quantizeRows(m_normed.data(), outRows, d, m_quantized);
        WhisperMath::linear(m_quantized, m_weights.packedEmbedding, nullptr, logits.data(), m_pool);
    } else {
        WhisperMath::linear(m_normed.data(), outRows, m_weights.tokenEmbedding, nullptr, logits.data(), m_pool);
    }
    return logits;
}
