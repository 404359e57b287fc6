#pragma once

#include "Platform/Whisper/WhisperConfig.h"
#include "Platform/Whisper/WhisperInt8Matrix.h"
#include "Platform/Whisper/WhisperMatrix.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class WhisperSafetensors;

// How a model's matrices are kept in memory.
struct WhisperWeightOptions {
    // Matrices stored in fp32 are kept in fp16: half the memory, at a rounding of at most
    // 2⁻¹¹ of each weight, as in the fp16 checkpoints. Matrices stored in fp16 or bf16 are
    // kept as they are in any case.
    bool halfPrecision = false;
    // The matrices the decoder reads for every token (its projections and MLPs, and the
    // token embedding as the output projection) are kept as 8-bit rows only. The
    // cross-attention keys and values, computed once per window, keep their precision.
    bool int8Decoder = false;
};

// The parameters of a Whisper model, named and shaped as in the hub's transformers checkpoints
// ("model.encoder.layers.0.self_attn.q_proj.weight", …). Matrices are [out][in] and kept in
// the precision the options choose; biases and norms are fp32 vectors, and a missing bias
// stays empty. The output projection is tied to the token embedding.
struct WhisperWeights {
    using Options = WhisperWeightOptions;

    struct Linear {
        WhisperMatrix weight;        // empty when packed
        std::vector<float> bias;
        WhisperInt8Matrix packed;    // the weight as 8-bit rows, with Options::int8Decoder
    };
    struct Norm {
        std::vector<float> weight;
        std::vector<float> bias;
    };
    struct Attention {
        Linear query, key, value, out;   // the key projection has no bias
    };
    struct EncoderLayer {
        Norm attentionNorm;
        Attention attention;
        Norm mlpNorm;
        Linear fc1, fc2;
    };
    struct DecoderLayer {
        Norm selfNorm;
        Attention self;
        Norm crossNorm;
        Attention cross;
        Norm mlpNorm;
        Linear fc1, fc2;
    };

    WhisperConfig config;
    Options options;
    WhisperMatrix conv1Weight;                    // [d][melBins · 3]
    std::vector<float> conv1Bias;
    WhisperMatrix conv2Weight;                    // [d][d · 3], stride 2
    std::vector<float> conv2Bias;
    WhisperMatrix encoderPositions;               // [maxSourcePositions][d]
    std::vector<EncoderLayer> encoderLayers;
    Norm encoderNorm;
    WhisperMatrix tokenEmbedding;                 // [vocabularySize][d]; empty when packed
    WhisperInt8Matrix packedEmbedding;            // the same as 8-bit rows, with Options::int8Decoder
    WhisperMatrix decoderPositions;               // [maxTargetPositions][d]
    std::vector<DecoderLayer> decoderLayers;
    Norm decoderNorm;

    WhisperWeights(const WhisperConfig& config, const Options& options = {});

    // Where a tensor goes: exactly one of the three is set.
    struct Slot {
        std::vector<float>* vector = nullptr;   // a bias or a norm
        WhisperMatrix* matrix = nullptr;        // a matrix, [shape[0]][the product of the rest]
        WhisperInt8Matrix* packed = nullptr;    // a matrix kept as 8-bit rows
        bool batched = false;                   // a matrix only ever multiplied by many rows at once
    };
    // Every tensor with its checkpoint name (without the "model." prefix), shape and slot.
    using Visitor = std::function<void(const std::string& name, const std::vector<int64_t>& shape, const Slot& slot)>;
    void forEachTensor(const Visitor& visit);

    // The token's embedding row in fp32 (d values).
    void tokenRow(int token, float* out) const;

    // Arranges the batched matrices (the encoder's, and the cross-attention keys and values) in
    // strips where the CPU has vector tile kernels; elsewhere they stay row-major for BLAS.
    void arrangeForBatches();

    // Throws WhisperRuntimeError when a tensor is missing, misshapen or of a type we do not read.
    static WhisperWeights load(const WhisperSafetensors& file, const WhisperConfig& config, const Options& options = {});
};
