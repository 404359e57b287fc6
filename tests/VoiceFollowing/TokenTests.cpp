/*
 * Follows words from text to tokens to comparison, on the script side and on the spoken side.
 * Transcripts become spoken tokens with number phrases merged; script words become tokens that
 * know their word index and whether they may be skipped, with aliases put in first.
 * tokenSimilarity() then scores one of each, and buildTrackedScript() joins the script side with
 * line positions and cue starts. In the expected values the first key of a token stands for its
 * text, in normal form, so final letters appear as ordinary ones.
 */
#include "ScriptFixtures.h"

#include "VoiceFollowing/SpokenForms.h"

#include <gtest/gtest.h>

namespace {

struct TokenShape {
    const char* text;
    bool skippable;
    bool isLatin;
};

// Compares the tokens of one script word in order. It returns nothing because ASSERT_EQ needs a
// void function, and a wrong count ends only this helper, not the calling test.
void expectTokens(const QList<ScriptToken>& tokens, std::initializer_list<TokenShape> expected, const char* word) {
    ASSERT_EQ(tokens.size(), qsizetype(expected.size())) << word;
    qsizetype k = 0;
    for (const TokenShape& shape : expected) {
        EXPECT_EQ(tokens[k].keys.front(), u8(shape.text)) << word << " #" << k;
        EXPECT_EQ(tokens[k].skippable, shape.skippable) << word << " #" << k;
        EXPECT_EQ(tokens[k].isLatin, shape.isLatin) << word << " #" << k;
        // The callers in this file pass 7 as the word index, so every piece of a split word must
        // carry that same index.
        EXPECT_EQ(tokens[k].word, 7) << word;
        ++k;
    }
}

}  // namespace

TEST(SpokenTokens, transcriptsBecomeTokensWithNumberPhrasesMerged) {
    EXPECT_TRUE(spokenOf(QString()).isEmpty());

    const auto fillers = spokenOf(u8("אממ, כאילו"));
    ASSERT_EQ(fillers.size(), 2);
    // Filler words are flagged and kept as tokens, not removed from the list.
    EXPECT_TRUE(fillers[0].isFiller && fillers[1].isFiller);

    const auto really = spokenOf(u8("בעצם"));
    ASSERT_EQ(really.size(), 1);
    EXPECT_TRUE(really[0].isFiller);

    // A merged phrase takes its digits as text: אלף תשע מאות שמונים וארבע becomes one token, 1984,
    // just as if the digits had been written. Words around a phrase keep their own tokens without
    // a number.
    struct Case { const char* transcript; QStringList texts; QList<std::optional<qint64>> numbers; };
    const Case cases[] = {
        {"אלף תשע מאות שמונים וארבע", {"1984"}, {1984}},
        {"עשרים ושלוש", {"23"}, {23}},
        {"שלוש", {"3"}, {3}},
        {"23", {"23"}, {23}},
        {"יש לי חמש מאות אלף שקל", {"יש", "לי", "500000", "שקל"}, {std::nullopt, std::nullopt, 500000, std::nullopt}},
        {"Hello World", {"hello", "world"}, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto tokens = spokenOf(u8(c.transcript));
        ASSERT_EQ(tokens.size(), c.texts.size()) << c.transcript;
        for (qsizetype k = 0; k < tokens.size(); ++k) {
            EXPECT_EQ(tokens[k].keys.front(), c.texts[k]) << c.transcript;
            EXPECT_EQ(tokens[k].number, c.numbers[k]) << c.transcript;
        }
    }
    EXPECT_TRUE(spokenOf(u8("Hello"))[0].isLatin);
    EXPECT_FALSE(spokenOf(u8("שלום"))[0].isLatin);
}

// Words 1 and 2 merge into the token 23, which reports index 1; the next token reports 3, so the
// indices may skip but still point into the original list.
TEST(SpokenTokens, tokensOfWordsRememberTheWordTheyBeganIn) {
    const QStringList words{u8("יש"), u8("עשרים"), u8("ושלוש"), u8("ילדים")};
    const auto tokens = Aligner::spokenTokens(words);
    ASSERT_EQ(tokens.size(), 3);
    EXPECT_EQ(tokens[0].second, 0);
    EXPECT_EQ(tokens[1].first.number, 23);
    EXPECT_EQ(tokens[1].second, 1);
    EXPECT_EQ(tokens[2].second, 3);
    // A word without pieces gives no token but keeps the other words' indices.
    const auto sparse = Aligner::spokenTokens(QStringList{u8("..."), u8("שלום")});
    ASSERT_EQ(sparse.size(), 1);
    EXPECT_EQ(sparse[0].second, 1);
}

TEST(SpokenTokens, keysSoundsAndAlikeComeFromTheWord) {
    const SpokenToken token(u8("ובבית"));
    EXPECT_EQ(token.keys, QStringList({u8("ובבית"), u8("בבית"), u8("בית"), u8("ית")}));
    // The leading ו stays because the loose form keeps the first character, and only the י is
    // dropped.
    EXPECT_EQ(token.loose, u8("ובבת"));
    // Sound keys of at least two letters, each once: ובבית → בבט → בט; ית → ט (too short).
    EXPECT_EQ(token.sounds, QStringList({u8("בט")}));
    // Here ש is read as ס. שמש would give סמס, which is too short and yields no key, while the
    // four-letter results are kept.
    EXPECT_EQ(Aligner::alikeKeys({u8("שמש"), u8("משפחה"), u8("שמשון")}), QStringList({u8("מספח"), u8("סמסנ")}));
    EXPECT_EQ(SpokenToken(u8("-5")).number, -5);
    // A number passed in is stored as it is, even when the text itself is no number.
    EXPECT_EQ(SpokenToken(u8("x"), 7).number, 7);
}

TEST(ScriptTokens, wordsBecomeTokensByTheirKind) {
    const Aligner::AliasMap noAliases;
    // An acronym gives its written form followed by its letter names, all of them skippable since
    // a speaker uses one form or the other. Only the written form counts as Latin, because the
    // names are in Hebrew letters.
    expectTokens(Aligner::scriptTokens(u8("MP3"), 7, noAliases), {{"mp3", true, true}, {"אמ", true, false}, {"פי", true, false}}, "MP3");
    expectTokens(Aligner::scriptTokens(u8("Zoom"), 7, noAliases), {{"zoom", true, true}}, "Zoom");
    // The prefix ה is skippable for being a single character. AI then behaves as an acronym of its
    // own, although it is only part of the word.
    expectTokens(Aligner::scriptTokens(u8("ה-AI"), 7, noAliases),
                 {{"ה", true, false}, {"ai", true, true}, {"איי", true, false}, {"איי", true, false}}, "ה-AI");
    expectTokens(Aligner::scriptTokens(u8("בית־ספר,"), 7, noAliases), {{"בית", false, false}, {"ספר", false, false}}, "בית־ספר");
    expectTokens(Aligner::scriptTokens(u8("ו"), 7, noAliases), {{"ו", true, false}}, "ו");
    // A word of punctuation alone gives no tokens, so callers cannot expect one for each word.
    expectTokens(Aligner::scriptTokens(u8("—"), 7, noAliases), {}, "—");
    expectTokens(Aligner::scriptTokens(u8("(CEO)"), 7, noAliases),
                 {{"ceo", true, true}, {"סי", true, false}, {"אי", true, false}, {"או", true, false}}, "(CEO)");
    expectTokens(Aligner::scriptTokens(u8("50%"), 7, noAliases), {{"50", false, false}, {"אחוז", false, false}}, "50%");

    const auto mp3 = Aligner::scriptTokens(u8("MP3"), 7, noAliases);
    // The digit inside MP3 does not make the token a number; only a whole numeric word does.
    EXPECT_EQ(mp3[0].number, std::nullopt);
    const auto three = Aligner::scriptTokens(u8("3"), 7, noAliases);
    EXPECT_EQ(three[0].number, 3);
    EXPECT_TRUE(three[0].skippable);  // a single character
}

TEST(ScriptTokens, aliasesReplaceTheirDisplayText) {
    // The entry with the empty display text has to be ignored, since an empty string is found in
    // any word. The plain word שלום below shows that "never" is not put in.
    const Aligner::AliasMap aliases{{u8("GPT"), u8("ג׳י פי טי")}, {u8("ד״ר"), u8("דוקטור")}, {QString(), u8("never")}};
    // The alias replaces only its part of the word, so the prefix ה keeps its own token. The
    // replacement is read as ordinary words: no letter names are added and its tokens are not
    // skippable.
    expectTokens(Aligner::scriptTokens(u8("ה-GPT"), 7, aliases),
                 {{"ה", true, false}, {"גי", false, false}, {"פי", false, false}, {"טי", false, false}}, "ה-GPT");
    expectTokens(Aligner::scriptTokens(u8("ד״ר"), 7, aliases), {{"דוקטור", false, false}}, "ד״ר");
    expectTokens(Aligner::scriptTokens(u8("שלום"), 7, aliases), {{"שלומ", false, false}}, "שלום");
}

TEST(TokenSimilarity, cascadeOfTests) {
    struct Case { const char* script; const char* spoken; double expected; };
    const Case cases[] = {
        {"3", "שלוש", 1.0},          // both numbers, equal
        {"3", "4", 0.0},             // numbers differ, however short
        {"1984", "אלף תשע מאות שמונים וארבע", 1.0},
        {"שלום", "שלום", 1.0},       // same text
        {"ובבית", "בית", 0.9},       // a common key
        {"שלום", "שלם", 0.85},       // same loose form
        {"ab", "ab", 1.0},
        {"ab", "ac", 0.0},           // loose forms under three characters
        {"Python", "פייתון", 0.85},  // Latin against Hebrew by sound
        {"zoom", "זום", 0.85},
        {"משפחה", "מספחה", 0.78},     // alike: same sound key once ש is read as ס
        {"משפחה", "משפכה", 0.8},      // 1 − 1/5 by edit distance
        {"abcd", "abce", 0.75},      // edit similarity
        {"abcd", "abxy", 0.0},
        {"שלום", "כלב", 0.0},
    };
    for (const auto& c : cases) {
        const ScriptToken script = Aligner::scriptTokens(u8(c.script), 0, {}).front();
        const auto spoken = spokenOf(u8(c.spoken));
        // A number of several words must arrive as one merged token, or the comparison below would
        // see only its first word.
        ASSERT_EQ(spoken.size(), 1) << c.spoken;
        EXPECT_DOUBLE_EQ(Aligner::tokenSimilarity(script, spoken.front()), c.expected) << c.script << " / " << c.spoken;
    }
}

TEST(TrackedScript, wordsKeepTheirLinesAndCuesTheirTokenCounts) {
    QList<FormattedLine> lines = linesOf({u8("שלום לכולם"), u8("AI עוזר"), u8("סוף")});
    // An end line in the middle still counts in the line indices.
    FormattedLine end;
    end.kind = FormattedLine::Kind::end;
    lines.insert(1, end);
    const TrackedScript script = Aligner::buildTrackedScript(lines, {0, 1, 2, 3, 99}, {});
    // Each position holds the line index and the word's index in that line. The inserted end line
    // moves the AI line to index 2, and no word carries index 1.
    EXPECT_EQ(script.wordPositions, (QList<WordPosition>{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {3, 0}}));
    // "AI" gives three tokens (ai, איי, איי).
    EXPECT_EQ(script.tokens.size(), 2 + 3 + 1 + 1);
    // Cues on lines 0, 2 and 3; the end line (1) and the line past the list (99) add nothing.
    EXPECT_EQ(script.cueTokenStarts, (QList<int>{0, 2, 6}));
    QList<int> words;
    for (const ScriptToken& token : script.tokens) words.append(token.word);
    // The three tokens of AI share word 2, so token indices and word indices drift apart and must
    // not be interchanged.
    EXPECT_EQ(words, (QList<int>{0, 1, 2, 2, 2, 3, 4}));

    // A word of punctuation only gives no token but still counts as a word.
    const TrackedScript dashes = Aligner::buildTrackedScript(linesOf({u8("אחד — שניים")}), {}, {});
    EXPECT_EQ(dashes.wordPositions.size(), 3);
    ASSERT_EQ(dashes.tokens.size(), 2);
    EXPECT_EQ(dashes.tokens[1].word, 2);
}

TEST(TrackedScript, aliasesOfTheScriptReplaceTheirWords) {
    const QList<ScriptAlias> aliases{{u8("GPT"), u8("גי פי טי")}, {u8("GPT"), u8("צ׳אט")}, {u8("ד״ר"), u8("דוקטור")}};
    const Aligner::AliasMap map = Aligner::aliasMap(aliases);
    // Three aliases leave two entries, because the repeated GPT does not add one.
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(u8("GPT")), u8("גי פי טי"));  // the first of two equal display texts wins

    const TrackedScript script = Aligner::buildTrackedScript(linesOf({u8("ד״ר כהן ו-GPT")}), {}, aliases);
    QStringList texts;
    for (const ScriptToken& token : script.tokens) texts.append(token.keys.front());
    // The conjunction before the hyphen keeps its token, and the alias words follow it in their
    // own order.
    EXPECT_EQ(texts, QStringList({u8("דוקטור"), u8("כהנ"), u8("ו"), u8("גי"), u8("פי"), u8("טי")}));
}

TEST(TrackedScript, canonicallyEquivalentDisplayTextsAreOneDisplay) {
    // "café" precomposed, then decomposed: the first alias is the one for both spellings.
    const QList<ScriptAlias> aliases{{u8("caf\u00e9"), u8("first")}, {u8("cafe\u0301"), u8("second")}};
    const Aligner::AliasMap map = Aligner::aliasMap(aliases);
    EXPECT_EQ(map.size(), 1);
    // The word may be spelled either way, whichever spelling the alias used. For cafés the alias
    // text is still the last token, so the trailing s leaves none after it.
    for (const char* word : {"caf\u00e9", "cafe\u0301", "caf\u00e9s"}) {
        QStringList texts;
        for (const ScriptToken& token : Aligner::scriptTokens(u8(word), 0, map)) texts.append(token.keys.front());
        EXPECT_EQ(texts.last(), u8("first")) << word;
    }
}
