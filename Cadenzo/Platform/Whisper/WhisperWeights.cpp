/*
 * Describes the model's tensors in a single traversal, `forEachTensor`, which pairs each name and
 * shape with the member that holds it. `load` runs it to fill the members from a checkpoint, and
 * `arrangeForBatches` runs it again to rearrange the filled matrices. The options decide which
 * slot a matrix gets, so both passes, and readers such as `tokenRow`, must see the same options as
 * at loading.
 */
#include "Platform/Whisper/WhisperWeights.h"

#include "Platform/Whisper/WhisperKernels.h"
#include "Platform/Whisper/WhisperSafetensors.h"

// The layer vectors get their final length here with empty layers; `forEachTensor` loops over
// these lengths, so they decide which layers are loaded.
WhisperWeights::WhisperWeights(const WhisperConfig& c, const Options& o)
    : config(c), options(o), encoderLayers(size_t(c.encoderLayers)), decoderLayers(size_t(c.decoderLayers)) {}

void WhisperWeights::forEachTensor(const Visitor& visit) {
    const int64_t d = config.dModel;
    const auto vector = [&](const std::string& name, std::vector<float>& values, int64_t size) {
        visit(name, {size}, Slot{&values});
    };
    const auto matrix = [&](const std::string& name, WhisperMatrix& m, std::vector<int64_t> shape, bool batched) {
        // Slots are filled by position (vector, matrix, packed, batched), so the order of the
        // fields in `Slot` matters here.
        visit(name, shape, Slot{nullptr, &m, nullptr, batched});
    };
    // `perToken`: read by the decoder for every token, so kept as 8-bit rows when asked; any
    // other matrix of a layer is multiplied by a whole window's rows at once.
    const auto linear = [&](const std::string& name, Linear& l, int64_t out, int64_t in, bool bias, bool perToken) {
        // Packing replaces the matrix: `weight` stays empty and only `packed` is filled. The bias
        // is visited in either case.
        if (perToken && options.int8Decoder) {
            visit(name + ".weight", {out, in}, Slot{nullptr, nullptr, &l.packed});
        } else {
            matrix(name + ".weight", l.weight, {out, in}, !perToken);
        }
        if (bias) vector(name + ".bias", l.bias, out);
    };
    const auto norm = [&](const std::string& name, Norm& n) {
        vector(name + ".weight", n.weight, d);
        vector(name + ".bias", n.bias, d);
    };
    // Keys and values have a flag of their own because cross-attention computes them once per
    // window but its queries for every token. Cross-attention passes true and false, so with
    // `int8Decoder` its query and output are packed while its key and value stay batched matrices.
    const auto attention = [&](const std::string& name, Attention& a, bool perToken, bool keysPerToken) {
        linear(name + ".q_proj", a.query, d, d, true, perToken);
        linear(name + ".k_proj", a.key, d, d, false, keysPerToken);
        linear(name + ".v_proj", a.value, d, d, true, keysPerToken);
        linear(name + ".out_proj", a.out, d, d, true, perToken);
    };

    // The three dimensions are stored as two: with d = 512 and 80 mel bins, {512, 80, 3} becomes
    // 512 rows of 240 values.
    matrix("encoder.conv1.weight", conv1Weight, {d, config.melBins, 3}, true);
    vector("encoder.conv1.bias", conv1Bias, d);
    matrix("encoder.conv2.weight", conv2Weight, {d, d, 3}, true);
    vector("encoder.conv2.bias", conv2Bias, d);
    matrix("encoder.embed_positions.weight", encoderPositions, {config.maxSourcePositions, d}, false);
    for (size_t i = 0; i < encoderLayers.size(); ++i) {
        const std::string prefix = "encoder.layers." + std::to_string(i);
        EncoderLayer& layer = encoderLayers[i];
        attention(prefix + ".self_attn", layer.attention, false, false);
        norm(prefix + ".self_attn_layer_norm", layer.attentionNorm);
        linear(prefix + ".fc1", layer.fc1, config.encoderFfn, d, true, false);
        linear(prefix + ".fc2", layer.fc2, d, config.encoderFfn, true, false);
        norm(prefix + ".final_layer_norm", layer.mlpNorm);
    }
    norm("encoder.layer_norm", encoderNorm);

    // Just one of the two embeddings is filled, and `tokenRow` tells which by whether
    // `packedEmbedding` is empty.
    if (options.int8Decoder) {
        visit("decoder.embed_tokens.weight", {config.vocabularySize, d}, Slot{nullptr, nullptr, &packedEmbedding});
    } else {
        matrix("decoder.embed_tokens.weight", tokenEmbedding, {config.vocabularySize, d}, false);
    }
    matrix("decoder.embed_positions.weight", decoderPositions, {config.maxTargetPositions, d}, false);
    for (size_t i = 0; i < decoderLayers.size(); ++i) {
        const std::string prefix = "decoder.layers." + std::to_string(i);
        DecoderLayer& layer = decoderLayers[i];
        attention(prefix + ".self_attn", layer.self, true, true);
        norm(prefix + ".self_attn_layer_norm", layer.selfNorm);
        attention(prefix + ".encoder_attn", layer.cross, true, false);
        norm(prefix + ".encoder_attn_layer_norm", layer.crossNorm);
        linear(prefix + ".fc1", layer.fc1, config.decoderFfn, d, true, true);
        linear(prefix + ".fc2", layer.fc2, d, config.decoderFfn, true, true);
        norm(prefix + ".final_layer_norm", layer.mlpNorm);
    }
    norm("decoder.layer_norm", decoderNorm);
}

// `token` must lie in [0, vocabularySize): it is not checked here, and the cast would turn a
// negative one into a huge row index.
void WhisperWeights::tokenRow(int token, float* out) const {
    if (!packedEmbedding.empty()) {
        packedEmbedding.row(size_t(token), out);
    } else {
        tokenEmbedding.widen(size_t(token), size_t(token) + 1, out);
    }
}

void WhisperWeights::arrangeForBatches() {
    if (!WhisperKernels::vectorTiles()) return;
    // Run this after `load`, which assigns whole new matrices to the slots. Position tables and
    // the token embedding are not batched and keep their layout.
    forEachTensor([&](const std::string&, const std::vector<int64_t>&, const Slot& slot) {
        if (slot.matrix && slot.batched) slot.matrix->arrangeInStrips();
    });
}

WhisperWeights WhisperWeights::load(const WhisperSafetensors& file, const WhisperConfig& config, const Options& options) {
    WhisperWeights weights(config, options);
    // Checkpoints of the full model name their tensors "model.encoder…"; those of the bare
    // encoder-decoder "encoder…".
    const std::string prefix = file.find("model.encoder.conv1.weight") ? "model." : "";
    // The slots point into `weights`, whose layer vectors are not resized during the traversal.
    // One probe settled the prefix for all names.
    weights.forEachTensor([&](const std::string& name, const std::vector<int64_t>& shape, const Slot& slot) {
        if (slot.vector) {
            *slot.vector = file.floats(prefix + name, shape);
        } else if (slot.matrix) {
            *slot.matrix = file.matrix(prefix + name, shape, options.halfPrecision);
        } else {
            *slot.packed = WhisperInt8Matrix::fromRows(int(shape[0]), int(shape[1]), file.rows(prefix + name, shape));
        }
    });
    return weights;
}
