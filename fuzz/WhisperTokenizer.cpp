// A downloaded model's tokenizer.json: read it, look up the special tokens and decode a few
// token ids, known and unknown.
#include "FuzzSupport.h"

#include "Platform/WhisperRuntime.h"
#include "Platform/Whisper/WhisperTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const WhisperTokenizer tokenizer =
            WhisperTokenizer::fromTokenizerJson(std::string(reinterpret_cast<const char*>(data), size), "tokenizer.json");
        tokenizer.tokenId("<|endoftext|>");
        tokenizer.decode({0, 1, 2, 50257, -1, 1 << 30}, false);
        tokenizer.decode({0, 1, 2, 50257}, true);
    } catch (const WhisperRuntimeError&) {
    }
    return 0;
}
