/*
 * Reads a model's dimensions from JSON and refuses values that are out of range or don't fit
 * together. load() reads the whole file and passes the text on to fromJson(), whose path argument
 * serves only to name the file in error messages. Failed checks throw, so a returned configuration
 * has passed them all.
 */
#include "Platform/Whisper/WhisperConfig.h"

#include "Platform/WhisperRuntime.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

WhisperConfig WhisperConfig::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw WhisperRuntimeError(path + ": missing or unreadable");
    std::ostringstream text;
    text << file.rdbuf();
    return fromJson(text.str(), path);
}

WhisperConfig WhisperConfig::fromJson(const std::string& text, const std::string& path) {
    auto fail = [&](const std::string& what) { throw WhisperRuntimeError(path + ": " + what); };
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        fail(std::string("not valid JSON: ") + error.what());
    }
    if (!json.is_object()) fail("not a JSON object");
    // Accepts only JSON integers, so 80.0 or "80" is refused. The range is checked on the wide
    // value before narrowing: 4294967376 would otherwise turn into 80 as an int.
    auto number = [&](const char* key, int limit) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_number_integer()) fail(std::string("no whole number for \"") + key + "\"");
        const long long value = it->get<long long>();
        if (value < 1 || value > limit) fail(std::string("\"") + key + "\" is out of range: " + std::to_string(value));
        return int(value);
    };
    WhisperConfig config;
    config.dModel = number("d_model", 8192);
    config.encoderLayers = number("encoder_layers", 256);
    config.encoderHeads = number("encoder_attention_heads", 256);
    config.encoderFfn = number("encoder_ffn_dim", 65536);
    config.decoderLayers = number("decoder_layers", 256);
    config.decoderHeads = number("decoder_attention_heads", 256);
    config.decoderFfn = number("decoder_ffn_dim", 65536);
    config.melBins = number("num_mel_bins", 1024);
    config.vocabularySize = number("vocab_size", 1 << 20);
    config.maxSourcePositions = number("max_source_positions", 1 << 16);
    config.maxTargetPositions = number("max_target_positions", 1 << 16);
    if (config.melBins != 80 && config.melBins != 128) fail("\"num_mel_bins\" must be 80 or 128");
    // Neither divisor can be zero, as number() has refused values below 1. A width of 384 passes
    // with 6 heads and fails with 7.
    if (config.dModel % config.encoderHeads != 0 || config.dModel % config.decoderHeads != 0)
        fail("\"d_model\" is not a multiple of the attention heads");
    const auto activation = json.find("activation_function");
    // A missing entry is accepted; only a different one is refused.
    if (activation != json.end() && *activation != "gelu") fail("only the \"gelu\" activation is supported");
    return config;
}
