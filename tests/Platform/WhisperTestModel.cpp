/*
 * Builds a small random model in memory, writes it out as a model folder, and exchanges data with
 * the NumPy reference script. tiny() takes tensor names and shapes from WhisperWeights itself, so
 * the model follows what that class lists. A test can change tensors through find() before write()
 * passes them to safetensors(). writeFloats() and readFloats() move headerless float arrays
 * through files.
 */
#include "WhisperTestModel.h"

#include "Platform/Whisper/WhisperConfig.h"
#include "Platform/Whisper/WhisperWeights.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <cstring>
#include <random>

namespace {

// The two JSON texts and the header's constants must agree: the vocabulary fills ids 0–15 and the
// added tokens 16–24, which makes vocab_size 25, and max_source_positions equals
// kMaxSourcePositions.
const char* kTinyConfig = R"({
  "activation_function": "gelu",
  "d_model": 64,
  "decoder_attention_heads": 2,
  "decoder_ffn_dim": 128,
  "decoder_layers": 2,
  "encoder_attention_heads": 2,
  "encoder_ffn_dim": 128,
  "encoder_layers": 2,
  "max_source_positions": 100,
  "max_target_positions": 24,
  "num_mel_bins": 80,
  "vocab_size": 25
})";

// Byte-level tokens: "Ġ" is the space; "×" 0xD7, "©" 0xA9, "ľ" 0x9C, "ķ" 0x95, "Ŀ" 0x9D, so the
// ids 2–5 spell " שלום" with every letter split across two tokens.
const char* kTinyTokenizer = R"({
  "added_tokens": [
    {"id": 16, "content": "<|endoftext|>", "special": true},
    {"id": 17, "content": "<|startoftranscript|>", "special": true},
    {"id": 18, "content": "<|en|>", "special": true},
    {"id": 19, "content": "<|he|>", "special": true},
    {"id": 20, "content": "<|translate|>", "special": true},
    {"id": 21, "content": "<|transcribe|>", "special": true},
    {"id": 22, "content": "<|nospeech|>", "special": true},
    {"id": 23, "content": "<|notimestamps|>", "special": true},
    {"id": 24, "content": "<|0.00|>", "special": false}
  ],
  "model": {
    "type": "BPE",
    "vocab": {
      "Ġhello": 0, "Ġworld": 1, "Ġ×": 2, "©×": 3, "ľ×ķ": 4, "×Ŀ": 5, "a": 6, "b": 7,
      "c": 8, "Ġ": 9, ".": 10, ",": 11, "Ġthe": 12, "ing": 13, "Ġ×©": 14, "!": 15
    },
    "merges": ["Ġ h", "e l", "Ġ ×"]
  }
})";

uint16_t toHalf(float value) {
    const _Float16 half = static_cast<_Float16>(value);
    uint16_t bits;
    std::memcpy(&bits, &half, 2);
    return bits;
}

// Rounds to the nearest value, ties to even, by adding just under half of the dropped part plus
// the lowest kept bit. The tie 0x3F808000 stays at 0x3F80, whose last bit is even, while
// 0x3F818000 carries up to 0x3F82.
uint16_t toBrain(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return uint16_t((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
}

}  // namespace

WhisperTestModel WhisperTestModel::tiny(uint32_t seed) {
    WhisperTestModel model;
    model.configJson = kTinyConfig;
    model.tokenizerJson = kTinyTokenizer;
    const WhisperConfig config = WhisperConfig::fromJson(kTinyConfig, "config.json");
    WhisperWeights weights(config);
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const char* dtypes[] = {"F32", "F16", "BF16"};
    int index = 0;
    // One index and one random stream run through all tensors, so a tensor's dtype and values
    // depend on its place in the visiting order as well as on the seed.
    weights.forEachTensor([&](const std::string& name, const std::vector<int64_t>& shape, const WhisperWeights::Slot&) {
        size_t count = 1;
        for (const auto d : shape) count *= size_t(d);
        const bool isBias = name.size() > 5 && name.compare(name.size() - 5, 5, ".bias") == 0;
        const bool isNorm = name.find("norm") != std::string::npos;
        float scale = 0.125f;
        float offset = 0.0f;
        // Normalisation weights are factors, so they scatter around 1 instead of 0; normalisation
        // biases take the bias branch below.
        if (isNorm && !isBias) scale = 0.1f, offset = 1.0f;
        else if (isBias) scale = 0.05f;
        else if (name.find("embed_tokens") != std::string::npos) scale = 0.5f;
        else if (name.find("embed_positions") != std::string::npos) scale = 0.1f;
        Tensor tensor{"model." + name, dtypes[index++ % 3], shape, std::vector<float>(count)};
        for (float& v : tensor.values) v = offset + scale * normal(random);
        model.tensors.push_back(std::move(tensor));
    });
    return model;
}

// The pointer leads into the vector and is invalid once tensors grows. Names carry the "model."
// prefix that tiny() adds.
WhisperTestModel::Tensor* WhisperTestModel::find(const std::string& name) {
    for (auto& tensor : tensors)
        if (tensor.name == name) return &tensor;
    return nullptr;
}

std::string WhisperTestModel::safetensors(const std::vector<Tensor>& tensors) {
    nlohmann::json header = nlohmann::json::object();
    std::string data;
    for (const auto& tensor : tensors) {
        const size_t begin = data.size();
        for (const float v : tensor.values) {
            if (tensor.dtype == "F16" || tensor.dtype == "BF16") {
                const uint16_t bits = tensor.dtype == "F16" ? toHalf(v) : toBrain(v);
                data.append(reinterpret_cast<const char*>(&bits), 2);
            } else {
                data.append(reinterpret_cast<const char*>(&v), 4);
            }
        }
        // Offsets count from the start of the data, not of the file: three F32 values followed by
        // two F16 values give [0, 12] and [12, 16]. JSON keys are sorted, so only the offsets tie
        // an entry to its bytes.
        header[tensor.name] = {{"dtype", tensor.dtype}, {"shape", tensor.shape}, {"data_offsets", {begin, data.size()}}};
    }
    // Trailing spaces are valid JSON whitespace. A header of 61 bytes grows to 64, so after the
    // 8-byte length the data starts at a multiple of 8.
    std::string text = header.dump();
    while (text.size() % 8) text += ' ';
    std::string file(8, '\0');
    uint64_t size = text.size();
    for (int i = 0; i < 8; ++i) file[i] = char((size >> (8 * i)) & 0xff);
    return file + text + data;
}

void WhisperTestModel::write(const QString& folder) const {
    const auto put = [&](const QString& name, const std::string& bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(bytes.data(), qint64(bytes.size()));
    };
    put(QStringLiteral("config.json"), configJson);
    put(QStringLiteral("tokenizer.json"), tokenizerJson);
    put(QStringLiteral("model.safetensors"), safetensors(tensors));
}

QString runWhisperReference(const QStringList& arguments, bool* missing) {
    // Probed once per process; the answer is kept for later calls, even when no candidate worked.
    static const QString python = [] {
        // Debian's python3 carries python3-numpy; a python3 earlier on the PATH may not.
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess probe;
            probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import numpy")});
            if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    *missing = python.isEmpty();
    if (python.isEmpty()) return QStringLiteral("no python3 with NumPy");
    QProcess process;
    process.start(python, QStringList{TestSupport::sourceFolder() + QStringLiteral("/tests/Platform/whisper_reference.py")} +
                              arguments);
    // A timeout after five minutes counts as a failure too, with whatever the script had written
    // to its error stream by then.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("reference failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString();
}

void writeFloats(const QString& path, const std::vector<float>& values) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(reinterpret_cast<const char*>(values.data()), qint64(values.size() * sizeof(float)));
}

std::vector<float> readFloats(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // Only whole floats are kept: a file of 10 bytes gives two values.
    std::vector<float> values(size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}
