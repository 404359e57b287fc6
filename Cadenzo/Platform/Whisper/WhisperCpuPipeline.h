#pragma once

#include "Platform/Whisper/WhisperDecoder.h"
#include "Platform/Whisper/WhisperEncoder.h"
#include "Platform/Whisper/WhisperMel.h"
#include "Platform/WhisperRuntime.h"
#include "Platform/Whisper/WhisperThreadPool.h"
#include "Platform/Whisper/WhisperTokenizer.h"
#include "Platform/Whisper/WhisperWeights.h"

#include <mutex>

// A Whisper model loaded into memory with its tokenizer: the pipeline our runtime gives.
class WhisperCpuPipeline : public WhisperPipeline {
public:
    // The weights are kept as they come: load() reads them in the form the compute options ask.
    WhisperCpuPipeline(WhisperWeights weights, WhisperTokenizer tokenizer, const WhisperComputeOptions& compute);

    // Reads the model and tokenizer folders. Throws WhisperRuntimeError when they do not hold a
    // usable model.
    static std::unique_ptr<WhisperCpuPipeline> load(const WhisperPipelineConfiguration& configuration);

    std::vector<std::optional<std::vector<WhisperResult>>> transcribe(
        const std::vector<std::vector<float>>& audio, const WhisperDecodingOptions& options) override;

private:
    std::optional<std::vector<WhisperResult>> transcribeOne(const std::vector<float>& samples,
                                                            const WhisperDecodingOptions& options);

    WhisperWeights m_weights;
    WhisperTokenizer m_tokenizer;
    WhisperMel m_mel;
    std::mutex m_lock;   // one transcription at a time; guards what follows
    WhisperThreadPool m_pool;
    WhisperEncoder m_encoder;
    WhisperDecoder m_decoder;
};
