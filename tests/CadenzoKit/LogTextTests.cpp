/*
 * Checks LogText::escaped by exact output: first which characters become visible escapes, then how
 * the length bound, counted in UTF-16 units of the escaped text, cuts a long result.
 */
#include "CadenzoKit/LogText.h"

#include <gtest/gtest.h>

TEST(LogText, escapesWhatCouldBreakOrDisguiseALine) {
    struct Case { QString text; QString expected; };
    const Case cases[] = {
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("a\r\nb\tc"), QStringLiteral("a\\r\\nb\\tc")},
        {QStringLiteral("\x1B[31mred\x7F"), QStringLiteral("\\x1B[31mred\\x7F")},
        {QString(QChar(0x0085)) + QChar(0x0000), QStringLiteral("\\x85\\x00")},
        {QString::fromUtf8("line\u2028paragraph\u2029"), QStringLiteral("line\\u2028paragraph\\u2029")},
        // Embeddings, overrides and isolates reorder what follows them.
        {QString::fromUtf8("\u202Eenohp\u202C \u2067x\u2069"), QStringLiteral("\\u202Eenohp\\u202C \\u2067x\\u2069")},
        // The other invisible format characters: marks, joiners, soft hyphen, byte order mark,
        // and the tags beyond the first plane.
        {QString::fromUtf8("שלום\u200F! C:\\path 😀"), QString::fromUtf8("שלום\\u200F! C:\\path 😀")},
        {QString::fromUtf8("a\u200Eb\u061Cc\u200Bd\u200De\u00ADf\uFEFFg\u2060h"),
         QStringLiteral("a\\u200Eb\\u061Cc\\u200Bd\\u200De\\u00ADf\\uFEFFg\\u2060h")},
        {QString::fromUtf8("flag\U000E0067\U000E007F"), QStringLiteral("flag\\U000E0067\\U000E007F")},
        {QString(QChar(0xD800)) + QLatin1Char('x'), QStringLiteral("\\uD800x")},
    };
    for (const Case& c : cases) EXPECT_EQ(LogText::escaped(c.text), c.expected) << c.text.toStdString();
}

TEST(LogText, boundsTheEscapedTextWithoutSplittingACharacterOrAnEscape) {
    EXPECT_EQ(LogText::escaped(QStringLiteral("abcd"), 4), QStringLiteral("abcd"));
    // The ellipsis comes on top of the bound, so this result has five units.
    EXPECT_EQ(LogText::escaped(QStringLiteral("abcde"), 4), QStringLiteral("abcd") + QChar(0x2026));
    // The emoji needs two units: 3 + 2 is over 4, so it is left out whole.
    EXPECT_EQ(LogText::escaped(QString::fromUtf8("abc😀"), 4), QStringLiteral("abc") + QChar(0x2026));
    EXPECT_EQ(LogText::escaped(QStringLiteral("ab\ncd"), 3), QStringLiteral("ab") + QChar(0x2026));
    // The tag's escape is ten characters long: 2 + 10 is one over 11.
    EXPECT_EQ(LogText::escaped(QString::fromUtf8("ab\U000E0001"), 11), QStringLiteral("ab") + QChar(0x2026));
    // Each newline becomes two characters, so this exact size also needs kEntryLength to be even.
    EXPECT_EQ(LogText::escaped(QString(100000, u'\n')).size(), LogText::kEntryLength + 1);
}
