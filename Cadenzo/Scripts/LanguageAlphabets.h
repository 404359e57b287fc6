#pragma once

#include <QStringView>

#include <bitset>
#include <cstdint>
#include <optional>

// Which languages write a letter, from ICU's locale data: the exemplar characters CLDR keeps for
// every language it knows, its standard set (the letters of its alphabet) and its auxiliary set
// (the letters it borrows for names and loanwords). Letters are looked up small and composed.
//
// The languages weighed (classOf, holdersOf) are those whose text a code page carries: some
// country or region holds them official, or half a million people speak them (CLDR's territory
// data), and a single-byte code page writes most of their alphabet. A language written in Unicode alone, whose vowels carry tones
// in its exemplars, would make any wrong reading in a Latin code page look like its words.
//
// Weighed are the letters beyond ASCII of the writing systems that spell words with an alphabet,
// an abjad or an abugida, and, on a Latin, Cyrillic or Greek letter, the combining marks (the
// tone marks Vietnamese writes apart). Ideographs, kana and Hangul are not (their languages hold
// thousands, and which are in common use is told elsewhere), nor the points of Hebrew and Arabic,
// which a text writes or leaves out at will, nor compatibility forms (full-width Latin).
namespace LanguageAlphabets {

// One bit a language (with its script where ICU names one, as Serbian in Latin and in Cyrillic).
inline constexpr std::size_t kMostLanguages = 320;
using Languages = std::bitset<kMostLanguages>;

// The languages that hold a letter: in their alphabet, and in it or among the letters they borrow.
struct Holders {
    Languages alphabet;
    Languages borrowing;

    Holders& operator&=(const Holders& other) {
        alphabet &= other.alphabet;
        borrowing &= other.borrowing;
        return *this;
    }
};

// A letter's class: one for the letters that the same languages hold. kNoLanguage is a weighed
// letter no language holds; kNotWeighed anything else (above).
using Class = std::uint16_t;
inline constexpr Class kNoLanguage = 0;
inline constexpr Class kNotWeighed = 0xFFFF;

// The class of one character as it stands, marks not composed, among the letters of the languages
// weighed; kNotWeighed for a letter only other languages write.
Class classOf(char32_t c);

// A letter with the combining marks written after it: the class of the letter they compose, or,
// where they compose none, the languages that hold the letter and each mark apart ("ɔ̀").
struct Letter {
    Class letterClass = kNotWeighed;
    std::optional<Holders> apart;
};
Letter letterOf(char32_t base, QStringView marks);
const Holders& holdersOf(Class letterClass);

// The class of a letter among the letters of every language ICU knows, whether a code page
// writes it or not, and the languages that write a letter of that class (in their alphabet or
// borrowing it): whether the letters of a word are some language's.
Class wordClassOf(char32_t c);
const Languages& writersOf(Class letterClass);

// Whether some language writes the letter, a code page's or not: its alphabet holds it, or it is
// of a writing system the table does not weigh (an ideograph, kana, Hangul).
bool isOfALanguage(char32_t letter);

// The small ASCII letters a language weighed lacks in its alphabet, a bit each, 'a' lowest:
// Lithuanian writes q, w and x only in foreign names.
std::uint32_t asciiLettersLacking(std::size_t language);

// How many letters beyond ASCII a language weighed holds in its alphabet: Albanian two (ç, ë),
// Lithuanian nine.
std::size_t lettersBeyondAscii(std::size_t language);

// How many people speak a language weighed, as CLDR's territory data counts them.
double speakersOf(std::size_t language);

// The languages weighed that open or close a quotation with a mark, as CLDR's delimiters have
// it: "«" Catalan, French and Russian; "„" Czech, German and Lithuanian. The marks of the root
// locale ("“", "”"), which stand for any language's, are every language's.
const Languages& quotingWith(char32_t mark);

// The languages weighed that quote between two marks, a quotation or one inside it: "«" and "»"
// French; "„" and "“" German; "»" and "«" Hungarian's inner one.
const Languages& quotingBetween(char32_t open, char32_t close);

// How many languages the table holds, and the name of one (for messages and tests).
std::size_t languageCount();
const char* languageName(std::size_t language);

}  // namespace LanguageAlphabets
