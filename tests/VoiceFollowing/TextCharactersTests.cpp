/*
 * Checks that text is cut into characters as a reader sees them, and that a letter counts as Latin
 * only when it stands bare. The splitting cases compare the pieces and their count; the Latin
 * cases ask the free function and the token's flag for the same answer.
 */
#include "VoiceFollowing/SpokenToken.h"
#include "VoiceFollowing/TextCharacters.h"

#include <gtest/gtest.h>

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TEST(TextCharacters, charactersAreExtendedGraphemeClusters) {
    struct Case { const char* text; QStringList expected; };
    const Case cases[] = {
        {"abc", {"a", "b", "c"}},
        {"cafe\u0301", {"c", "a", "f", "e\u0301"}},
        // A combining mark joins any letter, a Devanagari one too.
        {"\u0915\u0300\u0916", {"\u0915\u0300", "\u0916"}},
        // Supplementary characters stay whole, with their modifiers.
        {"\U0001F600x", {"\U0001F600", "x"}},
        {"\U0001F44D\U0001F3FD", {"\U0001F44D\U0001F3FD"}},
        {"\U00011003\U00011038", {"\U00011003\U00011038"}},
        {"\r\n", {"\r\n"}},
    };
    for (const auto& c : cases) {
        QStringList got;
        const QString text = u8(c.text);
        // The pieces are views, so the text they point into is held in a named variable for the
        // whole loop.
        for (const QStringView character : TextCharacters::characters(text)) got << character.toString();
        QStringList expected;
        for (const QString& e : c.expected) expected << e;
        EXPECT_EQ(got, expected) << c.text;
        // The thumb with its skin tone takes four UTF-16 units but counts as one character.
        EXPECT_EQ(TextCharacters::characterCount(text), expected.size()) << c.text;
    }
}

// One bare letter anywhere is enough: the x decides for the whole text in the sixth case.
TEST(TextCharacters, anAsciiLetterIsAWholeCharacter) {
    struct Case { const char* text; bool latin; };
    const Case cases[] = {
        {"abc", true}, {"שלום", false}, {"123", false}, {"\u00e9", false},
        {"e\u0301", false},          // a Latin letter with a combining mark is no ASCII letter
        {"e\u0301x", true}, {"\u05D0b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextCharacters::containsAsciiLetter(u8(c.text)), c.latin) << c.text;
        EXPECT_EQ(SpokenToken(u8(c.text)).isLatin, c.latin) << c.text;
    }
}
