// A downloaded model's config.json.
#include "FuzzSupport.h"

#include "Platform/Whisper/WhisperConfig.h"
#include "Platform/WhisperRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        // The string is built with its length, so zero bytes reach the parser; only
        // WhisperRuntimeError counts as a proper refusal.
        WhisperConfig::fromJson(std::string(reinterpret_cast<const char*>(data), size), "config.json");
    } catch (const WhisperRuntimeError&) {
    }
    return 0;
}
