/*
 * Builds two tables from a model folder's JSON, id to token and text to id, and answers decoding
 * and lookups from them. `load` picks the source and hands "tokenizer.json" to
 * `fromTokenizerJson`; on either path entries go through `addToken`, the vocabulary before the
 * added tokens, so an added token replaces an ordinary one with the same id. `utf8Sequence` serves
 * both ends: `addToken` reads the byte alphabet's characters with it, and `decode` validates the
 * joined bytes.
 */
#include "Platform/Whisper/WhisperTokenizer.h"

#include "Platform/WhisperRuntime.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The byte-level alphabet: printable Latin-1 bytes stand for themselves, every other byte for
// the code point 256 + its rank among them.
const std::unordered_map<char32_t, unsigned char>& byteOfCodePoint() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const auto table = [] {
        std::unordered_map<char32_t, unsigned char> map;
        int next = 0;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            // `next` advances only for bytes that are not printable. Space (0x20) follows the 32
            // control bytes, so its rank is 32 and it is written as code point 288, "Ġ"; 0xAD
            // comes last and gets 323.
            map[printable ? char32_t(b) : char32_t(256 + next++)] = static_cast<unsigned char>(b);
        }
        return map;
    }();
    return table;
}

// Decodes one UTF-8 sequence at `i`; returns its length, 0 when it is not valid UTF-8.
size_t utf8Sequence(const std::string& text, size_t i, char32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    size_t length;
    char32_t minimum;
    if (first < 0x80) {
        codePoint = first;
        return 1;
    } else if ((first & 0xE0) == 0xC0) {
        length = 2, codePoint = first & 0x1F, minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, codePoint = first & 0x0F, minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, codePoint = first & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Must precede the loop, which reads up to `length` bytes from `i`.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: D7 90 starts as 0x17 and becomes 0x17 << 6 | 0x10
        // = 0x5D0, the Hebrew alef.
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // `minimum` rejects overlong forms: C0 80 has the right bit pattern but yields 0, which is
    // below 0x80. Surrogates and values past the Unicode range are refused too.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// Binary mode keeps the bytes unchanged. An empty file gives an empty string, which `parse` then
// rejects.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw WhisperRuntimeError(path.string() + ": missing or unreadable");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

nlohmann::json parse(const std::string& text, const std::string& path) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw WhisperRuntimeError(path + ": not valid JSON: " + error.what());
    }
}

// The length test keeps the two markers from overlapping: "<|>" starts with "<|" and ends with
// "|>", yet is not special.
bool looksSpecial(const std::string& text) {
    return text.size() >= 4 && text.compare(0, 2, "<|") == 0 && text.compare(text.size() - 2, 2, "|>") == 0;
}

}  // namespace

// Ordinary text is translated back to raw bytes through the alphabet, while added text is kept
// literally: a plain space is not in the alphabet and would be dropped. Invalid UTF-8 and unknown
// characters in ordinary text are skipped without an error.
void WhisperTokenizer::addToken(const std::string& text, int id, bool added, bool special) {
    Token token;
    token.special = special || looksSpecial(text);
    if (added) {
        token.bytes = text;
    } else {
        const auto& table = byteOfCodePoint();
        for (size_t i = 0; i < text.size();) {
            char32_t codePoint = 0;
            const size_t length = utf8Sequence(text, i, codePoint);
            if (length == 0) {
                ++i;
                continue;
            }
            i += length;
            const auto it = table.find(codePoint);
            if (it != table.end()) token.bytes.push_back(static_cast<char>(it->second));
        }
    }
    // The last entry for an id or a text wins. When an id is replaced under another text, the
    // earlier text still leads to that id in `m_ids`.
    m_tokens[id] = std::move(token);
    m_ids[text] = id;
}

WhisperTokenizer WhisperTokenizer::fromTokenizerJson(const std::string& text, const std::string& path) {
    const nlohmann::json json = parse(text, path);
    const auto model = json.find("model");
    // The order matters: a const json object may only be indexed with a key it has, so `contains`
    // comes before `["vocab"]`.
    if (!json.is_object() || model == json.end() || !model->is_object() || !model->contains("vocab") ||
        !(*model)["vocab"].is_object())
        throw WhisperRuntimeError(path + ": no \"model\".\"vocab\" object");
    WhisperTokenizer tokenizer;
    for (const auto& [token, id] : (*model)["vocab"].items()) {
        if (!id.is_number_integer()) throw WhisperRuntimeError(path + ": the id of \"" + token + "\" is not a number");
        tokenizer.addToken(token, id.get<int>(), false, false);
    }
    const auto added = json.find("added_tokens");
    if (added != json.end() && added->is_array()) {
        for (const auto& entry : *added) {
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_number_integer() ||
                !entry.contains("content") || !entry["content"].is_string())
                throw WhisperRuntimeError(path + ": an added token without id or content");
            // A missing flag counts as false, but `addToken` still marks text of the form "<|…|>"
            // as special, which covers timestamps such as "<|0.00|>".
            const auto flag = entry.find("special");
            if (flag != entry.end() && !flag->is_boolean())
                throw WhisperRuntimeError(path + ": the \"special\" flag of \"" + entry["content"].get<std::string>() +
                                          "\" is not true or false");
            const bool special = flag != entry.end() && flag->get<bool>();
            tokenizer.addToken(entry["content"].get<std::string>(), entry["id"].get<int>(), true, special);
        }
    }
    return tokenizer;
}

WhisperTokenizer WhisperTokenizer::load(const std::string& folder) {
    const std::filesystem::path base(folder);
    const auto tokenizerJson = base / "tokenizer.json";
    // Once "tokenizer.json" exists it is the only source; if it is malformed the error goes to the
    // caller and "vocab.json" is not tried.
    if (std::filesystem::exists(tokenizerJson))
        return fromTokenizerJson(readFile(tokenizerJson), tokenizerJson.string());
    const auto vocabJson = base / "vocab.json";
    if (!std::filesystem::exists(vocabJson))
        throw WhisperRuntimeError(folder + ": no tokenizer (\"tokenizer.json\" or \"vocab.json\")");
    const nlohmann::json vocab = parse(readFile(vocabJson), vocabJson.string());
    if (!vocab.is_object()) throw WhisperRuntimeError(vocabJson.string() + ": not a JSON object");
    WhisperTokenizer tokenizer;
    for (const auto& [token, id] : vocab.items()) {
        if (!id.is_number_integer())
            throw WhisperRuntimeError(vocabJson.string() + ": the id of \"" + token + "\" is not a number");
        tokenizer.addToken(token, id.get<int>(), false, false);
    }
    const auto addedJson = base / "added_tokens.json";
    if (std::filesystem::exists(addedJson)) {
        const nlohmann::json added = parse(readFile(addedJson), addedJson.string());
        if (!added.is_object()) throw WhisperRuntimeError(addedJson.string() + ": not a JSON object");
        for (const auto& [token, id] : added.items()) {
            if (!id.is_number_integer())
                throw WhisperRuntimeError(addedJson.string() + ": the id of \"" + token + "\" is not a number");
            // This format carries no flag here, so only the "<|…|>" form makes a token special.
            tokenizer.addToken(token, id.get<int>(), true, false);
        }
    }
    return tokenizer;
}

std::string WhisperTokenizer::decode(const std::vector<int>& tokens, bool skipSpecial) const {
    std::string bytes;
    for (const int id : tokens) {
        const auto it = m_tokens.find(id);
        // Ids without an entry are left out silently, whatever `skipSpecial` says.
        if (it == m_tokens.end() || (skipSpecial && it->second.special)) continue;
        bytes += it->second.bytes;
    }
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const size_t length = utf8Sequence(bytes, i, codePoint);
        if (length == 0) {
            // One replacement per bad byte, then a fresh try at the next one, so valid text after
            // it survives: D7 41 becomes U+FFFD and "A", and a trailing E2 82 becomes two U+FFFD.
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(bytes, i, length);
            i += length;
        }
    }
    return text;
}

// Ordinary tokens are found by their spelling in the file, so " the" has to be asked for as
// "Ġthe".
std::optional<int> WhisperTokenizer::tokenId(const std::string& text) const {
    const auto it = m_ids.find(text);
    if (it == m_ids.end()) return std::nullopt;
    return it->second;
}

bool WhisperTokenizer::isSpecial(int token) const {
    const auto it = m_tokens.find(token);
    return it != m_tokens.end() && it->second.special;
}
