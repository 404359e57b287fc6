#pragma once

#include <string>

// The dimensions of a Whisper model, read from the hub's "config.json".
struct WhisperConfig {
    int dModel = 0;
    int encoderLayers = 0;
    int encoderHeads = 0;
    int encoderFfn = 0;
    int decoderLayers = 0;
    int decoderHeads = 0;
    int decoderFfn = 0;
    int melBins = 0;              // 80, or 128 for the large-v3 family
    int vocabularySize = 0;
    int maxSourcePositions = 0;   // encoder positions: 1500 for 30 s of audio
    int maxTargetPositions = 0;   // decoder positions: 448

    // Throws WhisperRuntimeError naming the file and the fault.
    static WhisperConfig load(const std::string& path);
    static WhisperConfig fromJson(const std::string& text, const std::string& path);
};
