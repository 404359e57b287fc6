#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A tiny Whisper model written by the tests: two encoder and two decoder layers of width 64,
// two heads, 80 mel bins, 100 encoder positions (2 s), 24 decoder positions and a vocabulary
// of 25 tokens (a few byte-level words, Hebrew fragments and the special tokens). Its weights are
// random (fixed seed) and stored in a mix of F32, F16 and BF16.
struct WhisperTestModel {
    struct Tensor {
        std::string name;
        std::string dtype;
        std::vector<int64_t> shape;
        std::vector<float> values;
    };

    std::string configJson;
    std::string tokenizerJson;
    std::vector<Tensor> tensors;

    static WhisperTestModel tiny(uint32_t seed);
    Tensor* find(const std::string& name);

    // Writes config.json, model.safetensors and tokenizer.json into the folder.
    void write(const QString& folder) const;
    static std::string safetensors(const std::vector<Tensor>& tensors);

    // Token ids of the tiny vocabulary.
    static constexpr int kEnd = 16, kStart = 17, kEnglish = 18, kHebrew = 19, kTranslate = 20, kTranscribe = 21,
                         kNoSpeech = 22, kNoTimestamps = 23, kTimestamp = 24;
    static constexpr int kMaxSourcePositions = 100;
};

// Runs the NumPy reference (tests/Platform/whisper_reference.py) with a Python that has NumPy.
// Returns an empty string on success, else why it failed; `missing` is set when no Python with
// NumPy is found.
QString runWhisperReference(const QStringList& arguments, bool* missing);

void writeFloats(const QString& path, const std::vector<float>& values);
std::vector<float> readFloats(const QString& path);
