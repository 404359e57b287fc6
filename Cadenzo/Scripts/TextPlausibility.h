#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <optional>

// Whether a reading of bytes is text a person wrote, and what it costs: every rule by which
// plain-text import weighs the readings of a file.
//
// Impossible: a character no text holds (unassigned, private use, a C1 control, half of a
// surrogate pair).
//
// Signs of a wrong reading, counted on the characters beyond ASCII; real text seldom has them,
// text read in the wrong encoding has them for nearly every such character:
//  1. a letter right after a letter of another writing system in one word ("weג€™ll"); common
//     ideographs, kana and Hangul may follow Latin letters, full-width Latin goes with any
//     writing system, and ASCII letters may follow a Hebrew prefix or Japanese;
//  2. a combining mark not on a letter of its writing system (a Thai one: on a consonant), or
//     after punctuation; a second vowel on one letter (Hebrew points, Arabic short vowels, Thai
//     vowels above and below); a second tone mark on a Thai consonant, or a vowel after its tone
//     mark; a shin or sin dot on a letter other than shin; an accent on two Greek letters in a
//     row;
//  3. a symbol, or punctuation other than an apostrophe, a dash or a joiner, inside a word of an
//     alphabet ("Perch¸«±", "w±tpliwo¶ci"); a symbol touching such a word (a dagger, a footnote
//     mark, or a trademark sign may follow one: "†likool" is no word; the per mille sign, which
//     follows numbers, counts as a symbol: "ekologjis‰"; the micro sign, which stands before a
//     unit's letters, after a letter or ending a word: "pycha'µ"; an ordinal indicator, º or ª,
//     ends a number or an abbreviation of three ASCII letters at most, "1º", "nº", "Sr.ª", and
//     stands before no letter or digit: "vilktª", "Aºac"), or between two letters of
//     any writing system (an ASCII apostrophe between keeps it touching: "€'hipotekare"); a
//     spacing accent opening a word ("¸«Šak"); a digit of another writing system inside a word;
//     box drawing beside a letter or a digit; full-width Latin beside an ASCII letter in one
//     word; punctuation of another writing system touching a letter ("؟Preguntas"), save the
//     comma and full stop of Chinese and Japanese against an ASCII word, and their brackets
//     around one ("「Gerald」、iPad。"; a closing one nothing opened is a sign: "f〉r"); such a
//     bracket, or a full-width square or curly one, closing where none opened ("｝弩湟");
//  4. a final form before a letter of its word (Hebrew final letters, final sigma, teh
//     marbuta, alef maksura), or a letter that has one ending a word of two letters or more at
//     white space, a full stop, a comma or the like ("ρεσ" for "סוף"), save in Hebrew kept in
//     visual order (two words or more open with their final forms, and no final form stands
//     elsewhere nor a letter that has one opens a word); a Thai vowel written before its
//     consonant without one, or one written after its consonant (by ICU's Indic syllabic and
//     positional categories) after no consonant nor another such vowel; a small kana or an
//     iteration mark after anything but a kana of its own syllabary;
//  5. letters of Chinese, Japanese or Korean each alone inside a Latin word, where such letters
//     are all or most of the text's ("Y茅benes", "Coalici車n"); kana and Hangul in one word;
//  6. one letter more than three times in a row, at every other place more than three times,
//     or three letters in a row for the third time in a word (a two-byte encoding read a byte
//     a letter);
//  7. Latin letters beyond ASCII of no one language's alphabet in a word ("Şjóğleikhúsiğ"), or of
//     none at all; Cyrillic letters that the Cyrillic alphabet fitting the text best lacks;
//  8. weak: a capital right after a small letter in a word of an alphabet other than Latin, or
//     with a Latin letter beyond ASCII, save where a symbol that is a sign follows it ("cafÃ©" is
//     one letter read as two). Names have them too ("ГосДума"): they count towards
//     plausibility but weigh nothing when readings are compared, save those with another
//     capital right after ("оПХБЕР", a word read in the wrong case), which settle a tie.
//
// Plausible: possible, and
//  - fewer than a fifth of its characters beyond ASCII are signs;
//  - control characters (other than white space and a DOS end-of-file mark) are at most a
//    quarter of the characters other than white space;
//  - its letters and digits are at least as many as its punctuation and symbols beyond ASCII;
//  - its Latin letters beyond ASCII, where at least five, do not outnumber the ASCII ones;
//  - at most a third of its ideographs and Hangul syllables are outside common use.
// Consistent: plausible, with four fifths of its letters (Latin letters aside) in one writing
// system, Han with kana or with Hangul counting as one.
//
// Cost: each character is charged about the bits a text spends on it: white space 3, ASCII 5,
// a letter or digit 5, a mark on its letter 3 (an accent on a Latin letter, a letter written
// decomposed, 5; an Arabic one, seldom written, 7 as elsewhere),
// punctuation beyond ASCII 7 (5 where text puts it: a quotation mark or apostrophe at a word's
// edge, an apostrophe inside one, an ellipsis after one, a dash or guillemet between spaces, an
// em dash between two words written tight, a Hebrew maqaf after a Hebrew letter before a word),
// a symbol 12 (7, as punctuation, for a left-to-right or right-to-left mark beside punctuation or
// white space and no Latin letter, for a numero sign before a number, a degree sign standing for
// one after a letter alone, and a copyright sign between white space; 5, as a letter, for a
// zero-width non-joiner or joiner between two letters of a script other than Latin), an
// ideograph or Hangul syllable in common use 10 (rare 20; in Japanese text, one common in
// Chinese alone is rare), a character no text holds or a piece no encoding read 24, and 6 more
// for a letter of another writing system or a digit inside a word.
//
// Of two plausible readings, one is preferred where it costs clearly less, each sign but the
// weak ones charged as much as a piece no encoding read: by a tenth of what the other spends
// beyond ASCII, or by a sign, whichever is less. Else the one with fewer weak signs followed by
// a capital is; else the bytes do not tell them apart.
//
// Evidence for an encoding is text that reads in it: a word whose letters beyond ASCII keep to
// one writing system and are at least two with the ASCII ones where that is Latin, not a
// character or two that happen to fit.
namespace TextPlausibility {

struct Assessment {
    double bits = 0;
    double bitsBeyondAscii = 0;  // of the characters beyond ASCII
    bool possible = true;
    double writingSystemShare = 1;  // of the letters in the main writing system, Latin added
    qsizetype signs = 0;
    qsizetype alphabetSigns = 0;  // of them, letters each some language's that no one language holds together
    qsizetype caseSigns = 0;  // the weak ones
    qsizetype caseSignsInSmallWords = 0;  // of them, in words that begin with a small letter ("тЎй", not "ХимПром")
    qsizetype capitalRuns = 0;  // of them, those with another capital right after
    qsizetype borrowed = 0;     // letters its language writes only in words it borrows
    qsizetype counted = 0;    // characters beyond ASCII, white space and pieces no encoding read aside
    qsizetype letters = 0;
    qsizetype unread = 0;     // pieces no encoding read, U+FFFD
    qsizetype rare = 0;       // characters text seldom holds: symbols, rare ideographs, controls
    qsizetype controls = 0;   // control characters other than white space and a DOS end-of-file mark
    qsizetype visible = 0;    // characters other than white space
    qsizetype lettersAndDigits = 0;
    qsizetype punctuation = 0;  // punctuation and symbols beyond ASCII
    qsizetype ideographs = 0;   // and Hangul syllables in common use
    qsizetype rareIdeographs = 0;
    qsizetype han = 0;          // ideographs, common or rare, Hangul aside
    qsizetype hanInWords = 0;   // of them, those in words of ICU's dictionary (none where a third are not)

    double signShare() const { return counted == 0 ? 0 : double(signs + caseSigns) / double(counted); }
    // What the reading costs beside another: its bits, each sign as much as a piece no encoding
    // read, and each such piece twice as much where it is a byte the encoding does not define
    // (not a piece of a paste that UTF-8 loses).
    bool undefinedBytes = true;
    double weighedBits() const;
    bool plausible() const;
    bool consistent() const;
    // Whether it is text of one writing system, whatever signs of a wrong reading it holds:
    // characters text holds, common ideographs, more letters than punctuation, and its letters
    // of the main writing system.
    bool ofOneWritingSystem() const;
};

// Charges the whole of `text`; with `limitBits`, only until it holds a character no text holds
// or costs more: a reading past that can no longer be taken. Stop::whenImplausible stops, not
// possible, once signs make up twice the share a plausible reading may hold.
enum class Stop { atTheEnd, whenImplausible };
Assessment assess(QStringView text, std::optional<double> limitBits = std::nullopt, Stop stop = Stop::atTheEnd);

enum class Preference { first, second, neither };

// Which of two plausible readings of the same bytes is right, or neither where the bytes do
// not tell them apart.
Preference prefer(const Assessment& first, const Assessment& second);

// Whether `word` (what lies between ASCII spaces and punctuation) is evidence for the encoding
// that read it (above); where punctuation counts, ASCII letters with punctuation or symbols
// beyond ASCII ("we’ll", "–") are evidence too.
enum class Punctuation { counts, doesNotCount };
bool isWordOfOneWritingSystem(QStringView word, Punctuation punctuation = Punctuation::counts);
// The same of a word in valid UTF-8.
bool isWordOfOneWritingSystemInUtf8(QByteArrayView word, Punctuation punctuation = Punctuation::counts);

// The writing system of a letter, as words keep to one (ideographs with kana and with Hangul);
// kAnyWritingSystem for a letter that stands in any (full-width Latin, the prolonged sound mark)
// and for a mark; kNotALetter for anything else.
inline constexpr int kAnyWritingSystem = -1;
inline constexpr int kNotALetter = -2;
int writingSystemOf(char32_t c);

// Whether a character beyond ASCII is one text commonly holds: a letter or digit of an alphabet
// or syllabary, an ideograph or Hangul syllable in common use, or punctuation (not a
// compatibility form).
bool isInCommonUse(char32_t c);

// Whether ICU's dictionary of Chinese and Japanese puts ideographs of `utf8` (valid UTF-8) in a
// word of two ideographs or more.
bool holdsDictionaryWord(QByteArrayView utf8);

}  // namespace TextPlausibility
