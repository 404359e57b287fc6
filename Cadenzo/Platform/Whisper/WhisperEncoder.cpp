/*
 * Turns a mel spectrogram into the encoded audio that the decoder attends to. The two convolutions
 * are run as matrix products over unrolled input, then positions are added and the result passes
 * through the transformer layers to a final norm. The working buffers are members that successive
 * steps overwrite, so one encoder handles one window at a time.
 */
#include "Platform/Whisper/WhisperEncoder.h"

#include "Platform/Whisper/WhisperMath.h"
#include "Platform/Whisper/WhisperProjection.h"
#include "Platform/Whisper/WhisperThreadPool.h"
#include "Platform/Whisper/WhisperWeights.h"

#include <algorithm>
#include <cassert>

namespace {

void add(std::vector<float>& x, const std::vector<float>& y, size_t count) {
    for (size_t i = 0; i < count; ++i) x[i] += y[i];
}

}  // namespace

WhisperEncoder::WhisperEncoder(const WhisperWeights& weights, WhisperThreadPool& pool)
    : m_weights(weights), m_pool(pool) {}

// The returned reference is to m_normed, which is also scratch inside the layers; the next call
// overwrites it.
const std::vector<float>& WhisperEncoder::encode(const std::vector<float>& mel, int positions) {
    const WhisperConfig& c = m_weights.config;
    const int d = c.dModel;
    const int mels = c.melBins;
    const int frames = 2 * positions;
    // These checks disappear when NDEBUG is defined, so callers must keep to the sizes themselves.
    assert(positions <= c.maxSourcePositions);
    assert(mel.size() == size_t(mels) * frames);
    const size_t size = size_t(positions) * d;

    // First convolution (kernel 3, padding 1) as one matrix product over the unrolled input:
    // column c·3 + k of row t holds mel[c][t − 1 + k].
    m_unrolled.resize(std::max(size_t(frames) * mels * 3, size * 3));
    // Each task writes only the rows of its own range, so the tasks need no lock.
    m_pool.parallelFor(size_t(frames), 32, [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; ++t) {
            float* row = &m_unrolled[t * mels * 3];
            for (int ch = 0; ch < mels; ++ch)
                for (int k = 0; k < 3; ++k) {
                    // Signed, because frame 0 reaches back to −1. That frame and the one past the
                    // end read as zero, which is the padding.
                    const long source = long(t) - 1 + k;
                    row[ch * 3 + k] = source >= 0 && source < frames ? mel[size_t(ch) * frames + source] : 0.0f;
                }
        }
    });
    m_first.resize(size_t(frames) * d);
    WhisperMath::linear(m_unrolled.data(), frames, m_weights.conv1Weight, m_weights.conv1Bias.data(), m_first.data(),
                        m_pool);
    WhisperMath::gelu(m_first.data(), m_first.size(), m_pool);

    // Second convolution (kernel 3, padding 1, stride 2): row t holds first[2t − 1 + k][c].
    m_pool.parallelFor(size_t(positions), 8, [&](size_t begin, size_t end) {
        // m_unrolled can be overwritten now, since the first convolution's result is already in
        // m_first; it was sized for the larger of both uses.
        for (size_t t = begin; t < end; ++t) {
            float* row = &m_unrolled[t * d * 3];
            for (int k = 0; k < 3; ++k) {
                // The stride of 2 halves the frames: row 0 reads frames −1, 0 and 1, row 1 reads
                // 1, 2 and 3. The last row ends exactly at frames − 1, so only the first needs
                // padding.
                const long source = 2 * long(t) - 1 + k;
                const bool inside = source >= 0 && source < frames;
                const float* in = inside ? &m_first[size_t(source) * d] : nullptr;
                for (int ch = 0; ch < d; ++ch) row[ch * 3 + k] = inside ? in[ch] : 0.0f;
            }
        }
    });
    for (auto* buffer : {&m_x, &m_normed, &m_q, &m_k, &m_v, &m_attended, &m_projected}) buffer->resize(size);
    m_hidden.resize(size_t(positions) * c.encoderFfn);
    WhisperMath::linear(m_unrolled.data(), positions, m_weights.conv2Weight, m_weights.conv2Bias.data(), m_x.data(),
                        m_pool);
    WhisperMath::gelu(m_x.data(), size, m_pool);
    // m_projected holds the position rows for the moment; the layers reuse it afterwards.
    m_weights.encoderPositions.widen(0, size_t(positions), m_projected.data());
    add(m_x, m_projected, size);

    const int heads = c.encoderHeads;
    for (const auto& layer : m_weights.encoderLayers) {
        WhisperMath::layerNorm(m_x.data(), positions, d, layer.attentionNorm.weight.data(),
                               layer.attentionNorm.bias.data(), m_normed.data(), m_pool);
        const auto& a = layer.attention;
        WhisperProjection::run(m_normed.data(), positions, d,
                               {{a.query, m_q.data()}, {a.key, m_k.data()}, {a.value, m_v.data()}}, m_pool);
        // Queries, keys and values all come from the same rows, and the false leaves out the mask
        // the decoder's self-attention sets: each position sees the whole window.
        WhisperMath::attention(m_q.data(), d, m_k.data(), d, m_v.data(), d, positions, positions, heads, d / heads,
                               false, m_attended.data(), d, m_pool);
        WhisperProjection::run(m_attended.data(), positions, d, {{a.out, m_projected.data()}}, m_pool);
        add(m_x, m_projected, size);

        WhisperMath::layerNorm(m_x.data(), positions, d, layer.mlpNorm.weight.data(), layer.mlpNorm.bias.data(),
                               m_normed.data(), m_pool);
        WhisperProjection::run(m_normed.data(), positions, d, {{layer.fc1, m_hidden.data(), true}},
                               m_pool);
        WhisperProjection::run(m_hidden.data(), positions, c.encoderFfn, {{layer.fc2, m_projected.data()}}, m_pool);
        // Both sublayers add to m_x, so it carries the state into the next layer.
        add(m_x, m_projected, size);
    }
    WhisperMath::layerNorm(m_x.data(), positions, d, m_weights.encoderNorm.weight.data(),
                           m_weights.encoderNorm.bias.data(), m_normed.data(), m_pool);
    return m_normed;
}
