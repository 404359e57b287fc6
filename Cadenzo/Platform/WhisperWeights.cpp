/*
 * Holds the model's tensors and fills them from a checkpoint. The constructor sizes the layer
 * lists from the configuration, and forEachTensor then pairs each tensor's name with its
 * destination and expected shape, so load needs just one visitor to read them all. packDecoder is
 * a separate step after loading that turns most decoder matrices into 8-bit rows.
 */
#include "Platform/WhisperWeights.h"

#include "Platform/WhisperSafetensors.h"

WhisperWeights::WhisperWeights(const WhisperConfig& c)
    : config(c), encoderLayers(size_t(c.encoderLayers)), decoderLayers(size_t(c.decoderLayers)) {}

// The single list of tensor names and shapes. It walks the layer lists as they stand, so they must
// have their final size before the call.
void WhisperWeights::forEachTensor(const Visitor& visit) {
    const int64_t d = config.dModel;
    const auto linear = [&](const std::string& name, Linear& l, int64_t out, int64_t in, bool bias) {
        visit(name + ".weight", l.weight, {out, in});
        // Without a bias the vector stays empty, which WhisperProjection::run takes to mean that
        // there is none to add; the key projections rely on this.
        if (bias) visit(name + ".bias", l.bias, {out});
    };
    const auto norm = [&](const std::string& name, Norm& n) {
        visit(name + ".weight", n.weight, {d});
        visit(name + ".bias", n.bias, {d});
    };
    const auto attention = [&](const std::string& name, Attention& a) {
        linear(name + ".q_proj", a.query, d, d, true);
        linear(name + ".k_proj", a.key, d, d, false);
        linear(name + ".v_proj", a.value, d, d, true);
        linear(name + ".out_proj", a.out, d, d, true);
    };

    // The order output, input, kernel lets the encoder read each filter as one flat row, where
    // input channel ch at tap k is column ch · 3 + k.
    visit("encoder.conv1.weight", conv1Weight, {d, config.melBins, 3});
    visit("encoder.conv1.bias", conv1Bias, {d});
    visit("encoder.conv2.weight", conv2Weight, {d, d, 3});
    visit("encoder.conv2.bias", conv2Bias, {d});
    visit("encoder.embed_positions.weight", encoderPositions, {config.maxSourcePositions, d});
    for (size_t i = 0; i < encoderLayers.size(); ++i) {
        const std::string prefix = "encoder.layers." + std::to_string(i);
        EncoderLayer& layer = encoderLayers[i];
        attention(prefix + ".self_attn", layer.attention);
        norm(prefix + ".self_attn_layer_norm", layer.attentionNorm);
        linear(prefix + ".fc1", layer.fc1, config.encoderFfn, d, true);
        linear(prefix + ".fc2", layer.fc2, d, config.encoderFfn, true);
        norm(prefix + ".final_layer_norm", layer.mlpNorm);
    }
    norm("encoder.layer_norm", encoderNorm);

    visit("decoder.embed_tokens.weight", tokenEmbedding, {config.vocabularySize, d});
    visit("decoder.embed_positions.weight", decoderPositions, {config.maxTargetPositions, d});
    for (size_t i = 0; i < decoderLayers.size(); ++i) {
        const std::string prefix = "decoder.layers." + std::to_string(i);
        DecoderLayer& layer = decoderLayers[i];
        attention(prefix + ".self_attn", layer.self);
        norm(prefix + ".self_attn_layer_norm", layer.selfNorm);
        attention(prefix + ".encoder_attn", layer.cross);
        norm(prefix + ".encoder_attn_layer_norm", layer.crossNorm);
        linear(prefix + ".fc1", layer.fc1, config.decoderFfn, d, true);
        linear(prefix + ".fc2", layer.fc2, d, config.decoderFfn, true);
        norm(prefix + ".final_layer_norm", layer.mlpNorm);
    }
    norm("decoder.layer_norm", decoderNorm);
}

// Needs loaded weights and may run only once: each packed matrix has its float values emptied, so
// a second run would read from empty vectors. Code that uses these layers afterwards has to take
// `packed` instead of `weight`.
void WhisperWeights::packDecoder() {
    const auto pack = [](Linear& linear, int rows, int columns) {
        linear.packed = WhisperInt8Matrix(linear.weight.data(), rows, columns);
        linear.weight = {};
    };
    const int d = config.dModel;
    for (auto& layer : decoderLayers) {
        // The cross-attention key and value are left in float; they are applied to the encoder
        // output once per window, not for each token.
        for (Linear* l : {&layer.self.query, &layer.self.key, &layer.self.value, &layer.self.out, &layer.cross.query,
                          &layer.cross.out})
            pack(*l, d, d);
        pack(layer.fc1, config.decoderFfn, d);
        pack(layer.fc2, d, config.decoderFfn);
    }
    // The token embedding keeps its float values, unlike the matrices above; the packed copy has
    // one row per vocabulary entry, so a product with it gives one logit per token.
    packedLogits = WhisperInt8Matrix(tokenEmbedding.data(), config.vocabularySize, d);
}

WhisperWeights WhisperWeights::load(const WhisperSafetensors& file, const WhisperConfig& config) {
    WhisperWeights weights(config);
    // Checkpoints of the full model name their tensors "model.encoder…"; those of the bare
    // encoder-decoder "encoder…".
    const std::string prefix = file.find("model.encoder.conv1.weight") ? "model." : "";
    // The names in the list carry no prefix; the one found from a single tensor above is put
    // before all of them.
    weights.forEachTensor([&](const std::string& name, std::vector<float>& values, const std::vector<int64_t>& shape) {
        values = file.floats(prefix + name, shape);
    });
    return weights;
}
