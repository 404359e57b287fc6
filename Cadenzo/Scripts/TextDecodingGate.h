#pragma once

#include "LanguageAlphabets.h"
#include "TextEncodings.h"
#include "TextPlausibility.h"

#include <QByteArrayView>
#include <QString>

#include <unicode/uscript.h>

#include <array>
#include <optional>
#include <type_traits>
#include <vector>

// The last step of plain-text import: every text it puts out is made here, from the file's bytes
// and the reading the decoder chose, and holds to these rules whatever the decoder chose.
//
//  1. A byte-order mark decides: the text is read in the mark's encoding (UTF-8, UTF-16, UTF-32),
//     each piece it cannot read one U+FFFD.
//  2. Valid UTF-8 stays UTF-8: a file of valid UTF-8 comes out as written, save where its bytes
//     are plainly UTF-16 or UTF-32 without a mark (plainlyUnicode).
//  3. Words of UTF-8 stay as written: in a file read as UTF-8 with runs of other bytes, every
//     word of UTF-8 (isWordOfUtf8) comes out as written. Only the bytes around the words, that
//     are not UTF-8 or are a character or two between such bytes (or a letter no language writes
//     right after them), may be read as pasted text.
//  4. ASCII stays ASCII: every ASCII byte comes out as itself, save where a reading takes it into
//     another character (a trail byte of Shift JIS, Big5 or GB 18030, a byte of UTF-16) and holds
//     several characters in common use beyond ASCII (not counting a letter of another alphabet
//     than Latin that stands alone glued before an ASCII letter).
//  5. Nothing no text holds comes out of a file that is neither valid UTF-8 nor under a mark: an
//     unassigned or private-use character or a C1 control is one U+FFFD, as a byte a code page
//     does not define is, and so is one its stray bytes form in UTF-8 by chance.
//
// Where a pasted run breaks a rule, holds a byte its code page does not define, or touches a word
// of UTF-8, it is lost: one U+FFFD a byte beyond ASCII, the words of UTF-8 it touches as written. Where a reading of the whole file
// breaks one, the file shows its UTF-8 so where that is most of it, and is refused otherwise.
namespace TextDecodingGate {

using TextEncodings::Encoding;

// Bytes pasted into UTF-8 from a program that wrote another encoding, and the encoding the
// decoder reads them in; none where it found none (they are lost).
struct Run {
    qsizetype begin = 0;
    qsizetype end = 0;
    const Encoding* encoding = nullptr;  // TextEncodings::lasting: a file may hold a million runs
};

// The decoder's reading of a file: one encoding for the whole of it, or UTF-8 with its runs of
// other bytes (in order, apart).
struct Reading {
    Encoding encoding;
    std::vector<Run> runs;
    // The whole file read in `encoding` (TextEncodings::read, each byte it does not define one
    // U+FFFD), where the decoder read it so already; the gate holds it to the same rules.
    std::optional<QString> read = std::nullopt;
};

// What the rules ask of a file's bytes alone, found once for the decoder and the gate: whether
// they are valid UTF-8, and the encoding they are plainly in without a mark (plainlyUnicode).
struct Facts {
    bool validUtf8 = false;
    std::optional<Encoding> plainlyUnicode;
};
Facts factsOf(QByteArrayView file);

// The text a file imports as, none where it is refused; `facts` are factsOf(file).
std::optional<QString> text(QByteArrayView file, const std::optional<Reading>& reading, const Facts& facts);
inline std::optional<QString> text(QByteArrayView file, const std::optional<Reading>& reading) {
    return text(file, reading, factsOf(file));
}

// The encoding the bytes are plainly in without a mark, where they are: UTF-32 in either byte
// order, where every four bytes are a character whose highest byte is NUL; UTF-16 in either, where
// a NUL or a control byte stands at nearly every other place (the high bytes of the first blocks
// of Unicode, Latin to Thai) and mostly not between; or, where the reading is plausible text with
// no control, not at nearly every place between, or, on a short file, at half the other places
// with a NUL among them and between mostly no control and hardly a NUL; and either way a reading
// of one writing system.
std::optional<Encoding> plainlyUnicode(QByteArrayView bytes);

// A word of UTF-8: the characters of more than one byte and the ASCII letters and digits between
// two breaks (an ASCII byte of another kind, save one that holds a stray piece to what follows
// (isSeldomAgainstWords); a stray byte, and a letter no language writes right after one; a letter
// or digit of another writing system, or an accent that marks none of its letters
// (marksLettersOf); the file's ends), where two or more of them are letters of one writing system
// (ideographs count with kana and Hangul; full-width Latin and the marks with any; a mark of three
// bytes of the letter's own writing system that some language's exemplars hold, as Tibetan
// writes its subjoined consonants, is one), and one language writes them all where ICU's
// exemplars tell (LanguageAlphabets). Held tight between stray bytes on both sides, two such
// letters of two bytes each are no word, nor are letters of two bytes that all end in the same
// byte, whatever characters stand among them, but in a Latin word of three ASCII letters or more
// ("“astsubaylığa”" between Windows quotation marks): pasted text in a two-byte code page forms them
// by chance (GBK's Cyrillic row, 0xA7, ends every character its Russian letters form; GB 18030's
// Greek "γγε" forms "ææŦ" beside modifier letters), nor are Latin letters of two bytes with no
// ASCII letter among them (its "εδε" and an accent written apart form "ŦĦŁ"). Where stray bytes
// touch it on either side, two letters are no word where one is a Hangul syllable out of common use
// (code page 855's "ведвац" forms "먦려") or both are out of common use (code page 866's "чавший"
// forms "砢訩"), nor is one letter of two bytes twice and nothing else (GBK's "一一" forms "һһ",
// Johab's "쿵쿵" forms "ƗƗ"), nor are letters one of which no language ICU knows writes (Johab's
// kana form the Arabic supplement's "ݢݪ"; away from stray bytes, the Yiddish "װ" ICU's exemplars
// leave out is a word's): a word so seldom is. What stays as written is the word from its first
// character of more than one byte to its last; the ASCII letters before and after may go with the
// stray bytes they touch.
struct Group {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype charactersBegin = 0;  // from the first character of more than one byte to the last
    qsizetype charactersEnd = 0;
    qsizetype lettersBegin = 0;     // the group without the punctuation beyond ASCII at its ends
    qsizetype lettersEnd = 0;
    qsizetype characters = 0;  // of more than one byte
    qsizetype ascii = 0;       // letters and digits
    qsizetype asciiLetters = 0;  // of them, the letters: a Latin word has some ("š1091" has none)
    qsizetype letters = 0;     // of more than one byte, of a writing system
    bool firstLetterOfALanguage = false;  // whether a language's alphabet has the first of them
    int writingSystem = -1;  // of its letters (TextPlausibility::writingSystemOf): a letter of another begins a group of its own
    bool marksOnly = true;   // whether its characters of more than one byte are all combining marks,
                             // characters no text holds (TextEncodings::isImpossible) or letters no
                             // language writes (a typesetter's ligature, ﬁ)
    bool punctuationOnly = true;  // whether its characters of more than one byte are all punctuation or spaces
    bool accentsOnly = true;      // or those and combining marks of no writing system of their own
    // Whether each such mark right after an ASCII letter makes with it a letter some language
    // writes, and none opens the group right after a stray piece.
    bool accentsOfALanguage = true;
    bool ofOneLanguage = true;  // whether one language writes all its letters, where the alphabets tell
    bool letterOfNoLanguage = false;  // whether a letter is one no language ICU knows writes (isOfALanguage)
    bool oneTrailByte = true;   // whether its letters are all of two bytes, with the same second byte
    bool rareSyllable = false;  // whether a letter is a Hangul syllable out of common use
    qsizetype rareLetters = 0;  // letters out of common use (TextPlausibility::isInCommonUse)
    // Whether it is two letters of the writing system of ideographs, one out of common use,
    // touching a stray piece, that ICU's dictionary makes no word of: code page 866's Russian
    // forms an ideograph and a syllable or two ideographs so ("в묠娢авш" of "вымахивавш").
    bool rarePairOfNoWord = false;
    bool twoByteLetters = true; // whether its letters are all of two bytes
    bool oneCharacterRepeated = true;  // whether its characters of more than one byte are all one
    bool wordOfOneWritingSystem = false;  // two letters at least, of one writing system
    bool strayBefore = false;
    bool strayAfter = false;
    bool cutBefore = false;  // whether the group before it ends where a letter or digit of another writing system begins it
    bool cutAfter = false;   // whether a letter or digit of another writing system ends it
};
bool isWordOfUtf8(const Group& group);

// Whether the group is one character of two bytes twice and nothing else, with stray bytes on
// either side: a letter so is no word ("һһ" of GBK's "一一"), punctuation so no text's own ("¡¡"
// of EUC-KR's "징징").
bool isOneCharacterTwiceTouchingStrayBytes(const Group& group);

// Whether the group is a Latin word of the script's own: ASCII letters with letters of UTF-8 one
// language writes ("café").
bool isLatinWordOfUtf8(const Group& group);

// Whether it is such a word with three ASCII letters or more ("nabihîzin", "aterirás"), which a
// code page seldom forms by chance.
bool isLongLatinWordOfUtf8(const Group& group);

// A dash, quotation mark or ellipsis of UTF-8 (U+2010 to U+2026) from the first byte of
// `bytes`: no code page's text forms one by chance beside a paste.
bool isDashQuoteOrEllipsis(QByteArrayView bytes);

// ASCII punctuation text seldom writes right against a word, and two-byte code pages write as
// the second byte of a character: "@", brackets and braces, "\\", "^", "_", "`", "|", "~".
inline bool isSeldomAgainstWords(uchar b) {
    switch (b) {
    case '@': case '[': case '\\': case ']': case '^': case '_': case '`': case '{': case '|': case '}': case '~': return true;
    default: return false;
    }
}

// An ASCII letter or digit: what a group holds of ASCII; any other ASCII byte breaks groups.
inline bool isAsciiLetterOrDigit(uchar b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'); }

namespace detail {

// What grouping asks of a character beyond ASCII, kept for the last characters met: a text
// writes the same few again and again.
struct CharacterFacts {
    char32_t c = 0;
    bool markLike = false;     // a mark, or what no text writes or no language does
    bool ofALanguage = false;  // a letter one language's alphabet has (LanguageAlphabets::isOfALanguage)
    int markSystem = -1;       // of a combining mark of one writing system that a language writes (UScriptCode), -1 for others
    bool punctuation = false;  // or white space
    bool accent = false;       // a mark of no writing system of its own
    int writingSystem = TextPlausibility::kNotALetter;
    LanguageAlphabets::Class letterClass = LanguageAlphabets::kNotWeighed;
    // Of a letter, its writing system; of a digit beyond ASCII, its script (UScriptCode): one of
    // another writing system than a group's begins a group of its own. -1 for others.
    int breaksSystem = -1;
    bool rareLetter = false;    // a letter out of common use (TextPlausibility::isInCommonUse)
    bool rareSyllable = false;  // of them, a Hangul syllable
    bool symbol = false;        // a mathematical, modifier or other symbol (an arrow, a braille pattern)
};
// Whether a combining mark of no writing system of its own stands on letters of `system`: the
// accents of the alphabets that compose them with their letters (Latin, Greek, Cyrillic), and the
// marks whose script extensions name it (Arabic vowel signs); a comma below is no Armenian mark.
bool marksLettersOf(char32_t mark, int system);
// Whether a combining mark right after an ASCII letter makes with it a letter some language's
// exemplars hold, composed or apart ("e" and U+0301, "ɔ" and U+0300 written apart): "u" and
// U+033B, which Windows-1258's "ù»" forms, is no one's.
bool marksALetterOfALanguage(uchar letter, char32_t mark);
// The last characters met, each in its place; computeFacts fills a place.
inline thread_local std::array<CharacterFacts, 4096> keptFacts{};
const CharacterFacts& computeFacts(char32_t c);
inline const CharacterFacts& factsOf(char32_t c) {
    const CharacterFacts& facts = keptFacts[c % keptFacts.size()];
    return facts.c == c ? facts : computeFacts(c);
}

// Whether no one language writes a letter of class `letterClass` with the letter of UTF-8 at
// `next` after it.
inline bool noLanguageWritesWithTheNext(LanguageAlphabets::Class letterClass, const uchar* data, qsizetype size, qsizetype next) {
    const auto weighed = [](LanguageAlphabets::Class c) { return c != LanguageAlphabets::kNotWeighed && c != LanguageAlphabets::kNoLanguage; };
    if (!weighed(letterClass) || next >= size || data[next] < 0x80) return false;
    const TextEncodings::Unit unit = TextEncodings::unitAt(data, size, next);
    if (unit.kind != TextEncodings::UnitKind::character) return false;
    const LanguageAlphabets::Class nextClass = factsOf(TextEncodings::codePointOf(QByteArrayView(data + next, unit.end - next))).letterClass;
    return weighed(nextClass) && (LanguageAlphabets::writersOf(letterClass) & LanguageAlphabets::writersOf(nextClass)).none();
}

}  // namespace detail

// Each group of characters of UTF-8 and ASCII letters and digits in `bytes` (above), and each
// stray piece, in order: visit(const Group&), stray(begin, end). A visit that returns false
// stops the walk.
template <class Visit, class Stray>
void forEachGroup(QByteArrayView bytes, Visit&& visit, Stray&& stray) {
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    Group group;
    bool open = false;
    bool stopped = false;  // where visit returns false
    int system = TextPlausibility::kAnyWritingSystem;
    bool strayBefore = false;  // whether the last break was a stray piece
    bool afterStray = false;   // whether the last piece was
    LanguageAlphabets::Languages languages;  // that write every letter of the group, once told
    bool languagesTold = false;
    LanguageAlphabets::Class lastClass = LanguageAlphabets::kNotWeighed;  // the class last told
    char32_t firstCharacter = 0;  // of more than one byte
    uchar letterTrail = 0;        // the last byte of the group's last letter
    bool sawLetter = false;   // whether the group holds anything but punctuation yet
    qsizetype lastBreak = 0;  // past its last punctuation before that
    const auto close = [&](bool strayAfter, bool cut = false) {
        if (!open) return;
        group.strayAfter = strayAfter;
        group.cutAfter = cut;
        if (!sawLetter) {
            group.lettersBegin = group.begin;
            group.lettersEnd = group.end;
        }
        group.writingSystem = system;
        group.wordOfOneWritingSystem = group.letters >= 2;
        if (group.letters == 2 && group.rareLetters == 1 && system == USCRIPT_HAN && (group.strayBefore || strayAfter))
            group.rarePairOfNoWord = !TextPlausibility::holdsDictionaryWord(bytes.sliced(group.charactersBegin, group.charactersEnd - group.charactersBegin));
        if constexpr (std::is_same_v<decltype(visit(group)), bool>) stopped = !visit(group);
        else visit(group);
        open = false;
    };
    // A group from `at`, after a stray piece or a letter of another writing system (`cut`) or not.
    const auto openAt = [&](qsizetype at, bool afterStrayPiece, bool cut) {
        lastBreak = at;
        group = Group{.begin = at, .end = at, .charactersBegin = -1, .charactersEnd = -1, .lettersBegin = at, .lettersEnd = at,
                      .strayBefore = afterStrayPiece, .cutBefore = cut};
        sawLetter = false;
        open = true;
        languagesTold = false;
        system = TextPlausibility::kAnyWritingSystem;
    };
    for (qsizetype i = 0; i < bytes.size() && !stopped;) {
        const uchar lead = data[i];
        // A byte-order mark stands between words, as white space does.
        const bool mark = lead == 0xEF && i + 2 < bytes.size() && data[i + 1] == 0xBB && data[i + 2] == 0xBF;
        if (mark) {
            close(false);
            strayBefore = false;
            afterStray = false;
            i += 3;
            continue;
        }
        if (lead < 0x80 && !isAsciiLetterOrDigit(lead)) {
            // An ASCII byte text seldom writes against a word, right between a stray piece and
            // what follows, holds them together: two-byte code pages write it as the second
            // byte of a character.
            const bool glue = isSeldomAgainstWords(lead);
            close(glue && i + 1 < bytes.size() && data[i + 1] >= 0x80 && TextEncodings::unitAt(data, bytes.size(), i + 1).kind == TextEncodings::UnitKind::stray);
            strayBefore = glue && afterStray;
            afterStray = false;
            ++i;
            continue;
        }
        const TextEncodings::Unit unit = lead < 0x80 ? TextEncodings::Unit{TextEncodings::UnitKind::ascii, i + 1} : TextEncodings::unitAt(data, bytes.size(), i);
        // A letter no language writes, right after a stray piece, is pasted bytes that form it by
        // chance, as the stray piece is: the word after it stays a word (GBK's "趣" forms "Ȥ"
        // before "förtäring"). So is one that no language writes with the letter after it
        // (Windows-874's "าน" forms "ҹ" before the Uzbek "қатнашиш"). So is a symbol (code page
        // 866's "ан" forms the braille pattern "⠭" before a Bengali word).
        const auto chanceLetterClass = [&] {
            const detail::CharacterFacts& facts = detail::factsOf(TextEncodings::codePointOf(bytes.sliced(i, unit.end - i)));
            const LanguageAlphabets::Class letterClass = facts.letterClass;
            return facts.symbol || letterClass == LanguageAlphabets::kNoLanguage ||
                   detail::noLanguageWritesWithTheNext(letterClass, data, bytes.size(), unit.end);
        };
        const bool chanceLetter = afterStray && unit.kind == TextEncodings::UnitKind::character && chanceLetterClass();
        afterStray = unit.kind == TextEncodings::UnitKind::stray || chanceLetter;
        if (unit.kind == TextEncodings::UnitKind::stray || chanceLetter) {
            close(true);
            strayBefore = true;
            stray(i, unit.end);
            i = unit.end;
            continue;
        }
        if (!open) openAt(i, strayBefore, false);
        if (unit.kind == TextEncodings::UnitKind::character) {
            const char32_t c = TextEncodings::codePointOf(bytes.sliced(i, unit.end - i));
            const detail::CharacterFacts& facts = detail::factsOf(c);
            // A letter or digit of another writing system than the group's, or an accent that marks
            // none of its letters, begins a group of its own, as after a stray piece: a word stays
            // a word whatever character pasted bytes form beside it by chance ("էէ٧ց" of GB 18030's
            // Cyrillic is no Armenian word).
            if (system >= 0 && ((facts.breaksSystem >= 0 && facts.breaksSystem != system) || (facts.accent && !detail::marksLettersOf(c, system)))) {
                close(true, true);
                openAt(i, true, true);
            }
            if (group.characters == 0) group.charactersBegin = i;
            group.charactersEnd = unit.end;
            ++group.characters;
            group.marksOnly = group.marksOnly && facts.markLike;
            group.punctuationOnly = group.punctuationOnly && facts.punctuation;
            group.accentsOnly = group.accentsOnly && (facts.punctuation || facts.accent);
            if (facts.accent && i > 0 && isAsciiLetterOrDigit(data[i - 1]) && data[i - 1] > '9')
                group.accentsOfALanguage = group.accentsOfALanguage && detail::marksALetterOfALanguage(data[i - 1], c);
            // Right after a stray piece, a mark has no letter of the script's to sit on.
            else if (facts.accent && i == group.begin && group.strayBefore)
                group.accentsOfALanguage = false;
            // A mark of the writing system of the letter before it, of three bytes, counts as a
            // letter: Tibetan writes its subjoined consonants, Indic scripts their vowel signs so.
            const bool letterMark = facts.markSystem >= 0 && facts.markSystem == system && unit.end - i == 3;
            const int of = letterMark ? system : facts.writingSystem;
            if (of >= 0) {
                if (group.letters++ == 0) group.firstLetterOfALanguage = facts.ofALanguage;
                system = of;
                // The languages that write its letters, where their alphabets tell.
                const LanguageAlphabets::Class letterClass = facts.letterClass;
                if (!letterMark && !facts.ofALanguage) group.letterOfNoLanguage = true;
                if (letterClass == LanguageAlphabets::kNoLanguage) {
                    group.ofOneLanguage = false;
                } else if (letterClass != LanguageAlphabets::kNotWeighed && (!languagesTold || letterClass != lastClass)) {
                    // A letter of the class before it leaves the languages as they are.
                    if (languagesTold) languages &= LanguageAlphabets::writersOf(letterClass);
                    else languages = LanguageAlphabets::writersOf(letterClass);
                    languagesTold = true;
                    lastClass = letterClass;
                    group.ofOneLanguage = group.ofOneLanguage && languages.any();
                }
            }
            // Punctuation around the rest of the group may be the script's own, the rest a paste's.
            if (!facts.punctuation) {
                if (!sawLetter) group.lettersBegin = lastBreak;
                group.lettersEnd = unit.end;
                sawLetter = true;
            } else {
                lastBreak = unit.end;
            }
            const bool twoBytes = unit.end - i == 2;
            group.twoByteLetters = group.twoByteLetters && (twoBytes || of < 0);
            group.oneCharacterRepeated = group.oneCharacterRepeated && (group.characters == 1 || c == firstCharacter);
            if (of >= 0) {
                group.rareSyllable = group.rareSyllable || facts.rareSyllable;
                group.rareLetters += facts.rareLetter ? 1 : 0;
                group.oneTrailByte = group.oneTrailByte && twoBytes && (group.letters == 1 || data[unit.end - 1] == letterTrail);
                letterTrail = data[unit.end - 1];
            }
            if (group.characters == 1) firstCharacter = c;
        } else {
            // ASCII letters and digits, as many as follow one another at once.
            qsizetype end = i;
            qsizetype letters = 0;
            for (; end < bytes.size() && isAsciiLetterOrDigit(data[end]); ++end) letters += data[end] > '9' ? 1 : 0;
            group.ascii += end - i;
            group.asciiLetters += letters;
            if (!sawLetter) group.lettersBegin = lastBreak;
            group.lettersEnd = end;
            sawLetter = true;
            group.end = end;
            i = end;
            continue;
        }
        group.end = unit.end;
        i = unit.end;
    }
    close(false);
}

template <class Visit>
void forEachGroup(QByteArrayView bytes, Visit&& visit) {
    forEachGroup(bytes, visit, [](qsizetype, qsizetype) {});
}

// Rule 4: whether `text`, the reading of `bytes` in `encoding`, keeps their ASCII as written, or
// takes ASCII bytes into other characters and holds several characters in common use (a
// combining mark that makes a letter of some language with the ASCII letter before it is one; a
// letter of another alphabet than Latin alone right before an ASCII letter is none).
bool keepsAscii(const Encoding& encoding, QByteArrayView bytes, QStringView text);

// The file's UTF-8 as written, each byte of a stray piece one U+FFFD, where that is most of it:
// its words of UTF-8 hold as many letters as it has stray pieces, or it is ASCII but for a stray
// byte here and there; else none. What a file shows where no reading of it keeps to the rules.
std::optional<QString> conservative(QByteArrayView file);

// The text of a run as it is lost: its ASCII, its words of UTF-8, the Latin words with a letter
// or two of UTF-8 among three ASCII letters or more, a character alone that ends it after ASCII
// that opens on a digit right after a stray piece, and its dashes, quotation marks and ellipses
// of UTF-8 as written, one U+FFFD for every other byte.
QString lost(QByteArrayView bytes);

}  // namespace TextDecodingGate
