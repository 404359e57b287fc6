#pragma once

#include "Platform/WhisperConfig.h"
#include "Platform/WhisperInt8Matrix.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class WhisperSafetensors;

// The parameters of a Whisper model in fp32, named and shaped as in the hub's transformers
// checkpoints ("model.encoder.layers.0.self_attn.q_proj.weight", …). Matrices are [out][in];
// a missing bias stays empty. The output projection is tied to the token embedding.
struct WhisperWeights {
    struct Linear {
        std::vector<float> weight;   // empty once packed
        std::vector<float> bias;
        WhisperInt8Matrix packed;    // the weight as 8-bit rows, after packDecoder()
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
    std::vector<float> conv1Weight, conv1Bias;    // [d][melBins][3]
    std::vector<float> conv2Weight, conv2Bias;    // [d][d][3], stride 2
    std::vector<float> encoderPositions;          // [maxSourcePositions][d]
    std::vector<EncoderLayer> encoderLayers;
    Norm encoderNorm;
    std::vector<float> tokenEmbedding;            // [vocabularySize][d]
    std::vector<float> decoderPositions;          // [maxTargetPositions][d]
    std::vector<DecoderLayer> decoderLayers;
    Norm decoderNorm;
    WhisperInt8Matrix packedLogits;               // the token embedding as 8-bit rows, after packDecoder()

    explicit WhisperWeights(const WhisperConfig& config);

    // Every tensor with its checkpoint name (without the "model." prefix) and shape.
    using Visitor = std::function<void(const std::string& name, std::vector<float>& values,
                                       const std::vector<int64_t>& shape)>;
    void forEachTensor(const Visitor& visit);

    // Converts the matrices the decoder reads for every token (its projections and MLPs, and
    // the token embedding as the output projection) to 8-bit rows and frees the fp32 copies
    // of the projections. The cross-attention keys and values, computed once per window, and
    // the embedding's rows for the token lookup stay in fp32.
    void packDecoder();

    // Throws WhisperRuntimeError when a tensor is missing, misshapen or of a type we do not read.
    static WhisperWeights load(const WhisperSafetensors& file, const WhisperConfig& config);
};
