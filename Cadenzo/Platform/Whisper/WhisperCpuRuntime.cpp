/*
 * Creates pipelines through WhisperCpuPipeline::load and turns the standard exceptions that escape
 * it into WhisperRuntimeError, with the model folder in the message.
 */
#include "Platform/Whisper/WhisperCpuRuntime.h"

#include "Platform/Whisper/WhisperCpuPipeline.h"

std::unique_ptr<WhisperPipeline> WhisperCpuRuntime::createPipeline(const WhisperPipelineConfiguration& configuration) {
    try {
        return WhisperCpuPipeline::load(configuration);
    } catch (const WhisperRuntimeError&) {
        // Rethrown as it is, so that the loader's own message reaches the caller unchanged.
        throw;
    } catch (const std::bad_alloc&) {
        throw WhisperRuntimeError(configuration.modelFolder + ": not enough memory to load the model");
    } catch (const std::exception& error) {
        throw WhisperRuntimeError(configuration.modelFolder + ": " + error.what());
    }
}

std::unique_ptr<WhisperRuntime> makeWhisperRuntime() { return std::make_unique<WhisperCpuRuntime>(); }
