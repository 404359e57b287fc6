/*
 * Pins down how a text's writing direction is found, named and cleaned of isolate marks, using
 * small tables of literal strings. Detection is checked against a fallback passed in with each
 * text, and the test for a single character covers the edges of the Hebrew and Arabic letters. The
 * tests share no state and can run in any order.
 */
#include "Scripts/TextDirection.h"

#include <gtest/gtest.h>

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

TEST(TextDirection, rawValuesAreExact) {
    EXPECT_EQ(TextDirection(TextDirection::rtl).rawValue(), u"rtl");
    EXPECT_EQ(TextDirection(TextDirection::ltr).rawValue(), u"ltr");
    EXPECT_EQ(TextDirection::fromRawValue(u"rtl"), TextDirection::rtl);
    EXPECT_EQ(TextDirection::fromRawValue(u"ltr"), TextDirection::ltr);
    // Matching is exact: other case, an empty string, a leading space or another word gives no
    // value, not a default.
    for (const char16_t* raw : {u"RTL", u"Ltr", u"", u" rtl", u"right"}) {
        EXPECT_FALSE(TextDirection::fromRawValue(QStringView(raw)).has_value()) << QString::fromUtf16(raw).toStdString();
    }
}

// Where a letter decides, the fallback is the opposite of the expected direction, so returning the
// fallback cannot pass. In "2024 שלום world" the digits and space are skipped and ש gives rtl over
// the ltr fallback.
TEST(TextDirection, firstStrongLetterDecides) {
    struct Case {
        const char* text;
        TextDirection fallback;
        TextDirection expected;
    };
    const Case cases[] = {
        {"123 ...!", TextDirection::rtl, TextDirection::rtl},
        {"123 ...!", TextDirection::ltr, TextDirection::ltr},
        {"", TextDirection::ltr, TextDirection::ltr},
        {"", TextDirection::rtl, TextDirection::rtl},
        {"2024 שלום world", TextDirection::ltr, TextDirection::rtl},
        {"(hello) שלום", TextDirection::rtl, TextDirection::ltr},
        {"  \t\n", TextDirection::ltr, TextDirection::ltr},
        {"שָׁלוֹם world", TextDirection::ltr, TextDirection::rtl},     // pointed Hebrew letter first
        {"مرحبا hello", TextDirection::ltr, TextDirection::rtl},       // Arabic
        {"ﬠבר", TextDirection::ltr, TextDirection::rtl},               // Hebrew presentation form
        {"Ωμέγα שלום", TextDirection::rtl, TextDirection::ltr},        // Greek is a letter too
        {"Ⅻ שלום", TextDirection::rtl, TextDirection::ltr},            // a letter number is Alphabetic
        {"٣ ١٢ - 🙂", TextDirection::ltr, TextDirection::ltr},         // Arabic digits and emoji are not letters
        {"\u05B8שלום world", TextDirection::ltr, TextDirection::rtl},  // a point before its letter decides nothing
        {"1\n\u05B4\u0301 hello", TextDirection::rtl, TextDirection::ltr},  // nor marks after a line break
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextDirection::detectDirection(u8(c.text), c.fallback), c.expected) << c.text;
    }
}

// Being in the Hebrew or Arabic block is not enough: U+064A is a letter and counts, while U+064B
// right after it is a vowel mark and does not.
TEST(TextDirection, rightToLeftLettersByFirstScalar) {
    struct Case {
        const char* character;
        bool rtl;
    };
    const Case cases[] = {
        {"א", true}, {"ת", true}, {"שׁ", true},   // letter with a point counts by its base letter
        {"בְּ", true}, {"\u05EF", true}, {"ײ", true}, {"\uFB1D", true}, {"\uFB4F", true},
        {"ب", true}, {"\u0620", true}, {"\u064A", true},
        {"\u05F3", false}, {"\u05F4", false}, {"\u064B", false}, {"\u05BE", false},  // geresh, gershayim, harakat, maqaf
        {"a", false}, {"1", false}, {"$", false}, {"\u05CF", false}, {"\u0660", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TextDirection::isRTL(u8(c.character)), c.rtl) << c.character;
}

// U+2069 goes without being paired to its opener: the last one is removed though the U+2068 it
// closes stays.
TEST(TextDirection, stripBidiIsolatesRemovesOnlyTheIsolatesAndThePop) {
    EXPECT_EQ(TextDirection::stripBidiIsolates(u8("\u2066Apple\u2069 שלום \u2067אב\u2069\u2068x\u2069")),
              u8("Apple שלום אב\u2068x"));
    // Direction marks and the older embedding pair, U+202B with U+202C, are left as they stand.
    EXPECT_EQ(TextDirection::stripBidiIsolates(u8("\u200F\u202Bplain\u202C")), u8("\u200F\u202Bplain\u202C"));
    EXPECT_EQ(TextDirection::stripBidiIsolates(u""), u"");
}

}  // namespace
