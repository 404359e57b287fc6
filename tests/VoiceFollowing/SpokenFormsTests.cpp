/*
 * Pins down how written words are turned into forms that can be compared with speech: normalised
 * words, keys without prefixes, loose and phonetic spellings, number phrases, letter names and an
 * edit-distance similarity. The forms build on each other: spokenWords() splits and normalises
 * text, and its output is what numberPhrase() reads. In that normal form final Hebrew letters are
 * replaced by their ordinary ones, which is why many inputs and results here are spelled אלפ and
 * not אלף. The tests are tables walked in a loop, apart from the overflow test, which builds its
 * long runs of words in code.
 */
#include "VoiceFollowing/SpokenForms.h"

#include "Printing.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

QStringList words(std::initializer_list<const char*> texts) {
    QStringList result;
    for (const char* t : texts) result.append(u(t));
    return result;
}

}  // namespace

// Hyphens, maqaf, dashes, slashes, plus and ampersand split words, while vowel points, gershayim
// and apostrophes vanish inside them. A point between digits stays and a thousands comma goes, so
// 1,250.5 becomes 1250.5. Percent and currency signs become words after the number, the currency
// last: $5% reads 5, אחוז, דולר. Text of punctuation alone gives an empty list.
TEST(SpokenForms, spokenWordsNormaliseAndCut) {
    struct Case { const char* text; QStringList expected; };
    const Case cases[] = {
        {"ה-AI", words({"ה", "ai"})},
        {"שָׁלוֹם", words({"שלומ"})},
        {"ד״ר", words({"דר"})},
        {"“Hello,” she said.", words({"hello", "she", "said"})},
        {"אחד—שניים", words({"אחד", "שניימ"})},
        {"a+b c&d", words({"a", "b", "c", "d"})},
        {"בית־ספר", words({"בית", "ספר"})},
        {"and/or", words({"and", "or"})},
        {"3.5", words({"3.5"})},
        {"3.5%", words({"3.5", "אחוז"})},
        {"1,000", words({"1000"})},
        {"1,250.5", words({"1250.5"})},
        {"e.g.", words({"eg"})},
        {"50%", words({"50", "אחוז"})},
        {"$20", words({"20", "דולר"})},
        {"₪", words({"שקל"})},
        {"100₪", words({"100", "שקל"})},
        {"$5%", words({"5", "אחוז", "דולר"})},
        {"...", {}},
        {",", {}},
        {".", {}},
        {"", {}},
        {"ךםןףץ", words({"כמנפצ"})},
        {"It's", words({"its"})},
        {"SHALOM  World", words({"shalom", "world"})},
    };
    for (const auto& c : cases) EXPECT_EQ(SpokenForms::spokenWords(u(c.text)), c.expected) << c.text;
}

// One letter goes at a time and each shorter form is added after the longer ones. ובבית loses ו, ב
// and ב and stops at ית, since two characters must stay; ושהמכלב stops at כלב after its fourth
// letter. No dictionary is asked, so בית also loses its own ב and yields ית.
TEST(SpokenForms, keysStripUpToFourPrefixLettersLeavingTwoCharacters) {
    struct Case { const char* word; QStringList expected; };
    const Case cases[] = {
        {"ובבית", words({"ובבית", "בבית", "בית", "ית"})},
        {"שמש", words({"שמש", "מש"})},
        {"הבית", words({"הבית", "בית", "ית"})},
        {"בית", words({"בית", "ית"})},
        {"של", words({"של"})},
        {"ו", words({"ו"})},
        {"ושהמכלב", words({"ושהמכלב", "שהמכלב", "המכלב", "מכלב", "כלב"})},
        {"hello", words({"hello"})},
    };
    for (const auto& c : cases) EXPECT_EQ(SpokenForms::keys(u(c.word)), c.expected) << c.word;
}

// The first character stays even when it is a vav or yod, so ויי becomes ו and מיוחד becomes מחד.
// The two-letter יו is kept whole. Final letters are not folded here: שלום gives שלם, with its
// final mem, so callers that want normal forms must normalise first.
TEST(SpokenForms, looseFormDropsVavAndYodAfterTheFirstCharacter) {
    struct Case { const char* word; const char* expected; };
    const Case cases[] = {{"שלום", "שלם"}, {"שלמ", "שלמ"}, {"יום", "ים"}, {"יו", "יו"}, {"ויי", "ו"}, {"מיוחד", "מחד"}};
    for (const auto& c : cases) EXPECT_EQ(SpokenForms::looseForm(u(c.word)), u(c.expected)) << c.word;
    EXPECT_EQ(SpokenForms::looseForm(u("שלום")), SpokenForms::looseForm(u("שלם")));
}

// Latin and Hebrew spellings meet in one alphabet of Hebrew consonants: vowels drop out and
// letters that sound alike are merged. Latin groups are read together, as in match → מצ, and c
// depends on what follows: city starts with ס, but music ends in ק. Equal neighbours collapse
// after the merging, so תטת becomes a single ט, while xx gives קסקס because no two equal letters
// touch. Digits stay, and a word without sounding consonants gives an empty key.
TEST(SpokenForms, phoneticKeyTable) {
    struct Case { const char* word; const char* expected; };
    const Case cases[] = {
        {"zoom", "זמ"}, {"זום", "זמ"}, {"check", "צק"}, {"city", "סט"}, {"James", "גמס"}, {"taxi", "טקס"},
        {"אאא", ""}, {"", ""}, {"2024", "2024"}, {"ללל", "ל"}, {"match", "מצ"}, {"think", "טנק"},
        {"phone", "פנ"}, {"shop", "שפ"}, {"back", "בק"}, {"music", "מסק"}, {"כך", "ק"}, {"תטת", "ט"},
        {"שלום", "שלמ"}, {"ץף", "צפ"}, {"very", "בר"}, {"Quiz", "קז"}, {"hi!", ""}, {"xx", "קסקס"},
    };
    for (const auto& c : cases) EXPECT_EQ(SpokenForms::phoneticKey(u(c.word)), u(c.expected)) << c.word;
}

TEST(SpokenForms, numberWordsAreKeyedByTheirNormalForm) {
    const auto& table = SpokenForms::numberWords();
    // The size is written as a sum of groups, 44 entries in all, so adding a number word means
    // adjusting its group here.
    EXPECT_EQ(table.size(), 30 + 8 + 3 + 3);
    EXPECT_TRUE(table.contains(u("אלפ")));
    EXPECT_TRUE(table.contains(u("מאתיימ")));
    // Looking up a word with its final letter finds nothing, so a word must be normalised before
    // it is used as a key.
    EXPECT_FALSE(table.contains(u("אלף")));

    struct Case { const char* word; std::optional<const char*> base; };
    // Prefix letters are removed only until a table word appears. ששת is found whole and keeps its
    // ש, ושש loses just the ו, and והמאה loses two letters. Endings are not removed, so שלושימה
    // has no base.
    const Case cases[] = {
        {"ושלושימ", "שלושימ"}, {"והמאה", "מאה"}, {"מאה", "מאה"}, {"ששת", "ששת"}, {"ושש", "שש"},
        {"והשש", "שש"}, {"בית", std::nullopt}, {"ש", std::nullopt}, {"ובבית", std::nullopt}, {"שלושימה", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto base = SpokenForms::numberWordBase(u(c.word));
        // Stopping on a mismatch also protects the block below, which dereferences the expected
        // value once the actual one is present.
        ASSERT_EQ(base.has_value(), c.base.has_value()) << c.word;
        if (base) {
            EXPECT_EQ(*base, u(*c.base)) << c.word;
        }
    }
}

// An optional sign and the full 64-bit range are accepted. 9223372036854775808 is one past the
// maximum and gives nothing, though the same digits with a minus are the minimum and fit. A
// decimal or a lone sign is no integer, and a number word may carry a prefix, as in ועשרימ.
TEST(SpokenForms, numberValueReadsDigitsThenOneNumberWord) {
    struct Case { const char* word; std::optional<qint64> expected; };
    const Case cases[] = {
        {"42", 42}, {"+7", 7}, {"-12", -12}, {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()}, {"9223372036854775808", std::nullopt},
        {"3.5", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt}, {"שלושה", 3}, {"ועשרימ", 20},
        {"אלפיימ", 2000}, {"שלומ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SpokenForms::numberValue(u(c.word)), c.expected) << c.word;
}

TEST(SpokenForms, numberPhrasesReadRunsOfNumberWords) {
    // The second field of the expected phrase is the number of words used, counted from the
    // starting index and not from the start of the list.
    struct Case { QStringList words; qsizetype from; std::optional<SpokenForms::NumberPhrase> expected; };
    // Small numbers add up, and a following hundred or thousand multiplies them: שלושת אלפים חמש
    // מאות is 3 × 1000 + 5 × 100 = 3500 from four words. A thousand closes its group, so אלף אלף
    // is 1000 + 1000 and not a million, while חמש מאות אלף is 500 × 1000.
    const Case cases[] = {
        {SpokenForms::spokenWords(u("עשרים ושלוש")), 0, SpokenForms::NumberPhrase{23, 2}},
        {SpokenForms::spokenWords(u("שלוש מאות")), 0, SpokenForms::NumberPhrase{300, 2}},
        {SpokenForms::spokenWords(u("שלושת אלפים חמש מאות")), 0, SpokenForms::NumberPhrase{3500, 4}},
        {SpokenForms::spokenWords(u("מאה ועשרים")), 0, SpokenForms::NumberPhrase{120, 2}},
        {SpokenForms::spokenWords(u("אלפיים ועשר")), 0, SpokenForms::NumberPhrase{2010, 2}},
        {SpokenForms::spokenWords(u("אלף תשע מאות שמונים וארבע")), 0, SpokenForms::NumberPhrase{1984, 5}},
        {SpokenForms::spokenWords(u("חמש מאות אלף")), 0, SpokenForms::NumberPhrase{500000, 3}},
        {SpokenForms::spokenWords(u("אלף אלף")), 0, SpokenForms::NumberPhrase{2000, 2}},
        {SpokenForms::spokenWords(u("ששת")), 0, SpokenForms::NumberPhrase{6, 1}},
        {SpokenForms::spokenWords(u("ושש")), 0, SpokenForms::NumberPhrase{6, 1}},
        {SpokenForms::spokenWords(u("בית שלוש")), 0, std::nullopt},
        {SpokenForms::spokenWords(u("בית שלוש ילדים")), 1, SpokenForms::NumberPhrase{3, 1}},
        {SpokenForms::spokenWords(u("שלוש")), 1, std::nullopt},
        {{}, 0, std::nullopt},
    };
    // The phrase must begin exactly at the given index. A word that is no number there gives
    // nothing, even if a number follows, and so does an index past the last word.
    for (const auto& c : cases) EXPECT_EQ(SpokenForms::numberPhrase(c.words, c.from), c.expected) << c.words.join(u' ').toStdString();
}

TEST(SpokenForms, aRunOfMultipliersEndsBeforeItWouldOverflow) {
    // 100^9 = 10^18 still fits in 64 bits; the tenth "מאות" would not, so the phrase ends there.
    QStringList run;
    // The first מאות has no number before it and counts as 100; each later one multiplies by
    // another 100.
    for (int i = 0; i < 12; ++i) run.append(u("מאות"));
    const auto phrase = SpokenForms::numberPhrase(run, 0);
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->value, qint64(1'000'000'000'000'000'000));
    EXPECT_EQ(phrase->count, 9);
    // The words left over start a phrase of their own.
    EXPECT_EQ(SpokenForms::numberPhrase(run, phrase->count), (SpokenForms::NumberPhrase{1'000'000, 3}));

    // Thousands over a huge current, and the total that keeps growing, stop the same way.
    QStringList thousands = run.mid(0, 9);
    // The nine words already make 10^18, and a thousand times that does not fit, so אלפ is left
    // out and the count stays at 9.
    thousands.append(u("אלפ"));
    const auto withThousand = SpokenForms::numberPhrase(thousands, 0);
    ASSERT_TRUE(withThousand);
    EXPECT_EQ(withThousand->count, 9);

    // Each group adds 10^14 × 1000 = 10^17 to the total; the 93rd would pass the 64-bit maximum.
    QStringList manyThousands;
    for (int group = 0; group < 100; ++group) {
        for (int i = 0; i < 7; ++i) manyThousands.append(u("מאות"));
        manyThousands.append(u("אלפ"));
    }
    // The 92 whole groups make 9.2 × 10^18. The seven מאות of the next group add 10^14 and still
    // fit, but their אלפ would lift the total to 9.3 × 10^18, so the phrase ends one word before
    // the group does.
    EXPECT_EQ(SpokenForms::numberPhrase(manyThousands, 0),
              (SpokenForms::NumberPhrase{qint64(9'200'000'000'000'000'000) + qint64(100'000'000'000'000), 92 * 8 + 7}));
}

// Only capital ASCII letters qualify, and neither one letter nor six give names. Digits and points
// are passed over, so MP3 yields two names and U.S. counts as US. The names are in normal form, אמ
// and not אם, as spoken words are.
TEST(SpokenForms, letterNamesOfAcronyms) {
    struct Case { const char* word; std::optional<QStringList> expected; };
    const Case cases[] = {
        {"CEO", words({"סי", "אי", "או"})},
        {"MP3", words({"אמ", "פי"})},
        {"NATO", words({"אנ", "איי", "טי", "או"})},
        {"GH", words({"גי", "אייצ"})},
        {"JAI", words({"גיי", "איי", "איי"})},
        {"WXYZ", words({"דאבליו", "אקס", "וואי", "זד"})},
        {"Ai", std::nullopt},
        {"ABCDEF", std::nullopt},
        {"A", std::nullopt},
        {"ÉA", std::nullopt},
        {"U.S.", words({"יו", "אס"})},
    };
    for (const auto& c : cases) EXPECT_EQ(SpokenForms::letterNames(u(c.word)), c.expected) << c.word;
}

// The result is 1 − distance / length of the longer text: kitten and sitting differ by 3 edits
// over 7 characters. Two empty texts are equal by definition, which avoids dividing by zero. With
// its points, שָׁלוֹם has four characters of which two differ from שלום, hence 0.5.
TEST(SpokenForms, similarityByEditDistanceOverCharacters) {
    struct Case { const char* a; const char* b; double expected; };
    const Case cases[] = {
        {"שלמ", "שלמ", 1.0}, {"abcd", "abce", 0.75}, {"", "", 1.0}, {"", "abc", 0.0}, {"abc", "", 0.0},
        {"kitten", "sitting", 1.0 - 3.0 / 7.0}, {"שלום", "שלם", 0.75},
        // A letter with its points is one character.
        {"שָׁלוֹם", "שלום", 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(SpokenForms::similarity(u(c.a), u(c.b)), c.expected) << c.a << " / " << c.b;
}
