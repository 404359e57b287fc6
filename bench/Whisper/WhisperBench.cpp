// One 4 s window through the spectrogram, the encoder and a 20-token greedy decode, with random
// weights of the real whisper-small and large-v3-turbo shapes made in memory, at one thread, two
// threads and every core, after a first window that is timed apart. The BLAS kernels in use are
// printed with the context, and each model reports the peak memory of the process from its own
// loading on.
#include "Platform/Whisper/WhisperConfig.h"
#include "Platform/Whisper/WhisperCpuPipeline.h"
#include "Platform/Whisper/WhisperThreadPool.h"
#include "Platform/Whisper/WhisperTokenizer.h"
#include "Platform/Whisper/WhisperWeights.h"

#include <benchmark/benchmark.h>

#include <cblas.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct ModelShape {
    const char* config;
    const char* tokenizer;   // the special tokens at their places in the model's vocabulary
};

// The multilingual vocabulary of 51,865 tokens: 99 languages, then translate and transcribe.
const ModelShape kSmall{
    R"({"d_model": 768, "encoder_layers": 12, "encoder_attention_heads": 12, "encoder_ffn_dim": 3072,
  "decoder_layers": 12, "decoder_attention_heads": 12, "decoder_ffn_dim": 3072, "num_mel_bins": 80,
  "vocab_size": 51865, "max_source_positions": 1500, "max_target_positions": 448})",
    R"({"model": {"type": "BPE", "vocab": {}}, "added_tokens": [
  {"id": 50257, "content": "<|endoftext|>", "special": true},
  {"id": 50258, "content": "<|startoftranscript|>", "special": true},
  {"id": 50259, "content": "<|en|>", "special": true},
  {"id": 50279, "content": "<|he|>", "special": true},
  {"id": 50358, "content": "<|translate|>", "special": true},
  {"id": 50359, "content": "<|transcribe|>", "special": true},
  {"id": 50362, "content": "<|nospeech|>", "special": true},
  {"id": 50363, "content": "<|notimestamps|>", "special": true}]})"};

// The large-v3 vocabulary of 51,866 tokens has a hundredth language, which moves every
// special token after the languages up by one.
const ModelShape kTurbo{
    R"({"d_model": 1280, "encoder_layers": 32, "encoder_attention_heads": 20, "encoder_ffn_dim": 5120,
  "decoder_layers": 4, "decoder_attention_heads": 20, "decoder_ffn_dim": 5120, "num_mel_bins": 128,
  "vocab_size": 51866, "max_source_positions": 1500, "max_target_positions": 448})",
    R"({"model": {"type": "BPE", "vocab": {}}, "added_tokens": [
  {"id": 50257, "content": "<|endoftext|>", "special": true},
  {"id": 50258, "content": "<|startoftranscript|>", "special": true},
  {"id": 50259, "content": "<|en|>", "special": true},
  {"id": 50279, "content": "<|he|>", "special": true},
  {"id": 50358, "content": "<|yue|>", "special": true},
  {"id": 50359, "content": "<|translate|>", "special": true},
  {"id": 50360, "content": "<|transcribe|>", "special": true},
  {"id": 50363, "content": "<|nospeech|>", "special": true},
  {"id": 50364, "content": "<|notimestamps|>", "special": true}]})"};

// Random weights as the hub's fp16 checkpoints hold them, made one row at a time as a model file
// is read, so that no fp32 copy of the model is ever held.
std::unique_ptr<WhisperCpuPipeline> randomPipeline(const ModelShape& shape, int threads) {
    const WhisperConfig config = WhisperConfig::fromJson(shape.config, "config.json");
    const WhisperComputeOptions compute{threads};
    WhisperWeights weights(config, {compute.halfPrecision, compute.int8Decoder});
    uint64_t state = 0x9E3779B97F4A7C15ull;
    weights.forEachTensor([&](const std::string& name, const std::vector<int64_t>& dims, const WhisperWeights::Slot& slot) {
        const bool norm = name.find("norm") != std::string::npos && name.find(".weight") != std::string::npos;
        const float scale = 1.0f / std::sqrt(float(dims.back()));
        const auto random = [&](float* values, size_t count) {
            for (size_t i = 0; i < count; ++i) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                const float uniform = float(state >> 40) / float(1 << 24) * 2.0f - 1.0f;
                values[i] = norm ? 1.0f + 0.1f * uniform : scale * uniform;
            }
        };
        size_t columns = 1;
        for (size_t i = 1; i < dims.size(); ++i) columns *= size_t(dims[i]);
        const auto row = [&](size_t, float* out) { random(out, columns); };
        if (slot.vector) {
            slot.vector->resize(size_t(dims[0]));
            random(slot.vector->data(), slot.vector->size());
        } else if (slot.matrix) {
            *slot.matrix = WhisperMatrix::fromRows(int(dims[0]), int(columns), WhisperMatrix::Precision::f16, row);
        } else {
            *slot.packed = WhisperInt8Matrix::fromRows(int(dims[0]), int(columns), row);
        }
    });
    return std::make_unique<WhisperCpuPipeline>(std::move(weights),
                                                WhisperTokenizer::fromTokenizerJson(shape.tokenizer, "tokenizer.json"),
                                                compute);
}

// The process's peak resident memory, and a reset of it so that each model counts its own.
long peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void window(benchmark::State& state, const ModelShape& shape) {
    const int threads = state.range(0) == 0 ? WhisperThreadPool::coreCount() : int(state.range(0));
    resetPeak();
    const auto pipeline = randomPipeline(shape, threads);
    std::vector<float> audio(64000);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(float(i) * 0.07f) * std::sin(float(i) * 0.0011f);
    WhisperDecodingOptions options;
    options.language = "he";
    options.sampleLength = 20;
    options.noSpeechThreshold.reset();
    // The first window also touches every working buffer for the first time (the encoder's
    // activations, the decoder's caches); it is timed on its own, and the loop measures the
    // windows after it, as a running recogniser sees them.
    const auto firstStart = std::chrono::steady_clock::now();
    pipeline->transcribe({audio}, options);
    const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstStart).count();
    size_t tokens = 0;
    for (auto _ : state) {
        const auto answer = pipeline->transcribe({audio}, options);
        tokens = answer[0] && !answer[0]->empty() ? answer[0]->front().tokens.size() : 0;
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["threads"] = threads;
    state.counters["tokens"] = double(tokens);
    state.counters["firstMs"] = firstMs;
    state.counters["peakMB"] = double(peakMegabytes());
}

}  // namespace

BENCHMARK_CAPTURE(window, small, kSmall)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(window, largeV3Turbo, kTurbo)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // OpenBLAS picks its kernels for the CPU unless OPENBLAS_CORETYPE names others.
    std::string kernels = openblas_get_corename();
    if (const char* forced = std::getenv("OPENBLAS_CORETYPE")) kernels += std::string(" (OPENBLAS_CORETYPE=") + forced + ")";
    benchmark::AddCustomContext("openblas", kernels);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
