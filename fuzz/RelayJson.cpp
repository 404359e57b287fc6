// The relay's check of the application's lines: what it lets through to the browser must be a
// JSON object for a strict parser too, and what a strict parser takes as one it must not drop.
#include "FuzzSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>

// The relay is one source file with its own main; its checker is taken from there as it is.
#define main cadenzoBridgeMain
#include "CadenzoBridge/main.cpp"
#undef main

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const bool passed = JsonChecker(line).isObject();
    bool object = false;
    try {
        object = nlohmann::json::parse(line.begin(), line.end()).is_object();
    } catch (const nlohmann::json::out_of_range&) {
        return 0;  // a number too large for a double: valid JSON that this parser will not hold
    } catch (const nlohmann::json::parse_error&) {
    }
    if (passed && !object) Fuzz::broken("the relay passes a line that is no JSON object");
    // nlohmann nests without limit where the relay stops at its depth limit, and it stops
    // reading at a zero byte, where the relay rightly sees bytes after the object.
    const auto openings = std::count_if(line.begin(), line.end(), [](char c) { return c == '[' || c == '{'; });
    if (object && !passed && openings < 500 && line.find('\0') == std::string_view::npos)
        Fuzz::broken("the relay drops a JSON object");
    return 0;
}
