#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Whisper's byte-level BPE vocabulary, used to turn decoded tokens into text and to find the
// special tokens of the prompt. Each ordinary token's text stands for a run of bytes (every
// byte written as one printable character); the bytes of consecutive tokens are joined before
// they are read as UTF-8, so a Hebrew letter split over two tokens comes out whole. Added
// tokens ("<|en|>", "<|endoftext|>", …) stand for their own text.
class WhisperTokenizer {
public:
    // Reads "tokenizer.json" from the folder, or else "vocab.json" with "added_tokens.json".
    // Throws WhisperRuntimeError when neither gives a vocabulary.
    static WhisperTokenizer load(const std::string& folder);
    // From the text of a "tokenizer.json"; `path` only names the source in errors.
    static WhisperTokenizer fromTokenizerJson(const std::string& text, const std::string& path);

    // The text of the tokens; with `skipSpecial`, special tokens and timestamps are left out.
    // Bytes that do not form UTF-8 become U+FFFD.
    std::string decode(const std::vector<int>& tokens, bool skipSpecial = true) const;

    // The id of a token by its exact text, e.g. "<|startoftranscript|>".
    std::optional<int> tokenId(const std::string& text) const;
    bool isSpecial(int token) const;

private:
    void addToken(const std::string& text, int id, bool added, bool special);

    struct Token {
        std::string bytes;    // the bytes it stands for
        bool special = false;
    };
    std::unordered_map<int, Token> m_tokens;
    std::unordered_map<std::string, int> m_ids;
};
