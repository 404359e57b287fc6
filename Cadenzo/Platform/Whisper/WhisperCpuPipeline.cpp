/*
 * Runs speech recognition on the CPU, from samples to text with word times. load() checks the
 * model and tokenizer and builds the pipeline; transcribe() then handles the clips one after
 * another, and transcribeOne() cuts a clip into segments. Each segment goes through the encoder,
 * the greedy search over the decoder and the thresholds, and optionally a second decoder run for
 * word times. The decoder holds state between its calls, so transcribe() keeps a lock for its
 * whole run.
 */
#include "Platform/Whisper/WhisperCpuPipeline.h"

#include "Platform/Whisper/WhisperAlignment.h"
#include "Platform/Whisper/WhisperAudioContext.h"
#include "Platform/Whisper/WhisperDecoder.h"
#include "Platform/Whisper/WhisperEncoder.h"
#include "Platform/Whisper/WhisperGreedySearch.h"
#include "Platform/Whisper/WhisperSafetensors.h"

#include <QByteArray>

#include <cblas.h>

#include <filesystem>

namespace {

// Length of the text over the length of its zlib compression: high for repetitive text.
double compressionRatio(const std::string& text) {
    if (text.empty()) return 0.0;
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    const qsizetype compressed = qCompress(bytes).size() - 4;   // qCompress adds a 4-byte length
    return compressed > 0 ? double(text.size()) / double(compressed) : 0.0;
}

}  // namespace

// Members are initialised in the order the class declares them, so m_weights has to come before
// m_mel, which reads its configuration. The parameter `weights` is moved from by then and can't be
// used instead.
WhisperCpuPipeline::WhisperCpuPipeline(WhisperWeights weights, WhisperTokenizer tokenizer,
                                       const WhisperComputeOptions& compute)
    : m_weights(std::move(weights)),
      m_tokenizer(std::move(tokenizer)),
      m_mel(m_weights.config.melBins),
      m_pool(compute.threads),
      m_encoder(m_weights, m_pool),
      m_decoder(m_weights, m_pool) {
    m_weights.arrangeForBatches();
}

std::unique_ptr<WhisperCpuPipeline> WhisperCpuPipeline::load(const WhisperPipelineConfiguration& configuration) {
    namespace fs = std::filesystem;
    const fs::path modelFolder(configuration.modelFolder);
    if (!fs::is_directory(modelFolder)) throw WhisperRuntimeError(configuration.modelFolder + ": no such model folder");
    if (!fs::is_directory(configuration.tokenizerFolder))
        throw WhisperRuntimeError(configuration.tokenizerFolder + ": no such tokenizer folder");
    const WhisperConfig config = WhisperConfig::load((modelFolder / "config.json").string());
    WhisperTokenizer tokenizer = WhisperTokenizer::load(configuration.tokenizerFolder);
    // Checked before the weights are loaded, so an unfit tokenizer fails early. The translate and
    // language tokens are not demanded here; transcribeOne() tests them for each clip.
    for (const char* required : {"<|startoftranscript|>", "<|endoftext|>", "<|notimestamps|>", "<|transcribe|>"}) {
        const auto id = tokenizer.tokenId(required);
        if (!id) throw WhisperRuntimeError(configuration.tokenizerFolder + ": the tokenizer has no " + required);
        if (*id < 0 || *id >= config.vocabularySize)
            throw WhisperRuntimeError(configuration.tokenizerFolder + ": the tokenizer's " + required +
                                      " lies outside the model's vocabulary of " +
                                      std::to_string(config.vocabularySize));
    }
    const WhisperSafetensors file((modelFolder / "model.safetensors").string());
    WhisperWeights weights =
        WhisperWeights::load(file, config, {configuration.compute.halfPrecision, configuration.compute.int8Decoder});
    return std::make_unique<WhisperCpuPipeline>(std::move(weights), std::move(tokenizer), configuration.compute);
}

std::vector<std::optional<std::vector<WhisperResult>>> WhisperCpuPipeline::transcribe(
    const std::vector<std::vector<float>>& audio, const WhisperDecodingOptions& options) {
    std::lock_guard guard(m_lock);
    // Our pool shares the work out; BLAS runs single-threaded inside each chunk.
    openblas_set_num_threads(1);
    std::vector<std::optional<std::vector<WhisperResult>>> answer;
    for (const auto& samples : audio) {
        // A clip that throws gets an empty optional in its place, so the answers keep the order
        // and number of the clips and the others still run.
        try {
            answer.push_back(transcribeOne(samples, options));
        } catch (const std::exception&) {
            answer.push_back(std::nullopt);
        }
    }
    return answer;
}

std::optional<std::vector<WhisperResult>> WhisperCpuPipeline::transcribeOne(const std::vector<float>& samples,
                                                                           const WhisperDecodingOptions& options) {
    const auto start = m_tokenizer.tokenId("<|startoftranscript|>");
    const auto language = m_tokenizer.tokenId("<|" + options.language + "|>");
    const auto task =
        m_tokenizer.tokenId(options.task == WhisperTask::translate ? "<|translate|>" : "<|transcribe|>");
    const auto noTimestamps = m_tokenizer.tokenId("<|notimestamps|>");
    const auto end = m_tokenizer.tokenId("<|endoftext|>");
    auto noSpeech = m_tokenizer.tokenId("<|nospeech|>");
    if (!noSpeech) noSpeech = m_tokenizer.tokenId("<|nocaptions|>");
    const int vocabulary = m_weights.config.vocabularySize;
    const auto usable = [&](const std::optional<int>& id) { return id && *id >= 0 && *id < vocabulary; };
    // Any of these five being absent or out of range gives no value. A missing no-speech token is
    // tolerated and handed to the search as an empty optional.
    if (!usable(start) || !usable(language) || !usable(task) || !usable(noTimestamps) || !usable(end))
        return std::nullopt;
    const std::vector<int> prompt{*start, *language, *task, *noTimestamps};

    std::vector<WhisperResult> results;
    if (samples.empty()) return results;

    // Whole 30 s segments first, then the rest with a reduced context. The spectrogram is
    // computed once over all of it, so every segment shares one loudness scale.
    const int maxPositions = m_weights.config.maxSourcePositions;
    // With 1500 positions a segment is 480000 samples. A clip of 1040000 gives 3 segments, the
    // last of 80000 samples and 250 + 50 = 300 positions, so 2 × 3000 + 600 = 6600 frames in all.
    const size_t segmentSamples = size_t(maxPositions) * WhisperAudioContext::kSamplesPerPosition;
    const size_t segments = (samples.size() + segmentSamples - 1) / segmentSamples;
    // Between one sample and a full segment, because rounding up leaves no empty last one: exactly
    // 960000 samples make 2 segments, the last whole.
    const size_t lastSamples = samples.size() - (segments - 1) * segmentSamples;
    const int lastPositions = WhisperAudioContext::positions(lastSamples, maxPositions);
    const size_t totalFrames = (segments - 1) * 2 * size_t(maxPositions) + 2 * size_t(lastPositions);
    const std::vector<float> mel = m_mel.compute(samples.data(), samples.size(), totalFrames, &m_pool);
    const int melBins = m_weights.config.melBins;

    for (size_t s = 0; s < segments; ++s) {
        const int positions = s + 1 < segments ? maxPositions : lastPositions;
        const size_t firstFrame = s * 2 * size_t(maxPositions);
        const size_t frames = 2 * size_t(positions);
        // The spectrogram holds one run of totalFrames values for each mel bin, so a segment is
        // cut out bin by bin. With 1500 positions, segment 1 starts at frame 3000 of every run.
        std::vector<float> segment(size_t(melBins) * frames);
        for (int m = 0; m < melBins; ++m)
            std::copy_n(&mel[size_t(m) * totalFrames + firstFrame], frames, &segment[size_t(m) * frames]);

        const std::vector<float> encoded = m_encoder.encode(segment, positions);
        m_decoder.start(encoded, positions);
        const WhisperGreedySearch search =
            WhisperGreedySearch::run(m_decoder, prompt, 0, options.sampleLength, *end, noSpeech);

        WhisperResult result;
        result.tokens = search.tokens;
        result.text = m_tokenizer.decode(search.tokens, options.skipSpecialTokens);
        // The added one keeps a result without tokens from dividing by zero.
        result.avgLogProb = search.sumLogProb / double(search.tokens.size() + 1);
        result.compressionRatio = compressionRatio(result.text);
        result.noSpeechProb = search.noSpeechProb;
        const bool belowLogProb = options.logProbThreshold && result.avgLogProb < *options.logProbThreshold;
        // When a log-probability threshold is set, both tests must agree: with limits of 0.6 and
        // -1.0, a no-speech value of 0.9 and an average of -0.4 keep the segment. A skipped
        // segment leaves no entry, so there can be fewer results than segments.
        if (options.noSpeechThreshold && result.noSpeechProb > *options.noSpeechThreshold &&
            (!options.logProbThreshold || belowLogProb))
            continue;   // silence
        result.exceedsThresholds = belowLogProb || (options.compressionRatioThreshold &&
                                                    result.compressionRatio > *options.compressionRatioThreshold);
        // The added one is the end token: 4 prompt and 443 text tokens just fit a capacity of 448.
        // A longer result keeps its text but gets no words.
        if (!options.alignmentHeads.empty() && !search.tokens.empty() &&
            int(prompt.size() + search.tokens.size()) + 1 <= m_decoder.capacity()) {
            // The window again, its scores kept: the prompt, the text and the end token.
            std::vector<int> all = prompt;
            all.insert(all.end(), search.tokens.begin(), search.tokens.end());
            all.push_back(*end);
            m_decoder.keepCrossAttention(options.alignmentHeads);
            m_decoder.start(encoded, positions);
            m_decoder.forward(all, false);
            const size_t windowSamples = std::min(segmentSamples, samples.size() - s * segmentSamples);
            // Leaves out the trailing silence, so that no word is placed there: 80000 samples give
            // 250 of the 300 positions.
            const int audioPositions = int(windowSamples / WhisperAudioContext::kSamplesPerPosition);
            const double offset = double(s * segmentSamples) / 16000.0;
            // The 3 counts the start, language and task tokens, so the aligned rows begin at the
            // fourth prompt token. Times come back relative to the segment; with 1500 positions,
            // segment 2 adds 60 s.
            for (const auto& word : WhisperAlignment::wordTimes(m_decoder.keptCrossAttention(), positions,
                                                                audioPositions, int(prompt.size()), 3, m_tokenizer,
                                                                search.tokens, *end))
                result.words.push_back({word.text, word.start + offset, word.end + offset});
            m_decoder.keepCrossAttention({});
        }
        results.push_back(std::move(result));
    }
    return results;
}
