/*
 * Turns a mel spectrogram into the feature rows that the text decoder attends to. Each convolution
 * is rewritten as a matrix product over an input whose neighbouring frames are laid side by side,
 * so one linear routine serves the convolutions and the transformer layers alike. The running
 * state x keeps one row per position; each layer adds an attention result and then an MLP result
 * to it, and a last norm gives the output. The weights are only read, and nothing is kept between
 * calls.
 */
#include "Platform/WhisperEncoder.h"

#include "Platform/WhisperMath.h"
#include "Platform/WhisperThreadPool.h"
#include "Platform/WhisperWeights.h"

#include <cassert>

WhisperEncoder::WhisperEncoder(const WhisperWeights& weights, WhisperThreadPool& pool)
    : m_weights(weights), m_pool(pool) {}

std::vector<float> WhisperEncoder::encode(const std::vector<float>& mel, int positions) const {
    const WhisperConfig& c = m_weights.config;
    const int d = c.dModel;
    const int mels = c.melBins;
    const int frames = 2 * positions;
    assert(positions <= c.maxSourcePositions);
    // The spectrogram is stored band by band, so frame t of band ch sits at ch · frames + t; 1500
    // positions need 3000 frames per band.
    assert(mel.size() == size_t(mels) * frames);

    // First convolution (kernel 3, padding 1) as one matrix product over the unrolled input:
    // column c·3 + k of row t holds mel[c][t − 1 + k].
    std::vector<float> unrolled(size_t(frames) * mels * 3, 0.0f);
    m_pool.parallelFor(size_t(frames), 64, [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; ++t) {
            float* row = &unrolled[t * mels * 3];
            for (int ch = 0; ch < mels; ++ch)
                for (int k = 0; k < 3; ++k) {
                    // Signed arithmetic lets t = 0, k = 0 give −1, which the check skips; the zero
                    // already in the buffer then acts as the padding.
                    const long source = long(t) - 1 + k;
                    if (source >= 0 && source < frames) row[ch * 3 + k] = mel[size_t(ch) * frames + source];
                }
        }
    });
    std::vector<float> first(size_t(frames) * d);
    WhisperMath::linear(unrolled.data(), frames, mels * 3, m_weights.conv1Weight.data(), m_weights.conv1Bias.data(), d,
                        first.data());
    WhisperMath::gelu(first.data(), first.size(), m_pool);

    // Second convolution (kernel 3, padding 1, stride 2): row t holds first[2t − 1 + k][c].
    unrolled.assign(size_t(positions) * d * 3, 0.0f);
    m_pool.parallelFor(size_t(positions), 16, [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; ++t) {
            float* row = &unrolled[t * d * 3];
            for (int k = 0; k < 3; ++k) {
                // With 1500 positions, row 0 reads frames −1, 0 and 1 and row 1499 reads 2997 to
                // 2999, so only the left edge meets the padding.
                const long source = 2 * long(t) - 1 + k;
                if (source < 0 || source >= frames) continue;
                const float* in = &first[size_t(source) * d];
                for (int ch = 0; ch < d; ++ch) row[ch * 3 + k] = in[ch];
            }
        }
    });
    std::vector<float> x(size_t(positions) * d);
    WhisperMath::linear(unrolled.data(), positions, d * 3, m_weights.conv2Weight.data(), m_weights.conv2Bias.data(), d,
                        x.data());
    WhisperMath::gelu(x.data(), x.size(), m_pool);
    // The table holds maxSourcePositions rows and a shorter window uses the first ones; a larger
    // `positions` would read past its end.
    for (size_t i = 0; i < x.size(); ++i) x[i] += m_weights.encoderPositions[i];
    unrolled = {};

    const int heads = c.encoderHeads;
    std::vector<float> normed(x.size()), q(x.size()), k(x.size()), v(x.size()), attended(x.size()), projected(x.size());
    std::vector<float> hidden(size_t(positions) * c.encoderFfn);
    for (const auto& layer : m_weights.encoderLayers) {
        // The norm goes to a buffer of its own, since x must reach the addition below
        // unnormalised.
        WhisperMath::layerNorm(x.data(), positions, d, layer.attentionNorm.weight.data(), layer.attentionNorm.bias.data(),
                               normed.data(), m_pool);
        const auto& a = layer.attention;
        WhisperMath::linear(normed.data(), positions, d, a.query.weight.data(), a.query.bias.data(), d, q.data());
        WhisperMath::linear(normed.data(), positions, d, a.key.weight.data(), nullptr, d, k.data());
        WhisperMath::linear(normed.data(), positions, d, a.value.weight.data(), a.value.bias.data(), d, v.data());
        // Each head takes d / heads neighbouring columns of the same rows, hence the stride d
        // throughout; without the causal limit each position sees the whole window.
        WhisperMath::attention(q.data(), d, k.data(), d, v.data(), d, positions, positions, heads, d / heads, false,
                               attended.data(), d, m_pool);
        WhisperMath::linear(attended.data(), positions, d, a.out.weight.data(), a.out.bias.data(), d, projected.data());
        for (size_t i = 0; i < x.size(); ++i) x[i] += projected[i];

        WhisperMath::layerNorm(x.data(), positions, d, layer.mlpNorm.weight.data(), layer.mlpNorm.bias.data(),
                               normed.data(), m_pool);
        WhisperMath::linear(normed.data(), positions, d, layer.fc1.weight.data(), layer.fc1.bias.data(), c.encoderFfn,
                            hidden.data());
        WhisperMath::gelu(hidden.data(), hidden.size(), m_pool);
        WhisperMath::linear(hidden.data(), positions, c.encoderFfn, layer.fc2.weight.data(), layer.fc2.bias.data(), d,
                            projected.data());
        for (size_t i = 0; i < x.size(); ++i) x[i] += projected[i];
    }
    WhisperMath::layerNorm(x.data(), positions, d, m_weights.encoderNorm.weight.data(), m_weights.encoderNorm.bias.data(),
                           normed.data(), m_pool);
    return normed;
}
