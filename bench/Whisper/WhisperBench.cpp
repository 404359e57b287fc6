// One 4 s window through the spectrogram, the encoder and a 20-token greedy decode, with random
// weights of the real whisper-small and large-v3-turbo shapes made in memory.
#include "Platform/WhisperConfig.h"
#include "Platform/WhisperCpuPipeline.h"
#include "Platform/WhisperThreadPool.h"
#include "Platform/WhisperTokenizer.h"
#include "Platform/WhisperWeights.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace {

const char* kSmall = R"({"d_model": 768, "encoder_layers": 12, "encoder_attention_heads": 12, "encoder_ffn_dim": 3072,
  "decoder_layers": 12, "decoder_attention_heads": 12, "decoder_ffn_dim": 3072, "num_mel_bins": 80,
  "vocab_size": 51865, "max_source_positions": 1500, "max_target_positions": 448})";
const char* kTurbo = R"({"d_model": 1280, "encoder_layers": 32, "encoder_attention_heads": 20, "encoder_ffn_dim": 5120,
  "decoder_layers": 4, "decoder_attention_heads": 20, "decoder_ffn_dim": 5120, "num_mel_bins": 128,
  "vocab_size": 51866, "max_source_positions": 1500, "max_target_positions": 448})";

// The special tokens at their places in the multilingual vocabulary; no ordinary tokens.
const char* kTokenizer = R"({"model": {"type": "BPE", "vocab": {}}, "added_tokens": [
  {"id": 50257, "content": "<|endoftext|>", "special": true},
  {"id": 50258, "content": "<|startoftranscript|>", "special": true},
  {"id": 50259, "content": "<|en|>", "special": true},
  {"id": 50279, "content": "<|he|>", "special": true},
  {"id": 50359, "content": "<|transcribe|>", "special": true},
  {"id": 50362, "content": "<|nospeech|>", "special": true},
  {"id": 50363, "content": "<|notimestamps|>", "special": true}]})";

std::unique_ptr<WhisperCpuPipeline> randomPipeline(const char* configJson, int threads) {
    const WhisperConfig config = WhisperConfig::fromJson(configJson, "config.json");
    WhisperWeights weights(config);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    weights.forEachTensor([&](const std::string& name, std::vector<float>& values, const std::vector<int64_t>& shape) {
        size_t count = 1;
        for (const auto d : shape) count *= size_t(d);
        values.resize(count);
        const bool norm = name.find("norm") != std::string::npos && name.find(".weight") != std::string::npos;
        const float scale = 1.0f / std::sqrt(float(shape.back()));
        for (float& v : values) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            const float uniform = float(state >> 40) / float(1 << 24) * 2.0f - 1.0f;
            v = norm ? 1.0f + 0.1f * uniform : scale * uniform;
        }
    });
    return std::make_unique<WhisperCpuPipeline>(std::move(weights),
                                                WhisperTokenizer::fromTokenizerJson(kTokenizer, "tokenizer.json"),
                                                WhisperComputeOptions{threads});
}

long residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0;
}

void window(benchmark::State& state, const char* configJson) {
    const int threads = state.range(0) == 0 ? WhisperThreadPool::coreCount() : int(state.range(0));
    const auto pipeline = randomPipeline(configJson, threads);
    std::vector<float> audio(64000);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(float(i) * 0.07f) * std::sin(float(i) * 0.0011f);
    WhisperDecodingOptions options;
    options.language = "he";
    options.sampleLength = 20;
    options.noSpeechThreshold.reset();
    size_t tokens = 0;
    for (auto _ : state) {
        const auto answer = pipeline->transcribe({audio}, options);
        tokens = answer[0] && !answer[0]->empty() ? answer[0]->front().tokens.size() : 0;
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["threads"] = threads;
    state.counters["tokens"] = double(tokens);
    state.counters["peakMB"] = double(residentMegabytes());
}

}  // namespace

BENCHMARK_CAPTURE(window, small, kSmall)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(window, largeV3Turbo, kTurbo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
