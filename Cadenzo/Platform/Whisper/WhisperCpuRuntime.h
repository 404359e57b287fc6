#pragma once

#include "Platform/WhisperRuntime.h"

// The runtime behind makeWhisperRuntime(): loads WhisperCpuPipeline objects.
class WhisperCpuRuntime : public WhisperRuntime {
public:
    std::unique_ptr<WhisperPipeline> createPipeline(const WhisperPipelineConfiguration& configuration) override;
};
