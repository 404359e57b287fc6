/*
 * Checks how written English is turned into the words a speaker would say, and how script words
 * become entries for the recogniser. The first two tests compare number words and the spoken forms
 * of single pieces with fixed lists. The last one sends a whole line through
 * RecognitionVocabulary::words() and then reads the resulting texts back with the aligner's
 * tokenizer, so the vocabulary and the aligner have to agree on every token. Most form checks ask
 * only that certain forms are present, so further forms do not fail them.
 */
#include "VoiceFollowing/Aligner.h"
#include "VoiceFollowing/EnglishSpokenForms.h"
#include "VoiceFollowing/RecognitionVocabulary.h"
#include "VoiceFollowing/SpokenForms.h"

#include <gtest/gtest.h>

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) out << u8(item);
    return out;
}

}  // namespace

// With the flag set, "and" comes before the part below one hundred, within each group of
// thousands: 310000 becomes "three hundred and ten thousand". 1800000000 has no such part, so both
// forms are equal.
TEST(EnglishSpokenForms, numbersAreSaidAsNumberWords) {
    struct Case { qint64 value; const char* plain; const char* withAnd; };
    const Case cases[] = {
        {0, "zero", "zero"},
        {13, "thirteen", "thirteen"},
        {149, "one hundred forty nine", "one hundred and forty nine"},
        {2008, "two thousand eight", "two thousand and eight"},
        {310000, "three hundred ten thousand", "three hundred and ten thousand"},
        {1800000000, "one billion eight hundred million", "one billion eight hundred million"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EnglishSpokenForms::cardinal(c.value), u8(c.plain)) << c.value;
        EXPECT_EQ(EnglishSpokenForms::cardinal(c.value, true), u8(c.withAnd)) << c.value;
    }
    // A negative number has no spoken form and gives an empty string.
    EXPECT_EQ(EnglishSpokenForms::cardinal(-1), QString());
    // Only the last word becomes an ordinal: 21 is "twenty first", not "twentieth first".
    EXPECT_EQ(EnglishSpokenForms::ordinal(21), u8("twenty first"));
    EXPECT_EQ(EnglishSpokenForms::ordinal(60), u8("sixtieth"));
    EXPECT_EQ(EnglishSpokenForms::ordinal(12), u8("twelfth"));
}

TEST(EnglishSpokenForms, piecesWithDigitsOrSignsHaveTheirSpokenForms) {
    struct Case { const char* piece; QStringList includes; };
    // One piece can have several readings: 1909 is read as a year in pairs or in hundreds, and
    // "$149" with or without "hundred". The full stop in "2024." must not hide the number.
    const Case cases[] = {
        {"2021", list({"twenty twenty one", "two thousand twenty one", "two thousand and twenty one"})},
        {"1909", list({"nineteen oh nine", "nineteen hundred nine"})},
        {"1998", list({"nineteen ninety eight", "nineteen hundred ninety eight", "one thousand nine hundred ninety eight"})},
        {"6,500", list({"sixty five hundred", "six thousand five hundred"})},
        {"$149", list({"one hundred forty nine dollars", "one hundred and forty nine dollars", "one forty nine dollars"})},
        {"$1", list({"one dollar"})},
        {"$4.99", list({"four dollars ninety nine cents", "four ninety nine"})},
        {"40%", list({"forty percent"})},
        {"3.5%", list({"three point five percent"})},
        {"0.4", list({"zero point four", "point four"})},
        {"2.3", list({"two point three"})},
        {"007", list({"oh oh seven", "zero zero seven"})},
        {"21st", list({"twenty first"})},
        {"1990s", list({"nineteen nineties"})},
        {"H100", list({"h one hundred"})},
        {"p99", list({"p ninety nine"})},
        {"4K", list({"four k"})},
        {"2024.", list({"twenty twenty four"})},
    };
    for (const auto& c : cases) {
        const QStringList forms = EnglishSpokenForms::forms(u8(c.piece));
        for (const QString& form : c.includes) EXPECT_TRUE(forms.contains(form)) << c.piece << ": " << form.toStdString()
                                                                                   << " in " << forms.join('|').toStdString();
    }
    // A plain word needs no special form, so the list is empty.
    EXPECT_TRUE(EnglishSpokenForms::forms(u8("hello")).isEmpty());
    // Here the whole list is compared, so an extra form or a different order fails.
    EXPECT_EQ(EnglishSpokenForms::spelledForms(u8("R&D")), list({"r and d", "r ampersand d"}));
    EXPECT_EQ(EnglishSpokenForms::spelledForms(u8("MP3")), list({"m p three"}));
}

// What the recogniser writes for a word must become that word's own tokens in the aligner.
TEST(RecognitionVocabulary, textsBecomeTheScriptsTokensAndCarryHowTheyAreSaid) {
    // Mixes punctuation, acronyms, amounts, hyphens and dashes standing alone, which must not add
    // tokens of their own.
    const QStringList script = list({"Today,", "in", "2021,", "our", "64", "GPUs", "cost", "$1.8", "billion", "(48%)",
                                     "at", "NASA's", "R&D", "lab", "on", "iOS", "-", "a", "state-of-the-art", "don't", "U.S.",
                                     "\u2014", "9:30"});
    const QList<RecognitionWord> words = RecognitionVocabulary::words(script);

    // The tokens of the recogniser's texts are the tokens of the script's words, in order.
    QStringList heard, expected;
    for (const RecognitionWord& word : words)
        for (const SpokenToken& token : Aligner::spokenTokens(word.text)) heard << token.keys.front();
    // Leaves out tokens that are skippable and neither Latin nor a number. Latin words have to be
    // named in the condition because they can be skippable as well.
    for (int k = 0; k < script.size(); ++k)
        for (const ScriptToken& token : Aligner::scriptTokens(script[k], k, {}))
            if (token.isLatin || token.number || !token.skippable) expected << token.keys.front();
    // Compares order and number too, so a word lost, doubled or split differently shows up here.
    EXPECT_EQ(heard, expected);

    struct Case { const char* text; QStringList includes; };
    // The texts are what the recogniser writes: lower case, "R&D" as "rd", and "$1.8" with
    // "billion" joined into one entry by an underscore.
    const Case cases[] = {
        {"today", {}},
        {"2021", list({"twenty twenty one"})},
        {"gpus", list({"g p u's", "g p u s"})},
        {"$1.8_billion", list({"one point eight billion dollars"})},
        {"48%", list({"forty eight percent"})},
        {"nasa's", list({"n a s a's", "nasa's"})},
        {"rd", list({"r and d", "rd"})},
        {"ios", list({"i o s", "ios"})},
        {"don't", {}},
        {"us", list({"u s", "us"})},
    };
    for (const auto& c : cases) {
        const auto found = std::find_if(words.begin(), words.end(), [&](const RecognitionWord& w) { return w.text == u8(c.text); });
        // Must stop the test here, because found is dereferenced below and would be the end
        // iterator.
        ASSERT_NE(found, words.end()) << c.text;
        // An empty list is a demand of its own: the word must carry no forms. Without this branch
        // the loop below would check nothing for it.
        if (c.includes.isEmpty()) {
            EXPECT_TRUE(found->forms.isEmpty()) << c.text;
        }
        for (const QString& form : c.includes) EXPECT_TRUE(found->forms.contains(form)) << c.text << ": " << form.toStdString();
    }
}
