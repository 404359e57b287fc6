#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// On-device Whisper speech recognition, as the Whisper engine uses it: create a pipeline from a
// local model folder and tokenizer folder, then transcribe 16 kHz mono float samples with a set
// of decoding options. Nothing here touches the network.
//
// The model folder holds the hub's standard layout: "config.json" and "model.safetensors"
// (fp32, fp16 or bf16 tensors). The tokenizer folder holds "tokenizer.json" (or "vocab.json"
// with "added_tokens.json").

// Why a pipeline could not be created: the folders do not hold a usable model. The message
// names the file and what is wrong with it.
class WhisperRuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WhisperComputeOptions {
    // Threads for the matrix products and the per-head work; 0 uses every core.
    int threads = 0;
    // The decoder's per-token matrices as 8-bit rows (one scale per row), multiplied by integer
    // dot products with their input rounded to 16 bits: a quarter of the memory of fp32 to read
    // per token, at a rounding error of half a step per weight. Off computes them from the
    // weights as kept, in fp32 arithmetic.
    bool int8Decoder = true;
    // Matrices the model file stores in fp32 are kept in fp16, as the hub's fp16 checkpoints
    // store them: half the memory, at a rounding of at most 2⁻¹¹ of each weight. Matrices
    // stored in fp16 or bf16 are kept as stored either way; the arithmetic stays fp32.
    bool halfPrecision = true;
};

struct WhisperPipelineConfiguration {
    std::string modelFolder;
    std::string tokenizerFolder;
    WhisperComputeOptions compute;
};

enum class WhisperTask { transcribe, translate };

// The options of one transcription. Decoding is greedy (temperature 0) with the prompt
// start-of-transcript, language, task, no-timestamps; there is no temperature fallback, so the
// compression-ratio and log-probability thresholds do not re-decode: a window whose result
// breaks them is still returned, as a decoder does after its last fallback.
struct WhisperDecodingOptions {
    WhisperTask task = WhisperTask::transcribe;
    // Language code of the language token, "he" or "en" (any code the tokenizer knows).
    std::string language = "en";
    // At most this many tokens are decoded after the prompt.
    int sampleLength = 224;
    // Special tokens (start, language, task, timestamps, end) are left out of the text.
    bool skipSpecialTokens = true;
    std::optional<double> compressionRatioThreshold = 2.4;
    std::optional<double> logProbThreshold = -1.0;
    // A window whose no-speech probability is above this, and whose average log-probability is
    // below `logProbThreshold`, counts as silence: it gives no result.
    std::optional<double> noSpeechThreshold = 0.6;
    // The (layer, head) pairs of the decoder's cross-attention that follow the audio (a model's
    // "alignment_heads"). Given, every result also carries its words with their times.
    std::vector<std::pair<int, int>> alignmentHeads;
};

// A word of a result, in seconds from the start of the input audio.
struct WhisperWord {
    std::string text;  // as decoded, a leading space included
    double start = 0;
    double end = 0;
};

struct WhisperResult {
    std::string text;
    std::vector<int> tokens{};       // the decoded tokens after the prompt, without the end token
    double avgLogProb = 0;
    double compressionRatio = 0;
    double noSpeechProb = 0;
    bool exceedsThresholds = false;  // compression ratio or average log-probability out of bounds
    std::vector<WhisperWord> words{};  // with alignment heads: the text's words and their times
};

// A loaded model. Transcriptions through one pipeline run one after another; a call made
// while another runs waits for it. Dropping the pipeline unloads the model.
class WhisperPipeline {
public:
    virtual ~WhisperPipeline() = default;
    // One entry per input array: nothing when that input could not be transcribed (for example
    // a language the tokenizer does not know), else its results, one per 30 s of audio that
    // held speech. Never throws.
    virtual std::vector<std::optional<std::vector<WhisperResult>>> transcribe(
        const std::vector<std::vector<float>>& audio, const WhisperDecodingOptions& options) = 0;
};

class WhisperRuntime {
public:
    virtual ~WhisperRuntime() = default;
    // Loads the model; returns it ready to transcribe. Throws WhisperRuntimeError when the
    // folders do not hold a usable model.
    virtual std::unique_ptr<WhisperPipeline> createPipeline(const WhisperPipelineConfiguration& configuration) = 0;
};

// Our own CPU implementation (our tile kernels and OpenBLAS for the matrix products, FFTW for
// the spectrogram).
std::unique_ptr<WhisperRuntime> makeWhisperRuntime();
