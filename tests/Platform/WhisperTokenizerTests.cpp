/*
 * Checks how token ids become text and how a tokenizer is read from its files. Decoding is tested
 * on the tiny model's vocabulary, where letters are split across tokens, so bytes must be joined
 * before they are read as UTF-8. Loading is tested from a tokenizer.json text, from a folder with
 * vocab.json and added_tokens.json, and on damaged or absent input, which must end in a
 * WhisperRuntimeError.
 */
#include "Platform/WhisperRuntime.h"
#include "Platform/Whisper/WhisperTokenizer.h"
#include "TestSupport.h"
#include "WhisperTestModel.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The seed only affects the weights, which are not used here; the tokenizer text is the same for
// every seed.
WhisperTokenizer tinyTokenizer() {
    return WhisperTokenizer::fromTokenizerJson(WhisperTestModel::tiny(1).tokenizerJson, "tokenizer.json");
}

}  // namespace

TEST(WhisperTokenizer, joinsTheBytesOfConsecutiveTokensBeforeReadingUtf8) {
    using M = WhisperTestModel;
    struct Case {
        const char* what;
        std::vector<int> tokens;
        bool skipSpecial;
        const char* expected;
    };
    // Ids 2, 3, 4, 5 give the bytes 20 D7, A9 D7, 9C D7 95, D7 9D, which form a space and four
    // letters only once joined. Each stray byte becomes one U+FFFD: id 3 alone is A9 D7, hence two
    // of them. Unknown ids add nothing.
    const Case cases[] = {
        {"words with the byte-level space", {0, 1}, true, " hello world"},
        {"Hebrew letters split across tokens", {2, 3, 4, 5}, true, " שלום"},
        {"whole letters in one token each", {14, 5}, true, " שם"},
        {"special tokens and timestamps left out",
         {M::kStart, M::kHebrew, M::kTranscribe, M::kNoTimestamps, 14, M::kTimestamp, 15, M::kEnd}, true, " ש!"},
        {"special tokens kept when asked", {M::kStart, 6, M::kEnd}, false, "<|startoftranscript|>a<|endoftext|>"},
        {"a letter cut off at the end", {0, 2}, true, " hello \xEF\xBF\xBD"},
        {"a continuation byte without its lead", {3}, true, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ids outside the vocabulary", {6, 999, -1, 7}, true, "ab"},
    };
    const WhisperTokenizer tokenizer = tinyTokenizer();
    for (const auto& c : cases) EXPECT_EQ(tokenizer.decode(c.tokens, c.skipSpecial), c.expected) << c.what;
}

TEST(WhisperTokenizer, findsTheSpecialTokensByText) {
    const WhisperTokenizer tokenizer = tinyTokenizer();
    EXPECT_EQ(tokenizer.tokenId("<|startoftranscript|>"), WhisperTestModel::kStart);
    EXPECT_EQ(tokenizer.tokenId("<|he|>"), WhisperTestModel::kHebrew);
    EXPECT_EQ(tokenizer.tokenId("<|fr|>"), std::nullopt);
    EXPECT_TRUE(tokenizer.isSpecial(WhisperTestModel::kEnd));
    // The tiny tokenizer.json marks this token "special": false, yet it must count as special, or
    // timestamps would show up in decoded text.
    EXPECT_TRUE(tokenizer.isSpecial(WhisperTestModel::kTimestamp));
    EXPECT_FALSE(tokenizer.isSpecial(0));
}

TEST(WhisperTokenizer, readsVocabJsonWithAddedTokensWhenThereIsNoTokenizerJson) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("whisper-vocab"));
    // The file is closed when the lambda returns, so its text is on disk before load() reads the
    // folder.
    const auto put = [&](const char* name, const char* text) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    put("vocab.json", R"({"Ġ×": 0, "©×": 1, "ľ×ķ": 2, "×Ŀ": 3})");
    put("added_tokens.json", R"({"<|endoftext|>": 4, "<|0.00|>": 5})");
    const WhisperTokenizer tokenizer = WhisperTokenizer::load(folder.toStdString());
    // Ids 5 and 4 leave no text: added tokens are skipped by default, although added_tokens.json
    // carries no "special" flag.
    EXPECT_EQ(tokenizer.decode({0, 1, 2, 3, 5, 4}), " שלום");
    EXPECT_EQ(tokenizer.tokenId("<|endoftext|>"), 4);
}

TEST(WhisperTokenizer, aFolderWithoutVocabularyFailsWithItsName) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("whisper-no-vocab"));
    try {
        WhisperTokenizer::load(folder.toStdString());
        FAIL() << "loaded a tokenizer from an empty folder";
    } catch (const WhisperRuntimeError& error) {
        EXPECT_NE(std::string(error.what()).find("no tokenizer"), std::string::npos) << error.what();
    }
}

// A damaged tokenizer file fails with our own error, which names the file, whatever part of it
// is wrong.
TEST(WhisperTokenizer, aDamagedTokenizerJsonFailsNamingTheFile) {
    const char* const cases[] = {
        R"({"model": {"vocab": {"a": 0}}, "added_tokens": [{"id": 1, "content": "<|x|>", "special": "yes"}]})",
        R"({"model": {"vocab": {"a": 0}}, "added_tokens": [{"id": 1, "content": "<|x|>", "special": 1}]})",
        R"({"model": {"vocab": {"a": 0}}, "added_tokens": [{"content": "<|x|>"}]})",
        R"({"model": {"vocab": {"a": "zero"}}})",
        R"({"model": {}})",
        R"({"model": )",
    };
    for (const char* text : cases) {
        try {
            WhisperTokenizer::fromTokenizerJson(text, "/models/tiny/tokenizer.json");
            ADD_FAILURE() << "read " << text;
        } catch (const WhisperRuntimeError& error) {
            // rfind with position 0 matches only at the start, so the path must open the message.
            EXPECT_EQ(std::string(error.what()).rfind("/models/tiny/tokenizer.json: ", 0), 0u) << error.what();
        } catch (const std::exception& error) {
            // Reached only by other exception types, such as one escaping from the JSON library.
            // ADD_FAILURE lets the remaining cases run.
            ADD_FAILURE() << text << " failed with a foreign error: " << error.what();
        }
    }
}
