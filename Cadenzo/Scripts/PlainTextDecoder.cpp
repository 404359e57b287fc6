#include "PlainTextDecoder.h"

#include "LanguageAlphabets.h"
#include "TextDecodingGate.h"
#include "TextEncodings.h"
#include "TextPlausibility.h"

#include <QList>

#include <uchardet/uchardet.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ulocdata.h>
#include <unicode/uset.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace PlainTextDecoder {
namespace {

using TextDecodingGate::Reading;
using TextDecodingGate::Run;
using TextEncodings::Encoding;
using TextEncodings::Undefined;
using TextPlausibility::Assessment;
using TextPlausibility::assess;
using TextPlausibility::Preference;
using Form = Encoding::Form;

// A file longer than this is weighed on its first this many bytes (an even number, so the
// UTF-16 readings keep their pairs), and uchardet sees this many around the first byte outside
// ASCII; the encoding chosen there then reads the whole file. Scripts are seldom longer.
constexpr qsizetype kSampleBytes = 64 * 1024;

// UTF-8 with runs of stray bytes is plainly UTF-8 where its characters standing apart from them
// outnumber the runs this many times; in part, where they are at least as many.
constexpr qsizetype kCharactersPerStrayRun = 3;

// A run of stray bytes in UTF-8 is weighed in code pages only where it holds at least this many
// bytes beyond ASCII: on fewer, no reading can tell one code page from another, and the run is
// read in the runs' code page only where every other reads it alike.
constexpr qsizetype kFewestBytesOfARun = 4;

// Where uchardet has seen fewer bytes beyond ASCII than this, its guess is weighed beside a code
// page of every writing system: on a short text it takes one for another.
constexpr qsizetype kFewBytesForTheDetector = 1024;

// uchardet's guess settles what the check cannot tell apart on a whole file, but on text pasted
// into UTF-8 only where a run holds at least this many bytes, or this many beyond ASCII (its
// statistics of a Latin code page take in the ASCII letters too): a word or two may read as well
// in a code page of another writing system, and the detector can tell no more.
constexpr qsizetype kBytesOfARunToGuessOn = 32;
constexpr qsizetype kHighBytesOfARunToGuessOn = 16;

// The runs of stray bytes of a file are weighed together on about this many bytes of them; this
// many long runs are weighed alone, each; the code pages of this many runs are kept, and no more
// distinct runs than this are read at all.
constexpr qsizetype kRunsWeighed = 4 * 1024;
constexpr int kRunsWeighedAlone = 64;
constexpr std::size_t kRunsKept = 4096;
constexpr std::size_t kRunsExamined = 4096;

// A reading no detector finds replaces the detected one where it costs at most this share of
// its bits.
constexpr double kClearlyCheaper = 0.75;

// Of the letters of UTF-8 read with its runs of stray bytes, at most this share may stay
// unread, one U+FFFD a byte.
constexpr double kUnreadShare = 0.25;

// A reading of a whole file in a code page may leave a byte it does not define, one U+FFFD, for
// this many characters beyond ASCII it reads: a file may hold a stray byte or two.
constexpr qsizetype kCharactersPerUndefinedByte = 32;

bool isHigh(char byte) { return static_cast<uchar>(byte) >= 0x80; }

qsizetype highBytes(QByteArrayView bytes) { return std::count_if(bytes.begin(), bytes.end(), isHigh); }

// ---------------------------------------------------------------------------------------------
// UTF-8 with runs of stray bytes: a script written in UTF-8 with text pasted in from a program
// that wrote another encoding, or a file that lost bytes.

// The runs of stray bytes in UTF-8, and how many of its characters of more than one byte stand
// apart from them.
//
// A run holds stray pieces and the ASCII between them, and the characters of UTF-8 that come of
// pasted bytes by chance. Groups of characters (TextDecodingGate::forEachGroup) are of four kinds:
// - a word of UTF-8 (TextDecodingGate::isWordOfUtf8) ends a run and is never part of one;
// - the script's own: Latin letters with ASCII ones ("café"), punctuation with or without ASCII
//   letters ("we’ll", "–", "«"), a letter alone that ends a word of UTF-8 after an apostrophe
//   ("ויטרז'ם"), which end a run unless held between stray bytes;
// - a letter alone, with its marks, of a language whose alphabet has it ("à", "и"): a run goes
//   on through it where more stray bytes follow, and takes it in where it touches stray bytes,
//   but not across white space at its ends (right before stray bytes, only a letter of two
//   bytes, or of a writing system none of the script's own words has);
// - by chance: letters that make no word (of two writing systems, two held tight between stray
//   bytes, one letter twice beside them), a letter alone that no language writes ("Ԡ" of code
//   page 855's "на"), marks and symbols alone. They go with the run beside them, across white
//   space too.
// ASCII letters and digits go with the stray bytes they touch ("Caf" of "Café" in Windows-1252).
struct FoundRuns {
    std::vector<Run> runs;
    qsizetype evidence = 0;     // characters of UTF-8 in words of UTF-8 or the script's own
    // Of them, those a code page seldom forms by chance: the letters of words of this many
    // letters or more, and of Latin words with three ASCII letters or more, dashes, quotation
    // marks and ellipses, and guillemets that open and close a quotation of ASCII letters.
    static constexpr qsizetype kLettersOfAWordNotByChance = 3;
    qsizetype notByChance = 0;
    // And of those, the ones a code page of two bytes a character seldom forms either: not words
    // of letters of two bytes alone, as its characters are ("üũī" is EUC-KR's "체크카").
    qsizetype notByChanceOfTwoBytes = 0;
    // Of the evidence, the letters of Latin words of letters beyond ASCII alone, each of two
    // bytes: a code page of two bytes a character forms them ("üũī" of EUC-KR's "체크카"), and
    // they do not set its reading aside unweighed.
    qsizetype latinOfTwoBytesAlone = 0;
    // Of the evidence not by chance, the letters of Latin words with three ASCII letters or more
    // that no stray byte touches or that hold their letters of UTF-8 between ASCII ones
    // ("uljuškan" before a paste), and the dashes, quotation marks and ellipses: no code page's
    // text forms them, whatever the pastes read as ("павлићанство’s" is no "вЂ™s").
    qsizetype ofTheScript = 0;
};

enum class GroupKind { word, own, letterAlone, chance, ascii };

GroupKind kindOf(const TextDecodingGate::Group& group) {
    if (TextDecodingGate::isWordOfUtf8(group)) return GroupKind::word;
    if (group.characters == 0) return GroupKind::ascii;
    // Letters of two writing systems that make no word are formed by chance.
    if (group.letters > 0 && (group.cutBefore || group.cutAfter)) return GroupKind::chance;
    // Punctuation is the script's own, and so are symbols and marks on ASCII letters (Vietnamese
    // written with its tone marks apart); marks and symbols alone are a paste's by chance.
    if (group.letters == 0)
        return group.punctuationOnly || (group.ascii > 0 && group.accentsOnly && group.accentsOfALanguage) ? GroupKind::own : GroupKind::chance;
    if (TextDecodingGate::isLatinWordOfUtf8(group)) return GroupKind::own;
    if (group.letters == 1) return group.firstLetterOfALanguage ? GroupKind::letterAlone : GroupKind::chance;
    return GroupKind::chance;
}

// Whether any bytes beyond ASCII form a character of UTF-8. Each such character has a byte from
// 0x80 to 0xBF second: only around one is a character looked for, eight bytes at a time.
bool holdsCharacterOfUtf8(QByteArrayView bytes) {
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; i += 8) {
        if (i + 8 <= size) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, data + i, 8);
            if ((eight & ~(eight << 1) & 0x8080808080808080u) == 0) continue;  // none of 0b10xxxxxx
        }
        for (qsizetype lead = std::max<qsizetype>(0, i - 3); lead < std::min(i + 8, size); ++lead) {
            if (data[lead] >= 0xC2 && TextEncodings::unitAt(data, size, lead).kind == TextEncodings::UnitKind::character) return true;
        }
    }
    return false;
}

// The script of punctuation that only one writing system writes (Arabic "٬" and "؊", Hebrew "־"),
// where such punctuation among the characters from `begin` to `end` is all of one, beside
// punctuation any writes ("־’"); -1 where there is none or it is of two.
int scriptOfPunctuation(QByteArrayView bytes, qsizetype begin, qsizetype end) {
    int script = -1;
    for (qsizetype i = begin; i < end;) {
        const TextEncodings::Unit unit = TextEncodings::unitAt(bytes, i);
        if (unit.kind == TextEncodings::UnitKind::character) {
            UErrorCode status = U_ZERO_ERROR;
            const UScriptCode of = uscript_getScript(UChar32(TextEncodings::codePointOf(bytes.sliced(i, unit.end - i))), &status);
            if (U_FAILURE(status) || (script >= 0 && of != script && of != USCRIPT_COMMON && of != USCRIPT_INHERITED)) return -1;
            if (of != USCRIPT_COMMON && of != USCRIPT_INHERITED) script = of;
        }
        i = unit.end;
    }
    return script;
}

// Whether the character at `at` is a mark that opens a sentence and is no bracket or quotation
// mark ("¡", "¿"), or other punctuation of Latin-1 that text writes before a word or a number or
// between letters ("§", "¶", "·"): it follows no word a paste ends, and pasted bytes form it by
// chance (GBK's "驴" ends in "¿", Big5's "…" begins with "¡", Windows-874's "ยง" is "§").
bool followsNoWord(QByteArrayView bytes, qsizetype at) {
    const TextEncodings::Unit unit = TextEncodings::unitAt(bytes, at);
    if (unit.kind != TextEncodings::UnitKind::character) return false;
    const auto c = UChar32(TextEncodings::codePointOf(bytes.sliced(at, unit.end - at)));
    if (u_charType(c) != U_OTHER_PUNCTUATION) return false;
    return u_getIntPropertyValue(c, UCHAR_LINE_BREAK) == U_LB_OPEN_PUNCTUATION || (c >= 0xA0 && c <= 0xFF);
}

// Whether the group opens, right after stray bytes, on such a mark.
bool opensRightAfterStrayBytes(QByteArrayView bytes, const TextDecodingGate::Group& group) {
    return group.charactersBegin == group.begin && followsNoWord(bytes, group.charactersBegin);
}

// Whether the character at `at` is a closing bracket whose opening one does not stand earlier in
// its line, within kBracketedBytes: pasted bytes form it by chance (EUC-KR's "기름" ends in "⸧"),
// where a script that brackets a paste closes what it opened ("（" and "）" around it).
constexpr qsizetype kBracketedBytes = 256;
bool closesNothingOpened(QByteArrayView bytes, qsizetype at) {
    const TextEncodings::Unit unit = TextEncodings::unitAt(bytes, at);
    if (unit.kind != TextEncodings::UnitKind::character) return false;
    const auto c = UChar32(TextEncodings::codePointOf(bytes.sliced(at, unit.end - at)));
    if (u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE) != U_BPT_CLOSE) return false;
    char opening[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool failed = false;
    U8_APPEND(opening, length, U8_MAX_LENGTH, u_getBidiPairedBracket(c), failed);
    if (failed) return false;
    const qsizetype from = std::max<qsizetype>(0, at - kBracketedBytes);
    const char* const begin = bytes.data() + from;
    const auto* const newline = static_cast<const char*>(memrchr(begin, '\n', std::size_t(at - from)));
    const std::string_view line(newline ? newline + 1 : begin, std::size_t(bytes.data() + at - (newline ? newline + 1 : begin)));
    return line.find(std::string_view(opening, std::size_t(length))) == std::string_view::npos;
}

// Whether the group is one letter of two bytes with an ASCII letter or two, touching stray bytes
// ("Ɓc" that the bytes of Shift JIS's "姑…" form): the script's own Latin word only where its
// other words are Latin too, or where there are several.
bool isShortLatinTouchingStrayBytes(const TextDecodingGate::Group& group) {
    return TextDecodingGate::isLatinWordOfUtf8(group) && !TextDecodingGate::isLongLatinWordOfUtf8(group) && group.letters == 1 &&
           group.twoByteLetters && (group.strayBefore || group.strayAfter);
}

// Whether the bytes open on a guillemet of UTF-8, « or ».
bool isGuillemet(QByteArrayView bytes) {
    return bytes.size() >= 2 && uchar(bytes[0]) == 0xC2 && (uchar(bytes[1]) == 0xAB || uchar(bytes[1]) == 0xBB);
}

// `ownWritingSystemsOfFile`, where given, are those of the script's own words (found by a first
// walk): punctuation of another writing system touching stray bytes is then formed by chance,
// and so is a short Latin word touching them where none of the script's words is Latin.
FoundRuns findRuns(QByteArrayView bytes, const std::vector<bool>* ownWritingSystemsOfFile = nullptr) {
    FoundRuns found;
    if (!holdsCharacterOfUtf8(bytes)) {
        // No group closes a run: the stray bytes are one, with the ASCII letters and digits that
        // touch its ends (a code page's text, which most long files of stray bytes are).
        const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
        const auto high = [](uchar b) { return b >= 0x80; };
        const auto first = std::find_if(data, data + bytes.size(), high);
        if (first == data + bytes.size()) return found;
        const auto last = std::find_if(std::make_reverse_iterator(data + bytes.size()), std::make_reverse_iterator(data), high);
        qsizetype begin = first - data;
        qsizetype end = bytes.size() - (last - std::make_reverse_iterator(data + bytes.size()));
        while (begin > 0 && TextDecodingGate::isAsciiLetterOrDigit(data[begin - 1])) --begin;
        while (end < bytes.size() && TextDecodingGate::isAsciiLetterOrDigit(data[end])) ++end;
        found.runs.push_back({begin, end, nullptr});
        return found;
    }
    qsizetype runBegin = -1;
    qsizetype runEnd = -1;
    qsizetype pendingBegin = -1;   // of chance characters since the last group that ends a run
    qsizetype attachedBegin = -1;  // of a group right before a stray byte, which joins its run
    // Letters alone right before stray bytes, and the writing systems of the script's own words:
    // a letter of none of them ("赠" that code page 855's "Уха" forms in an Armenian script) is
    // the paste's, by chance.
    struct LetterBefore {
        qsizetype begin;
        qsizetype groupEnd;
        int writingSystem;
    };
    std::vector<LetterBefore> lettersBefore;
    std::vector<bool> ownWritingSystems(USCRIPT_CODE_LIMIT);
    // And the writing systems of punctuation of one touching stray bytes ("٬" that ISO 8859-6's
    // "ع،" forms), which is the paste's where no word of the script is of them.
    std::vector<int> punctuationSystems;
    std::vector<int> lettersAfterAscii;  // the writing systems of letters alone after ASCII (below)
    qsizetype shortLatinTouching = 0;
    qsizetype rarePairs = 0;  // of ideographs of no word (below)
    qsizetype guillemetsOpen = 0;  // that open a quotation, glued to the ASCII letter after them
    qsizetype guillemetsOpenOnPastes = 0;  // that open one glued to stray bytes
    qsizetype lastWordEnd = -1;            // of the last word of UTF-8
    int lastWordSystem = -1;
    const auto isOwn = [](const std::vector<bool>& systems, int system) { return system >= 0 && system < USCRIPT_CODE_LIMIT && systems[std::size_t(system)]; };
    // Whether the characters from `begin` to `end` are punctuation of a writing system none of the
    // script's words is of; on the first walk, which does not know them yet, none is, and the
    // writing system is kept to ask again.
    const auto foreignPunctuation = [&](qsizetype begin, qsizetype end) {
        const int system = scriptOfPunctuation(bytes, begin, end);
        if (system < 0) return false;
        if (!ownWritingSystemsOfFile) {
            punctuationSystems.push_back(system);
            return false;
        }
        return !isOwn(*ownWritingSystemsOfFile, system);
    };
    const auto close = [&] {
        // An ASCII byte text seldom writes against a word, right after the run, may be the second
        // byte of its last character (Big5-HKSCS's "ù" ends in "{").
        if (runBegin >= 0 && runEnd < bytes.size() && uchar(bytes[runEnd - 1]) >= 0x80 && TextDecodingGate::isSeldomAgainstWords(uchar(bytes[runEnd])))
            ++runEnd;
        if (runBegin >= 0) found.runs.push_back({runBegin, runEnd, nullptr});
        runBegin = -1;
        pendingBegin = -1;
    };
    // A pair of guillemets of UTF-8 where the script quotes (below): evidence no code page forms.
    const auto countPairOfGuillemets = [&] {
        found.notByChance += 2;
        found.notByChanceOfTwoBytes += 2;
    };
    TextDecodingGate::forEachGroup(
        bytes,
        [&](const TextDecodingGate::Group& group) {
            // A group cut from the one before by a change of writing system joins the run the
            // one before it joins.
            const qsizetype attachedBefore = group.cutBefore ? attachedBegin : -1;
            attachedBegin = -1;
            GroupKind kind = kindOf(group);
            // A letter alone right after an apostrophe that ends a word of UTF-8 of its writing
            // system ends that word, as Hebrew writes its geresh ("ויטרז'ם" before a paste): it is
            // the script's own, whatever touches it after.
            if (kind == GroupKind::letterAlone && !group.strayBefore && lastWordEnd >= 0 && group.begin == lastWordEnd + 1 && bytes[lastWordEnd] == '\'' &&
                group.writingSystem == lastWordSystem)
                kind = GroupKind::own;
            // Two letters of ideographs, kana or Hangul, one out of common use, of no word of ICU's
            // dictionary, touching stray bytes, are the paste's by chance (TextDecodingGate),
            // save in a script whose own words are of their writing system: its words name what no
            // dictionary holds ("狼獾’s" glued to a paste in a Chinese script).
            if (group.rarePairOfNoWord && kind != GroupKind::word) {
                TextDecodingGate::Group asWord = group;
                asWord.rarePairOfNoWord = false;
                if (TextDecodingGate::isWordOfUtf8(asWord)) {
                    if (!ownWritingSystemsOfFile) ++rarePairs;
                    else if (isOwn(*ownWritingSystemsOfFile, USCRIPT_HAN)) kind = GroupKind::word;
                }
            }
            lastWordEnd = kind == GroupKind::word ? group.end : -1;
            lastWordSystem = group.writingSystem;
            // Punctuation beyond ASCII touching stray bytes that pasted bytes form by chance.
            if (kind == GroupKind::own && group.letters == 0 && group.characters > 0) {
                if (group.strayBefore && opensRightAfterStrayBytes(bytes, group)) {
                    kind = GroupKind::chance;
                } else if (TextDecodingGate::isOneCharacterTwiceTouchingStrayBytes(group)) {
                    kind = GroupKind::chance;
                } else if ((group.strayBefore || group.strayAfter) && foreignPunctuation(group.charactersBegin, group.charactersEnd)) {
                    kind = GroupKind::chance;
                }
            }
            // Guillemets around stray bytes, the opening one after white space or the script's
            // punctuation and the closing one before it, with no ASCII letter beside them (what
            // else the group holds, the paste forms by chance): the script quotes a paste. A code
            // page of two bytes a character forms one now and then, seldom the two so.
            if (group.ascii == 0 && group.characters > 0) {
                if (!group.strayBefore && group.strayAfter && group.charactersBegin == group.begin && isGuillemet(bytes.sliced(group.begin))) {
                    ++guillemetsOpenOnPastes;
                } else if (group.strayBefore && !group.strayAfter && group.charactersEnd == group.end && isGuillemet(bytes.sliced(group.end - 2)) &&
                           guillemetsOpenOnPastes > 0) {
                    --guillemetsOpenOnPastes;
                    countPairOfGuillemets();
                }
            }
            // A short Latin word touching stray bytes, in a script with no Latin word, goes with
            // them as a letter alone does.
            if (kind == GroupKind::own && isShortLatinTouchingStrayBytes(group)) {
                if (!ownWritingSystemsOfFile) ++shortLatinTouching;
                else if (!isOwn(*ownWritingSystemsOfFile, USCRIPT_LATIN)) kind = GroupKind::letterAlone;
            }
            // A letter alone of three bytes or more right after ASCII letters or digits that stray
            // bytes touch, with nothing after it in its group, is the script's own where its
            // words are of its writing system ("耆" glued to code page 852's "Kateřina" in a
            // Chinese script): after ASCII, a code page of two bytes a character forms one only
            // with the trail byte of its next character after it (Big5's "大憡兀" is "j", "娤" and
            // "a"), one of a byte a character only of three letters in a row after ASCII ones. A
            // letter of two bytes is one character of the former (Big5's "訄" is "а").
            if (kind == GroupKind::letterAlone && group.strayBefore && !group.strayAfter && group.charactersBegin > group.begin &&
                group.charactersEnd == group.end && !group.twoByteLetters) {
                if (!ownWritingSystemsOfFile) lettersAfterAscii.push_back(group.writingSystem);
                else if (isOwn(*ownWritingSystemsOfFile, group.writingSystem)) kind = GroupKind::own;
            }
            // Punctuation of the paste's goes with it whole.
            const bool between = (group.strayBefore && group.strayAfter) || (kind == GroupKind::chance && group.letters == 0 && group.punctuationOnly);
            if (group.punctuationOnly && group.characters > 0) {
                for (qsizetype i = group.charactersBegin; i < group.charactersEnd; ++i) {
                    if (!TextDecodingGate::isDashQuoteOrEllipsis(bytes.sliced(i))) continue;
                    ++found.notByChance;
                    ++found.notByChanceOfTwoBytes;
                    ++found.ofTheScript;
                }
            }
            // Guillemets of two bytes, one glued to the ASCII letter after it and a later one to
            // the ASCII letter before it: a code page forms each now and then (GB 18030's "芦" and
            // "禄"), but seldom the two around Latin words, or around a paste that ends in ASCII
            // letters ("«" glued to Windows-1250's "šešir", whose "ir" the "»" is glued to).
            if (kind == GroupKind::own && group.characters == 2 && group.asciiLetters > 0 && group.charactersBegin == group.begin &&
                group.charactersEnd == group.end && isGuillemet(bytes.sliced(group.begin)) && isGuillemet(bytes.sliced(group.end - 2))) {
                // Both around one Latin word ("«spartisce»", which GB 18030 reads beside a paste of
                // its own as "芦spartisce禄").
                countPairOfGuillemets();
            } else if (kind == GroupKind::own && group.characters == 1 && group.asciiLetters > 0) {
                if (group.charactersBegin == group.begin && isGuillemet(bytes.sliced(group.begin))) {
                    ++guillemetsOpen;
                } else if (group.charactersEnd == group.end && guillemetsOpen + guillemetsOpenOnPastes > 0 &&
                           isGuillemet(bytes.sliced(group.charactersBegin))) {
                    --(guillemetsOpen > 0 ? guillemetsOpen : guillemetsOpenOnPastes);
                    countPairOfGuillemets();
                }
            }
            if (kind == GroupKind::word || (kind == GroupKind::own && !between)) {
                // Its ASCII letters and digits touching stray bytes go with them: GB 18030 writes
                // digits inside its characters, Windows-1252 "Caf" before "é".
                if (group.strayBefore && runBegin >= 0 && group.charactersBegin > group.begin) runEnd = group.charactersBegin;
                close();
                if (group.strayAfter && group.charactersEnd < group.end) attachedBegin = group.charactersEnd;
                if (group.letters > 0 && group.writingSystem >= 0 && group.writingSystem < USCRIPT_CODE_LIMIT && !isShortLatinTouchingStrayBytes(group))
                    ownWritingSystems[std::size_t(group.writingSystem)] = true;
                found.evidence += kind == GroupKind::word ? group.letters : group.characters;
                if (kind == GroupKind::word && group.writingSystem == USCRIPT_LATIN && group.twoByteLetters && group.ascii == 0)
                    found.latinOfTwoBytesAlone += group.letters;
                if (kind == GroupKind::word && group.letters >= FoundRuns::kLettersOfAWordNotByChance) {
                    found.notByChance += group.letters;
                    if (!group.twoByteLetters || group.ascii > 0) found.notByChanceOfTwoBytes += group.letters;
                } else if (TextDecodingGate::isLongLatinWordOfUtf8(group) &&
                           ((!group.strayBefore && !group.strayAfter) || (group.charactersBegin > group.begin && group.charactersEnd < group.end))) {
                    // A Latin word of UTF-8 with a letter or two of UTF-8, where no stray byte
                    // touches it or those letters stand between ASCII ones: a code page that read
                    // the file whole would make them ideographs inside the word ("aterir谩s",
                    // "sadr탑avaju훶i", "ulju拧kan" glued to a paste).
                    found.notByChance += group.letters;
                    found.notByChanceOfTwoBytes += group.letters;
                    found.ofTheScript += group.letters;
                }
                return;
            }
            // A letter alone touching stray bytes on one side only goes with them where no
            // language writes it, or where it is of two bytes, as a two-byte code page forms them
            // ("ڪ" of EUC-JP's 舉); punctuation after chance letters stays the script's own (the
            // closing quotation mark of a quoted paste).
            const bool joins = kind == GroupKind::chance || kind == GroupKind::ascii || between ||
                               (kind == GroupKind::letterAlone && group.twoByteLetters);
            if (runBegin >= 0 && (group.strayBefore || kind == GroupKind::chance) && (joins || kind == GroupKind::letterAlone)) {
                qsizetype end = between ? group.end : group.lettersEnd;  // characters after a stray byte go with it
                // And punctuation of a writing system none of the script's words is of, right after
                // them ("᪨" that code page 866's "ски" forms after "ин"), punctuation that follows
                // no word ("§" of Windows-874's "ยง"), or a bracket that closes nothing opened.
                if (!between && group.lettersEnd < group.charactersEnd &&
                    (foreignPunctuation(group.lettersEnd, group.charactersEnd) || followsNoWord(bytes, group.lettersEnd) ||
                     closesNothingOpened(bytes, group.lettersEnd)))
                    end = group.charactersEnd;
                runEnd = end;
                if (!between && end < group.end) close();
            } else if (group.strayAfter && joins) {
                attachedBegin = attachedBefore >= 0 ? attachedBefore : between ? group.begin : group.lettersBegin;  // and those right before one
            } else if (kind == GroupKind::chance && pendingBegin < 0) {
                pendingBegin = attachedBefore >= 0 ? attachedBefore : group.lettersBegin;
            } else if (kind == GroupKind::letterAlone && group.strayAfter && runBegin < 0) {
                lettersBefore.push_back({group.lettersBegin, group.end, group.writingSystem});
            }
        },
        [&](qsizetype begin, qsizetype end) {
            if (runBegin < 0) {
                runBegin = attachedBegin >= 0 ? attachedBegin : begin;
                if (pendingBegin >= 0) runBegin = std::min(runBegin, pendingBegin);
            }
            attachedBegin = -1;
            pendingBegin = -1;
            runEnd = end;
        });
    close();
    // Walked again only where the script's own words may hold it (fitOf is "hardly" otherwise).
    const bool someUtf8 = found.evidence >= qsizetype(found.runs.size());
    // A code page forms one short Latin word by chance; several are the script's own.
    if (shortLatinTouching > 1) ownWritingSystems[USCRIPT_LATIN] = true;
    if (!ownWritingSystemsOfFile && someUtf8 &&
        ((shortLatinTouching > 0 && !isOwn(ownWritingSystems, USCRIPT_LATIN)) || (rarePairs > 0 && isOwn(ownWritingSystems, USCRIPT_HAN)) ||
         std::any_of(punctuationSystems.begin(), punctuationSystems.end(), [&](int system) { return !isOwn(ownWritingSystems, system); }) ||
         std::any_of(lettersAfterAscii.begin(), lettersAfterAscii.end(), [&](int system) { return isOwn(ownWritingSystems, system); })))
        return findRuns(bytes, &ownWritingSystems);
    for (const LetterBefore& letter : lettersBefore) {
        if (isOwn(ownWritingSystems, letter.writingSystem)) continue;
        const auto run = std::lower_bound(found.runs.begin(), found.runs.end(), letter.begin, [](const Run& r, qsizetype at) { return r.begin < at; });
        if (run != found.runs.end() && run->begin <= letter.groupEnd) run->begin = letter.begin;
    }
    return found;
}

// How far bytes that are not wholly UTF-8 are: plainly, but for runs of stray bytes; in part,
// to be weighed against the code pages; or hardly at all.
enum class Utf8Fit { strayRunsAside, inPart, hardly };

// Where a file holds UTF-8 no code page forms by chance, its runs (stray bytes and the ASCII
// letters and digits that go with them) make up at most one byte in this many of a file of UTF-8
// with pastes.
constexpr qsizetype kBytesPerRunByteOfUtf8WithPastes = 4;

// UTF-8 plainly, but for its runs, where its evidence is kCharactersPerStrayRun characters a run
// and more than Latin words that a code page of two bytes a character forms.
Utf8Fit fitOf(const FoundRuns& found) {
    const auto runs = qsizetype(found.runs.size());
    if (found.evidence > found.latinOfTwoBytesAlone && found.evidence >= kCharactersPerStrayRun * runs) return Utf8Fit::strayRunsAside;
    return found.evidence >= runs ? Utf8Fit::inPart : Utf8Fit::hardly;
}

// ---------------------------------------------------------------------------------------------
// The detector and the code pages weighed beside its guess.

struct UchardetCloser {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// The encoding uchardet names for `bytes`, or none where it finds ASCII or UTF-8. UTF-16 goes
// by its byte-order mark; ICU calls the Unified Hangul Code, "UHC", windows-949.
std::optional<Encoding> guessedEncoding(QByteArrayView bytes) {
    thread_local const std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetCloser> detector(uchardet_new());
    uchardet_reset(detector.get());
    if (uchardet_handle_data(detector.get(), bytes.data(), static_cast<size_t>(bytes.size())) != 0) return std::nullopt;
    uchardet_data_end(detector.get());
    const QByteArray charset = uchardet_get_charset(detector.get());
    if (charset.isEmpty() || charset == "ASCII" || charset == "UTF-8") return std::nullopt;
    if (charset.startsWith("UTF-16")) {
        if (charset == "UTF-16LE") return Encoding{Form::utf16LE};
        if (charset == "UTF-16BE") return Encoding{Form::utf16BE};
        return std::nullopt;
    }
    if (charset.startsWith("UTF-32")) return std::nullopt;
    return Encoding{Form::icu, charset == "UHC" ? QByteArray("windows-949") : charset};
}

// `size` bytes around the first byte outside ASCII, so a long English opening does not hide
// what follows.
QByteArrayView windowAroundHighBytes(QByteArrayView bytes, qsizetype size) {
    const auto high = std::find_if(bytes.begin(), bytes.end(), isHigh);
    const qsizetype first = high - bytes.begin();
    const qsizetype start = std::clamp<qsizetype>(first - size / 2, 0, std::max<qsizetype>(bytes.size() - size, 0));
    return bytes.sliced(start, std::min(size, bytes.size() - start));
}

// The 7-bit ISO-2022 form the bytes switch to by their escape sequences: ESC $ or ESC ( designate
// a set; ESC $ ) C announces Korean, ESC $ ) A, G or ESC $ * H, or ESC $ + Chinese, anything else
// Japanese (ISO-2022-JP-2 also reads plain ISO-2022-JP). None where the bytes hold no such
// escape or a byte beyond 7 bits.
std::optional<Encoding> iso2022Encoding(QByteArrayView bytes) {
    if (!bytes.contains('\x1b') || highBytes(bytes) > 0) return std::nullopt;
    if (bytes.contains("\x1b$)C")) return Encoding{Form::icu, "ISO-2022-KR"};
    if (bytes.contains("\x1b$)A") || bytes.contains("\x1b$)G") || bytes.contains("\x1b$*H") || bytes.contains("\x1b$+"))
        return Encoding{Form::icu, "ISO-2022-CN-EXT"};
    if (bytes.contains("\x1b$") || bytes.contains("\x1b(")) return Encoding{Form::icu, "ISO-2022-JP-2"};
    return std::nullopt;
}

// The encodings that extend one uchardet names, for text that reads as text only in the wider
// one: Big5 with characters of the Hong Kong supplement (for private use in Big5), the ISO 8859
// parts whose Windows code pages put punctuation where they have C1 control characters, and
// KOI8-R with the Ukrainian letters of KOI8-U where it has box drawing.
const char* widerEncoding(QByteArrayView named) {
    static constexpr std::pair<const char*, const char*> kWider[] = {
        {"BIG5", "Big5-HKSCS"}, {"ISO-8859-9", "windows-1254"}, {"ISO-8859-13", "windows-1257"}, {"KOI8-R", "KOI8-U"},
        {"ISO-8859-1", "windows-1252"}, {"ISO-8859-2", "windows-1250"}, {"ISO-8859-7", "windows-1253"}, {"ISO-8859-8", "windows-1255"},
        {"ISO-8859-6", "windows-1256"}, {"ISO-8859-11", "windows-874"}, {"TIS-620", "windows-874"}};
    for (const auto& [narrow, wide] : kWider) {
        if (named.compare(narrow, Qt::CaseInsensitive) == 0) return wide;
    }
    return nullptr;
}

// Code pages of one writing system that uchardet takes for one another, by the names ICU and
// uchardet give them: where it names one, the others are weighed beside it.
struct Member {
    const char* icuName;
    const char* detectedName;
};
const std::vector<std::vector<Member>>& families() {
    static const std::vector<std::vector<Member>> kFamilies = {
        {{"windows-1251", "WINDOWS-1251"}, {"KOI8-R", "KOI8-R"}, {"KOI8-U", "KOI8-U"}, {"x-mac-cyrillic", "MAC-CYRILLIC"},
         {"ISO-8859-5", "ISO-8859-5"}, {"IBM866", "IBM866"}, {"IBM855", "IBM855"}},
        {{"windows-1253", "WINDOWS-1253"}, {"ISO-8859-7", "ISO-8859-7"}},
        {{"windows-1255", "WINDOWS-1255"}, {"ISO-8859-8", "ISO-8859-8"}, {"IBM862", "IBM862"}},
        {{"windows-1256", "WINDOWS-1256"}, {"ISO-8859-6", "ISO-8859-6"}},
        {{"windows-874", "TIS-620"}, {"ISO-8859-11", "ISO-8859-11"}},
        {{"GB18030", "GB18030"}, {"Big5-HKSCS", "BIG5"}, {"Shift_JIS", "SHIFT_JIS"}, {"EUC-JP", "EUC-JP"},
         {"windows-949", "EUC-KR"}, {"EUC-TW", "EUC-TW"}},
        // The Latin code pages put different letters on the same bytes: uchardet takes Czech
        // written by Windows for ISO-8859-2, Estonian in ISO-8859-4 for a Central European one.
        {{"windows-1252", "WINDOWS-1252"}, {"ISO-8859-1", "ISO-8859-1"}, {"ISO-8859-15", "ISO-8859-15"},
         {"windows-1250", "WINDOWS-1250"}, {"ISO-8859-2", "ISO-8859-2"}, {"windows-1254", "WINDOWS-1254"},
         {"ISO-8859-9", "ISO-8859-9"}, {"windows-1257", "WINDOWS-1257"}, {"ISO-8859-13", "ISO-8859-13"},
         {"ISO-8859-4", "ISO-8859-4"}, {"ISO-8859-10", "ISO-8859-10"}, {"ISO-8859-3", "ISO-8859-3"},
         {"ISO-8859-16", "ISO-8859-16"}, {"windows-1258", "WINDOWS-1258"}, {"IBM850", "IBM850"}, {"IBM852", "IBM852"},
         {"x-mac-centraleurroman", "MAC-CENTRALEUROPE"}, {"macintosh", "MACINTOSH"}},
    };
    return kFamilies;
}

// A code page of each writing system, weighed where uchardet saw too few bytes to tell; Latin
// has two, whose letters beyond ASCII differ (Romanian ă and ş are Portuguese ã and º in the other).
constexpr const char* kEveryWritingSystem[] = {"windows-1251", "windows-1252", "windows-1250", "windows-1253", "windows-1256", "windows-874",
                                               "IBM850", "GB18030", "Big5-HKSCS", "EUC-TW", "Shift_JIS", "EUC-JP",
                                               "windows-949", "windows-1257", "windows-1258"};

// The code pages weighed where uchardet names `guessed`: it, the one that extends it, and
// Windows-1255 (Hebrew) for every text; the others of its family, and after them a code page
// of every writing system (for pasted runs) or every code page of the families too (for a file,
// whose word or two uchardet may take for another writing system).
enum class Beside { guessAlone, family, everyWritingSystem, everyCodePage };

std::vector<QByteArray> codePagesBeside(const std::optional<Encoding>& guessed, Beside beside) {
    std::vector<QByteArray> names;
    const auto add = [&](const QByteArray& name) {
        if (std::none_of(names.begin(), names.end(), [&](const QByteArray& n) { return n.compare(name, Qt::CaseInsensitive) == 0; }))
            names.push_back(name);
    };
    if (guessed && guessed->form == Form::icu) {
        add(guessed->icuName);
        if (const char* wider = widerEncoding(guessed->icuName)) add(wider);
        for (const auto& family : beside == Beside::guessAlone ? std::vector<std::vector<Member>>() : families()) {
            const bool named = std::any_of(family.begin(), family.end(), [&](const Member& m) {
                return guessed->icuName.compare(m.detectedName, Qt::CaseInsensitive) == 0 ||
                       guessed->icuName.compare(m.icuName, Qt::CaseInsensitive) == 0;
            });
            if (named) {
                for (const Member& member : family) add(member.icuName);
            }
        }
    }
    add("windows-1255");
    if (beside == Beside::everyWritingSystem || beside == Beside::everyCodePage) {
        for (const char* name : kEveryWritingSystem) add(name);
    }
    if (beside == Beside::everyCodePage) {
        for (const auto& family : families()) {
            for (const Member& member : family) add(member.icuName);
        }
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// Weighing readings against one another.

// A reading of the bytes (or of a run of them), and what the check makes of it.
struct Weighed {
    Encoding encoding;
    QString text;
    Assessment assessment;
    // Whether the gate would put the reading out: one that takes ASCII bytes into other
    // characters without holding several in common use is weighed against the others, as what
    // the bytes may be, but never taken.
    bool keepsAscii = true;
};

// What a place where two readings of the same bytes differ says of them, as a tie rule below has
// it: nothing, that the rule's reading is right, or that the rule does not hold.
enum class Difference { neutral, tells, breaks };

// Whether `text` and `other` are as long as each other, and `judge` finds at least one place
// where they differ telling and none breaking the rule.
template <typename Judge>
bool differsOnlyTelling(QStringView text, QStringView other, Judge judge) {
    if (text.size() != other.size()) return false;
    bool tells = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == other[i]) continue;
        const Difference difference = judge(i);
        if (difference == Difference::breaks) return false;
        tells = tells || difference == Difference::tells;
    }
    return tells;
}

// Whether two readings of the same bytes differ only in letters, each of one writing system and
// each read for the same letter wherever it stands ("mañana" and "maņana", Spanish and Latvian;
// "Şi în oraşul" and "Ži īn oražul", Romanian typed in a Turkish code page and Latvian): the
// bytes say nothing of which alphabet has them, and on a line or two the detector, which guesses
// a language from the letters around them, takes one for the other.
bool differInLettersOfOneWritingSystem(QStringView first, QStringView second) {
    if (first.size() != second.size()) return false;
    std::vector<std::pair<QChar, QChar>> differing;
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (first[i] == second[i]) continue;
        if (!first[i].isLetter() || !second[i].isLetter() || first[i].script() != second[i].script()) return false;
        for (const auto& [from, to] : differing) {
            if ((from == first[i]) != (to == second[i])) return false;
        }
        differing.emplace_back(first[i], second[i]);
    }
    return !differing.empty();
}

// Whether `text` holds a no-break space between two small letters where `other` (a reading of
// the same bytes in another code page of a byte a character) has a small letter ("sab tico" for
// "sabático"). Text puts a no-break space between words, by a digit or a mark, and after a word
// of one letter (Czech "v souboru", Polish "w katalogu"); a dash or a quotation mark stands
// between two words written tight ("yes—no"), and so tells nothing.
bool holdsNoBreakSpaceInsideAWordWhereOtherHasALetter(QStringView text, QStringView other) {
    if (text.size() != other.size()) return false;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != QChar(QChar::Nbsp) || !other[i].isLower() || !text[i - 1].isLower() || !text[i + 1].isLower()) continue;
        const bool afterWordOfOneLetter = i < 2 || !text[i - 2].isLetter();
        if (!afterWordOfOneLetter) return true;
    }
    return false;
}

// Whether an encoding is Mac Central European, by ICU's name or uchardet's.
bool isMacCentralEuropean(const Encoding& encoding) {
    return encoding.form == Form::icu && (encoding.icuName.compare("x-mac-centraleurroman", Qt::CaseInsensitive) == 0 ||
                                          encoding.icuName.compare("MAC-CENTRALEUROPE", Qt::CaseInsensitive) == 0);
}

// Whether a combining mark composes, with the letter before it, a letter Vietnamese writes (by
// ICU's exemplar characters of the language): a vowel with its tone, which Windows-1258 writes
// as the vowel and the mark apart.
bool composesAVietnameseLetter(QChar letter, QChar mark) {
    struct SetCloser {
        void operator()(USet* set) const { uset_close(set); }
    };
    static const std::unique_ptr<USet, SetCloser> kVietnamese = [] {
        UErrorCode status = U_ZERO_ERROR;
        ULocaleData* data = ulocdata_open("vi", &status);
        USet* set = U_SUCCESS(status) ? ulocdata_getExemplarSet(data, nullptr, 0, ULOCDATA_ES_STANDARD, &status) : nullptr;
        if (data) ulocdata_close(data);
        return std::unique_ptr<USet, SetCloser>(U_SUCCESS(status) ? set : nullptr);
    }();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (!kVietnamese || U_FAILURE(status)) return false;
    const UChar32 composed = nfc->composePair(u_tolower(letter.unicode()), mark.unicode());
    return composed >= 0 && uset_contains(kVietnamese.get(), composed);
}

// Whether `text` differs from `other` (a reading of the same bytes in another code page of a
// byte a character) only in tone marks written apart, each composing a letter Vietnamese writes
// with the vowel before it ("ó" for "oě"), where `other` has a letter. The Latin code pages that
// put a letter on the bytes of Windows-1258's marks put one that follows a vowel rarely, save
// two: Mac Central European's ž, which Slavic words write after vowels ("až", "může"), and
// Windows-1252's ò on the byte of the dot below (Italian "può" for Vietnamese "pụ"). The dot
// below tells nothing; against ž the mark wins only before a consonant ("salomónico" for
// "salomožnico"), as Slavic words write ž between vowels and at their ends. toneMarkDifference
// judges one place where they differ.
Difference toneMarkDifference(QStringView text, const Encoding& otherEncoding, QStringView other, qsizetype i) {
    const bool toneMark = text[i] != QChar(0x0323) && text[i].category() == QChar::Mark_NonSpacing;
    if (!toneMark || i == 0 || !other[i].isLetter() || !composesAVietnameseLetter(text[i - 1], text[i])) return Difference::breaks;
    // Against Mac Central European, only before a consonant (a letter no tone mark sits on).
    const bool beforeConsonant = i + 1 < text.size() && text[i + 1].isLetter() && !composesAVietnameseLetter(text[i + 1], QChar(0x0301));
    return !isMacCentralEuropean(otherEncoding) || beforeConsonant ? Difference::tells : Difference::breaks;
}

bool holdsToneMarksOnVowelsWhereOtherHasLetters(QStringView text, const Encoding& otherEncoding, QStringView other) {
    return differsOnlyTelling(text, other, [&](qsizetype i) { return toneMarkDifference(text, otherEncoding, other, i); });
}

// Whether `text` has a letter where `other` (a reading of the same bytes in another code page of a
// byte a character) has an accent written apart that composes no letter with the letter before
// it: Windows-1258 reads Scottish Gaelic's "Dì" as "D" and an acute, which no language writes.
bool holdsLettersWhereOtherHasAccentsOnNoLetter(QStringView text, QStringView other) {
    if (text.size() != other.size()) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t mark = other[i].unicode();
        if (text[i] != other[i] && text[i].isLetter() && mark >= 0x300 && mark < 0x370 && other[i - 1].isLetter() &&
            nfc->composePair(other[i - 1].unicode(), mark) < 0)
            return true;
    }
    return false;
}

// Whether `text` has a small letter where `other` (a reading of the same bytes in another code
// page of a byte a character) has a Latin capital between two small letters: Czech "Blažová" in
// ISO-8859-10 reads as "BlaĽová" in Windows-1250. A name may hold a capital so in other alphabets
// ("ХимПром"), and in Latin ones an ASCII capital ("McDonald"), which every code page reads alike.
bool holdsSmallLettersWhereOtherHasCapitalsInsideWords(QStringView text, QStringView other) {
    if (text.size() != other.size()) return false;
    const auto capitalInside = [](QStringView in, qsizetype i) {
        return i > 0 && i + 1 < in.size() && in[i].isUpper() && in[i].script() == QChar::Script_Latin && in[i - 1].isLower() && in[i + 1].isLower();
    };
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != other[i] && text[i].isLower() && capitalInside(other, i)) return true;
    }
    return false;
}

// Whether `text` differs from `other` (a reading of the same bytes in another code page of a
// byte a character) only in dashes that open a line of dialogue (at a line's start, before a
// space and a capital: "— Ладно") where `other` has a letter alone, and in capitals where `other`
// has other capitals: Windows-1251's "— Ладно" is Mac Cyrillic's "Ч Ћадно".
bool holdsDialogueDashesWhereOtherHasLetters(QStringView text, QStringView other) {
    return differsOnlyTelling(text, other, [&](qsizetype i) {
        if (text[i].isUpper() && other[i].isUpper()) return Difference::neutral;
        const bool opensLine = i == 0 || text[i - 1] == u'\n';
        const bool dialogue = text[i].category() == QChar::Punctuation_Dash && opensLine && i + 2 < text.size() && text[i + 1] == u' ' &&
                              text[i + 2].isUpper() && other[i].isLetter();
        return dialogue ? Difference::tells : Difference::breaks;
    });
}

// Whether `text` differs from `other` (a reading of the same bytes in another code page of a
// byte a character) in small letters where `other` has other small ones ("ť" for Mac Roman's
// "ù"), and besides only in letters where `other` has an en or em dash glued to a letter on one
// side and with white space or the text's end on the other ("vuzorea– prietan" for Mac Roman's
// "vuzoreañ prietan"), or tight between two letters beside such a one: text sets a dash between
// spaces, or tight between two words, not so. English written in a hurry does ("She paused—
// then went on."), and its bytes beyond ASCII are those dashes alone, so where the readings
// differ in no letter the dash tells nothing.
bool holdsLettersWhereOtherHasDashesGluedOnOneSide(QStringView text, QStringView other) {
    bool lettersDiffer = false;
    return differsOnlyTelling(text, other, [&](qsizetype i) {
        if (text[i].isLower() && other[i].isLower()) {
            lettersDiffer = true;
            return Difference::neutral;
        }
        if (!text[i].isLetter() || (other[i] != u'\u2013' && other[i] != u'\u2014')) return Difference::breaks;
        const bool letterBefore = i > 0 && other[i - 1].isLetter();
        const bool letterAfter = i + 1 < other.size() && other[i + 1].isLetter();
        const bool spaceBefore = i == 0 || other[i - 1].isSpace();
        const bool spaceAfter = i + 1 == other.size() || other[i + 1].isSpace();
        if (letterBefore && letterAfter) return Difference::neutral;
        return (letterBefore && spaceAfter) || (spaceBefore && letterAfter) ? Difference::tells : Difference::breaks;
    }) && lettersDiffer;
}

// Whether `text` differs from `other` (a reading of the same bytes in another code page of a
// byte a character) in a Hebrew geresh right after a Hebrew letter, or a gershayim between two,
// where `other` has a letter ("ג׳יבוטי" for KOI8-R's "БвИАЕХИ"), and besides only in letters
// where `other` has letters: Hebrew marks so the sounds it borrows, numbers and abbreviations
// ("צ׳", "ב׳", "ע״י"); a gershayim stands before an abbreviation's last letter, never after it.
bool holdsGereshAfterHebrewLettersWhereOtherHasLetters(QStringView text, QStringView other) {
    const auto hebrewLetterAt = [&](qsizetype at) { return at >= 0 && at < text.size() && text[at].isLetter() && text[at].script() == QChar::Script_Hebrew; };
    return differsOnlyTelling(text, other, [&](qsizetype i) {
        if (!other[i].isLetter()) return Difference::breaks;
        if (text[i].isLetter()) return Difference::neutral;
        const bool geresh = text[i] == QChar(0x05F3) && hebrewLetterAt(i - 1);
        const bool gershayim = text[i] == QChar(0x05F4) && hebrewLetterAt(i - 1) && hebrewLetterAt(i + 1);
        return geresh || gershayim ? Difference::tells : Difference::breaks;
    });
}

// Whether `text` differs from `other` (a reading of the same bytes in another code page of a
// byte a character) only in micro signs after a number and before a unit's letter ("5 µm",
// "10µs") where `other` has letters (code page 852's "5 Ám").
bool holdsMicroSignsBeforeUnitsWhereOtherHasLetters(QStringView text, QStringView other) {
    return differsOnlyTelling(text, other, [&](qsizetype i) {
        const qsizetype before = i > 0 && text[i - 1] == u' ' ? i - 2 : i - 1;
        const bool unit = text[i] == QChar(0x00B5) && other[i].isLetter() && before >= 0 && text[before].isDigit() && i + 1 < text.size() &&
                          text[i + 1].isLetter() && text[i + 1].unicode() < 0x80;
        return unit ? Difference::tells : Difference::breaks;
    });
}

// What the letters of a text tell of its language: its Latin letters beyond ASCII, and the ASCII
// letters outside the alphabet of each language whose alphabet holds nearly all of those (nine
// in ten: a text names a foreign place now and then), at fewest. None where the text holds letters
// beyond ASCII of another writing system, or no language's alphabet holds nearly all of its own.
// A language's alphabet lacks an ASCII letter its words borrow in names alone (Lithuanian q).
struct LanguageOfLetters {
    qsizetype beyondAscii = 0;
    qsizetype asciiLacked = 0;
};

// The languages whose alphabet holds a letter of `letterClass`: none for a letter only languages
// the table does not weigh write.
const LanguageAlphabets::Languages& alphabetHolders(LanguageAlphabets::Class letterClass) {
    static const LanguageAlphabets::Languages kNone;
    return letterClass == LanguageAlphabets::kNotWeighed ? kNone : LanguageAlphabets::holdersOf(letterClass).alphabet;
}

std::optional<LanguageOfLetters> languageOfLetters(QStringView text) {
    std::array<qsizetype, 26> counts{};
    std::vector<std::pair<const LanguageAlphabets::Languages*, qsizetype>> letters;  // by the languages that hold them
    LanguageAlphabets::Languages candidates;
    qsizetype beyondAscii = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            const char16_t small = c.toLower().unicode();
            if (small >= u'a' && small <= u'z') ++counts[std::size_t(small - u'a')];
            continue;
        }
        if (!c.isLetter() && !c.isMark()) continue;
        if (c.isSurrogate() || c.script() != QChar::Script_Latin) return std::nullopt;
        if (c.isMark()) continue;
        qsizetype marks = i + 1;
        while (marks < text.size() && text[marks].isMark()) ++marks;
        const LanguageAlphabets::Letter letter = LanguageAlphabets::letterOf(c.unicode(), text.sliced(i + 1, marks - i - 1));
        i = marks - 1;
        ++beyondAscii;
        if (letter.apart) continue;
        const LanguageAlphabets::Languages* holders = &alphabetHolders(letter.letterClass);
        const auto same = std::find_if(letters.begin(), letters.end(), [&](const auto& entry) { return entry.first == holders; });
        if (same != letters.end()) ++same->second;
        else letters.push_back({holders, 1});
        candidates |= *holders;
    }
    std::optional<qsizetype> fewest;
    for (std::size_t language = candidates._Find_first(); language < LanguageAlphabets::languageCount(); language = candidates._Find_next(language)) {
        qsizetype held = 0;
        for (const auto& [holders, count] : letters) held += (*holders)[language] ? count : 0;
        if (10 * held < 9 * beyondAscii) continue;
        const std::uint32_t lacking = LanguageAlphabets::asciiLettersLacking(language);
        qsizetype lacked = 0;
        for (std::size_t letter = 0; letter < counts.size(); ++letter) lacked += (lacking >> letter) & 1 ? counts[letter] : 0;
        fewest = std::min(fewest.value_or(lacked), lacked);
    }
    if (!fewest) return std::nullopt;
    return LanguageOfLetters{beyondAscii, *fewest};
}

// Letters beyond ASCII, and ASCII letters outside the alphabet of a text's language, this many at
// least, tell that the language is another: a foreign name now and then brings a few.
constexpr qsizetype kLettersOfAnotherLanguage = 16;

// Whether the letters of a text tell that its language is not the one its letters beyond ASCII
// make it: many of those, and many ASCII letters that language lacks.
bool lacksAsciiLettersOfItsLanguage(const std::optional<LanguageOfLetters>& letters) {
    return letters && letters->beyondAscii >= kLettersOfAnotherLanguage && letters->asciiLacked >= kLettersOfAnotherLanguage;
}

// Whether `text` and `other` (readings of the same bytes in two code pages of a byte a
// character) make a language of their letters beyond ASCII that the ASCII letters the text
// writes fit in `text` and not in `other`: an Albanian text in ISO 8859-4, whose ë ISO 8859-13
// reads as Lithuanian ė, writes q and x on nearly every line, which Lithuanian writes in foreign
// names alone. `other`'s language lacks many of them; `text`'s a fourth as many at most.
bool holdsAsciiLettersOfItsLanguageWhereOtherLacksThem(QStringView text, QStringView other) {
    const std::optional<LanguageOfLetters> theirs = languageOfLetters(other);
    if (!lacksAsciiLettersOfItsLanguage(theirs)) return false;
    const std::optional<LanguageOfLetters> mine = languageOfLetters(text);
    return mine && mine->asciiLacked * 4 <= theirs->asciiLacked;
}

// Whether `text` and `other` (readings of the same bytes in two code pages of a byte a
// character) differ only in letters, where the alphabet of one language holds every letter
// beyond ASCII of `text`, many of them, and no one language's alphabet holds all of `other`'s:
// a long text names a foreign place now and then, so a letter of the wrong code page costs it
// nothing, but a text whose every letter is one language's is that language's ("Ç'kemi" after
// an Albanian paragraph in Windows-1252, which ISO-8859-4 reads as "Į'kemi", a Lithuanian letter
// among Albanian ones; Belarusian "збанкі" in Mac Cyrillic, whose і Windows-1251 reads as
// Ukrainian ґ beside Belarusian ы). The text's letters are Latin or Cyrillic, one of the two.
bool holdsOnlyLettersOfOneLanguageWhereOtherMixesThem(QStringView text, QStringView other) {
    if (text.size() != other.size() || text == other) return false;
    LanguageAlphabets::Languages ours;    // whose alphabet holds every letter of `text` beyond ASCII
    LanguageAlphabets::Languages theirs;  // and of `other`
    ours.set();
    theirs.set();
    qsizetype letters = 0;
    const QChar::Script script = [&] {
        for (const QChar c : text) {
            if (c.unicode() >= 0x80 && c.isLetter()) return c.script();
        }
        return QChar::Script_Unknown;
    }();
    if (script != QChar::Script_Latin && script != QChar::Script_Cyrillic) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80 || !(c.isLetter() || c.isMark())) continue;
        if (c.isMark() || c.isSurrogate() || c.script() != script) return false;
        const LanguageAlphabets::Languages& holders = alphabetHolders(LanguageAlphabets::classOf(c.unicode()));
        ours &= holders;
        if (ours.none()) return false;
        ++letters;
        if (c == other[i]) {
            theirs &= holders;
            continue;
        }
        if (!other[i].isLetter() || other[i].isSurrogate()) return false;
        // A capital inside a word is no letter of a language's text.
        if (c.isUpper() && i > 0 && text[i - 1].isLower()) return false;
        theirs &= alphabetHolders(LanguageAlphabets::classOf(other[i].unicode()));
    }
    return letters >= kLettersOfAnotherLanguage && theirs.none();
}

// Of the languages whose alphabet holds every Latin letter beyond ASCII of a text, the one with
// the fewest letters beyond ASCII in its alphabet (of those, the most spoken): how many it has and
// how many people speak it. None where no one language's alphabet holds them all, or where the
// text holds letters of another writing system.
struct SmallestAlphabet {
    std::size_t letters = 0;  // beyond ASCII
    double speakers = 0;
};

std::optional<SmallestAlphabet> smallestAlphabetHolding(QStringView text) {
    LanguageAlphabets::Languages holders;
    holders.set();
    for (const QChar c : text) {
        if (c.unicode() < 0x80 || !(c.isLetter() || c.isMark())) continue;
        if (c.isMark() || c.isSurrogate() || c.script() != QChar::Script_Latin) return std::nullopt;
        holders &= alphabetHolders(LanguageAlphabets::classOf(c.unicode()));
        if (holders.none()) return std::nullopt;
    }
    std::optional<SmallestAlphabet> smallest;
    for (std::size_t language = holders._Find_first(); language < LanguageAlphabets::languageCount(); language = holders._Find_next(language)) {
        const SmallestAlphabet alphabet{LanguageAlphabets::lettersBeyondAscii(language), LanguageAlphabets::speakersOf(language)};
        if (!smallest || alphabet.letters < smallest->letters || (alphabet.letters == smallest->letters && alphabet.speakers > smallest->speakers))
            smallest = alphabet;
    }
    return smallest;
}

// How much likelier the letters of one reading must be than those of another, where a text
// writes the letters of its alphabet beyond ASCII about as often as one another. Languages do
// not: Lithuanian writes ė far more than ę, and "Tarptautinė fonetinė abėcėlė", five ė and no
// other letter beyond ASCII, is 1,845 times likelier Albanian by the alphabets alone; no line
// of the system's Lithuanian translations holds six.
constexpr double kLikelierByFar = 4096;

// How many times as many people must speak one language as another for the count to make its
// letters the likelier: CLDR's counts are rough, and Albanian, which not three times as many
// speak as Lithuanian, tells a Lithuanian line of five ė from an Albanian one no better.
constexpr double kFarMoreSpeakers = 16;

// Whether `text` and `other` (readings of the same bytes in two code pages of a byte a
// character) differ in letters only, where a language of a small alphabet holds every letter
// beyond ASCII of `text` and only languages of far larger ones hold `other`'s, so that the
// letters in which they differ are far likelier `text`'s, and that language is spoken at least
// as widely as the one `other`'s would be: "Në fund të javës, vëllai im shkoi në qytet për të
// blerë bukë." in Windows-1250, Albanian's code page, nine ë and no other letter beyond ASCII,
// is likelier Albanian (ç, ë) than Lithuanian (nine letters), as ISO 8859-13 reads it with ė.
// An alphabet of one letter beyond ASCII (Sundanese é) would make every text that writes it
// certain (Latvian "ābolskābe" as "ébolskébe"), and the letters alone would read Turkish
// "ayırıcısı" as a Kenyan language's "ayũrũcũsũ" (ĩ, ũ), which far fewer speak. Where one
// language is spoken far more widely, its text is the likelier by as much: Turkish "Bağlantı
// kurulduğunda şifreyi değiştirin." pasted from Windows-1254 is no Icelandic "Baðlantý
// kurulduðunda þifreyi deðiþtirin.", Portuguese "relatórios anónimos serão" in Mac Roman no
// "relatùrios anùnimos serïo" of code page 850.
bool holdsLettersOfAFarSmallerAlphabet(QStringView text, QStringView other) {
    if (text.size() != other.size() || text == other) return false;
    qsizetype letters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == other[i]) continue;
        if (!text[i].isLetter() || !other[i].isLetter()) return false;
        ++letters;
    }
    const std::optional<SmallestAlphabet> mine = smallestAlphabetHolding(text);
    const std::optional<SmallestAlphabet> theirs = smallestAlphabetHolding(other);
    if (!mine || !theirs || mine->letters < 2 || mine->letters >= theirs->letters || mine->speakers < theirs->speakers) return false;
    const double bySpeakers = theirs->speakers > 0 && mine->speakers >= kFarMoreSpeakers * theirs->speakers ? std::log(mine->speakers / theirs->speakers) : 0.0;
    return double(letters) * std::log(double(theirs->letters) / double(mine->letters)) + bySpeakers >= std::log(kLikelierByFar);
}

// Whether `text` and `other` (readings of the same bytes in two code pages of a byte a
// character) differ only in letters of one writing system, and hold a quotation opened and
// closed with marks beyond ASCII as a language whose alphabet holds every letter of `text`
// beyond ASCII quotes, where no language whose alphabet holds `other`'s quotes with those marks:
// Catalan's "«pritanèon, … despondràs»" in Windows-1252 is no Lithuanian "«pritančon, …
// despondrąs»", which ISO 8859-13 reads, as Lithuanian quotes with "„" and "“". The marks of
// the root locale ("“", "”") are any language's, and a mark that pairs with no other as some
// language quotes, as "»" between the items of a menu, tells nothing.
bool holdsQuotationMarksOfItsLanguageWhereOtherDoesNot(QStringView text, QStringView other) {
    if (text.size() != other.size() || text == other) return false;
    LanguageAlphabets::Languages ours;     // whose alphabet holds every letter of `text` beyond ASCII
    LanguageAlphabets::Languages theirs;   // and of `other`
    LanguageAlphabets::Languages quoting;  // that quote with every mark
    ours.set();
    theirs.set();
    quoting.set();
    struct Seen {
        char16_t mark;
        bool paired;  // with one before or after it, as some language quotes
    };
    std::vector<Seen> seen;  // the marks so far, each once
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) continue;
        if (u_hasBinaryProperty(UChar32(c.unicode()), UCHAR_QUOTATION_MARK)) {
            if (other[i] != c) return false;
            // A mark of the root locale, any language's, needs no other, and closes the
            // quotation another opens ("„…”").
            const LanguageAlphabets::Languages& marking = LanguageAlphabets::quotingWith(c.unicode());
            quoting &= marking;
            if (quoting.none()) return false;
            bool paired = marking.all();
            for (Seen& open : seen) {
                if ((open.paired && paired) || LanguageAlphabets::quotingBetween(open.mark, c.unicode()).none()) continue;
                open.paired = paired = true;
            }
            const auto same = std::find_if(seen.begin(), seen.end(), [&](const Seen& mark) { return mark.mark == c.unicode(); });
            if (same == seen.end()) seen.push_back({c.unicode(), paired});
            else same->paired = same->paired || paired;
            continue;
        }
        if (c != other[i] && !(c.isLetter() && other[i].isLetter() && c.script() == other[i].script())) return false;
        if (!c.isLetter()) continue;
        ours &= alphabetHolders(LanguageAlphabets::classOf(c.unicode()));
        theirs &= alphabetHolders(LanguageAlphabets::classOf(other[i].unicode()));
    }
    // Every mark pairs with another: a mark left over may be a letter misread, or stray.
    if (seen.empty() || std::any_of(seen.begin(), seen.end(), [](const Seen& mark) { return !mark.paired; })) return false;
    return (ours & quoting).any() && theirs.any() && (theirs & quoting).none();
}

// Whether an encoding is one of the Windows code pages, which put the apostrophe on a byte the
// Mac and DOS code pages give a letter (0x92: Mac Roman's í).
bool ofWindows(const Encoding& encoding) {
    return encoding.form == Form::icu && encoding.icuName.size() > 8 && qstrnicmp(encoding.icuName.constData(), "windows-", 8) == 0;
}

// Letters at most on one side of an apostrophe inside a word, as English writes it before the
// end of a contraction ("they’ve", "don’t") and French and Italian after an article or a
// pronoun that elides ("l’été", "qu’il", "un’altra").
constexpr qsizetype kLettersOfAContraction = 2;

// Whether the apostrophe at `at`, between two letters, stands where English, French or Italian
// write one: at most kLettersOfAContraction letters after it to the word's end, or before it
// from the word's start. Mac Roman's í reads as one far inside words ("Imposs’vel", "sub’ndice").
bool endsAContractionOrAnElision(QStringView text, qsizetype at) {
    const auto letters = [&](qsizetype from, qsizetype step) {
        qsizetype count = 0;
        for (qsizetype k = from; k >= 0 && k < text.size() && text[k].isLetter() && count <= kLettersOfAContraction; k += step) ++count;
        return count;
    };
    return letters(at + 1, 1) <= kLettersOfAContraction || letters(at - 1, -1) <= kLettersOfAContraction;
}

// Whether `text` differs from `other` (a reading of the same bytes in another code page of a
// byte a character) only in apostrophes and quotation marks where `other` has letters: an
// apostrophe between two letters that ends a contraction or an elision ("don’t" for "donít",
// "l’été"), or a quotation mark that opens what follows it or closes what precedes it
// ("“control”" for "ìcontrolî", "contributors’" for "contributorsí", "‘%s’" for "ë%sí"; the low
// "„" opens and "“" closes too, as Central European and Nordic text quotes), as many double ones
// opening as closing, and no single one opening unclosed; or guillemets, as many opening as
// closing, that stand against no letter on the side they face ("«ebiksyon umapela»" for ISO
// 8859-3's "Ğebiksyon umapelağ", "»Wort«"); or an ellipsis that ends a word of two letters or
// more ("Aan het importeren…" for code page 852's "importerenů"; after one letter it may be a
// letter of a name, "Hà Giang" in code page 850). These are the commonest characters beyond
// ASCII of English text, and of quotations in others; read in a Windows code page, such bytes
// are taken for them, though a Mac text whose only letters beyond ASCII are í near a word's
// edges or at its end then reads with apostrophes ("s’mbolo", "standardn’"). Tone
// marks written apart that tell `text` from `other` (above) may differ too: Windows-1258 writes
// "“energúmeno”" with its marks, code page 850 reads "ôenerguýmenoö".
bool readsPunctuationOfQuotingWhereOtherHasLetters(QStringView text, const Encoding& otherEncoding, QStringView other) {
    if (text.size() != other.size()) return false;
    bool differs = false;
    int singleOpening = 0;
    int singleClosing = 0;
    int doubleOpening = 0;
    int doubleClosing = 0;
    int guillemetsOpening = 0;
    int guillemetsClosing = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == other[i]) continue;
        if (text[i].category() == QChar::Mark_NonSpacing) {
            if (toneMarkDifference(text, otherEncoding, other, i) == Difference::breaks) return false;
            continue;
        }
        const bool letterBefore = i > 0 && text[i - 1].isLetter();
        const bool letterAfter = i + 1 < text.size() && text[i + 1].isLetter();
        const bool visibleBefore = i > 0 && !text[i - 1].isSpace();
        const bool visibleAfter = i + 1 < text.size() && !text[i + 1].isSpace();
        const char16_t c = text[i].unicode();
        const bool apostrophe = c == 0x2019 && letterBefore && letterAfter && endsAContractionOrAnElision(text, i);
        const bool opening = (c == 0x2018 || c == 0x201C || c == 0x201E) && !letterBefore && visibleAfter;
        const bool closing = (c == 0x2019 || c == 0x201D || c == 0x201C) && visibleBefore && !letterAfter;
        const bool ellipsis = c == 0x2026 && letterBefore && i > 1 && text[i - 2].isLetter() && !letterAfter;
        // « opens where no letter stands before it, else closes; » closes where none stands after.
        const bool guillemetOpening = (c == 0x00AB && !letterBefore) || (c == 0x00BB && letterAfter && !letterBefore);
        const bool guillemetClosing = (c == 0x00AB && letterBefore && !letterAfter) || (c == 0x00BB && !letterAfter);
        guillemetsOpening += guillemetOpening;
        guillemetsClosing += guillemetClosing;
        if (!other[i].isLetter() || !(apostrophe || opening || closing || ellipsis || guillemetOpening || guillemetClosing)) return false;
        singleOpening += opening && c == 0x2018;
        doubleOpening += opening && c != 0x2018;
        singleClosing += closing && c == 0x2019;
        doubleClosing += closing && c != 0x2019;
        differs = true;
    }
    return differs && singleOpening <= singleClosing && doubleOpening == doubleClosing && guillemetsOpening == guillemetsClosing;
}

// Whether `text` differs from `other` (a reading of the same bytes in another code page of a
// byte a character) only in letters where `other` has quotation marks, and `other`'s quotation
// marks pair nowhere: a low one after a letter, which only opens ("indiqu‚" of Windows-1252 for
// code page 850's French "indiqué"), "‘" closing after a word where none opened ("ekologjis‘."
// for Mac Roman's Albanian "ekologjisë"), "‚" that nothing closes, or two quotations or more
// opened and none closed ("Saki „„ris" for code page 775's Estonian "ääris"). One quotation
// opened and not closed may run on past the text ("Ja, “warum"); a lone "”", or "“" after a
// word, tells nothing: Swedish opens with "”" too, and text written in a hurry closes with either
// what ASCII's quotation mark opened, or nothing ("old-files-age” hari").
bool holdsLettersWhereOtherHasQuotationMarksUnpaired(QStringView text, QStringView other) {
    if (text.size() != other.size()) return false;
    const auto isQuotationMark = [](char16_t c) { return c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201C || c == 0x201D || c == 0x201E; };
    bool differs = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == other[i]) continue;
        if (!text[i].isLetter() || !isQuotationMark(other[i].unicode())) return false;
        // An apostrophe between two letters is English's or French's ("don’t"), whatever else.
        if (other[i] == u'\u2019' && i > 0 && i + 1 < other.size() && other[i - 1].isLetter() && other[i + 1].isLetter()) return false;
        differs = true;
    }
    if (!differs) return false;
    // Double marks: the low one opens and "“" or "”" closes it (German, Polish); "“" opens and "”"
    // closes (English), or "“" after a word (written in a hurry), which may close nothing too
    // ("Set-Cookie“: %s"). Single: "‘" opens and "’" closes, or "‚" or "‘" opens and "‘"
    // closes after a word; "‘" opening alone may be an apostrophe ("‘Tis"). A text where some
    // pair may quote across its lines ("“…" opening each paragraph of a long quotation): only one
    // where none pairs tells.
    int lowDoubleOpen = 0;
    int doubleOpen = 0;
    int singleOpen = 0;
    int lowSingleOpen = 0;
    bool unpaired = false;
    const auto close = [](int& open) {
        if (open == 0) return false;
        --open;
        return true;
    };
    for (qsizetype i = 0; i < other.size(); ++i) {
        const char16_t c = other[i].unicode();
        const bool afterWord = i > 0 && !other[i - 1].isSpace();
        bool paired = false;
        if ((c == 0x201E || c == 0x201A) && i > 0 && other[i - 1].isLetter()) return true;
        if (c == 0x201E) {
            ++lowDoubleOpen;
        } else if (c == 0x201C) {
            if (lowDoubleOpen > 0) paired = close(lowDoubleOpen);
            else if (afterWord) paired = close(doubleOpen);
            else ++doubleOpen;
        } else if (c == 0x201D) {
            paired = close(doubleOpen) || close(lowDoubleOpen);
        } else if (c == 0x201A) {
            ++lowSingleOpen;
        } else if (c == 0x2018 && !afterWord) {
            ++singleOpen;
        } else if (c == 0x2018) {
            paired = close(lowSingleOpen) || close(singleOpen);
            unpaired = unpaired || !paired;
        } else if (c == 0x2019) {
            paired = close(singleOpen);
        }
        if (paired) return false;
    }
    return unpaired || lowSingleOpen > 0 || lowDoubleOpen + doubleOpen > 1;
}

// Whether `text` differs from `other` (a reading of the same bytes in another code page of a
// byte a character) only in capitals that begin words, at the start of the text or after a
// space, where `other` has a dash, a middle dot or a quotation mark that nothing closes glued to
// the word's small letters ("–ард", "·аво", "‘упресорний" for "Цард", "Јаво", "Супресорний":
// Mac Cyrillic's capitals are Windows-1251's punctuation), and besides in capitals where `other`
// has other capitals ("Ћвалване" for "Овалване"), small letters where it has other small ones
// ("найвикривленґший" for "найвикривленіший", which tell nothing), or in quotation marks that
// open and close a quotation where `other` has capitals ("ЧвоспрещуТ" for "„воспрещу“"). One
// such mark glued to a word, or a capital after a small letter in `other`, must tell them apart.
// After other punctuation, such a mark may be a slip of the keyboard ("%s,·eta").
bool holdsCapitalsWhereOtherHasPunctuationGluedToWords(QStringView text, QStringView other) {
    if (text.size() != other.size()) return false;
    const auto isQuotation = [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Punctuation_InitialQuote || category == QChar::Punctuation_FinalQuote || category == QChar::Punctuation_Open ||
               category == QChar::Punctuation_Close;
    };
    bool tells = false;
    int opening = 0;
    int closing = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == other[i]) continue;
        if ((text[i].isUpper() && other[i].isUpper()) || (text[i].isLower() && other[i].isLower())) continue;
        if (other[i].isUpper() && isQuotation(text[i])) {
            const bool letterBefore = i > 0 && text[i - 1].isLetter();
            const bool letterAfter = i + 1 < text.size() && text[i + 1].isLetter();
            if (letterBefore == letterAfter) return false;
            opening += letterAfter;
            closing += letterBefore;
            tells = tells || (letterBefore && other[i - 1].isLower());
            continue;
        }
        const QChar mark = other[i];
        const bool wordBegins = (i == 0 || other[i - 1].isSpace()) && i + 1 < other.size() && other[i + 1].isLower();
        const QChar::Category category = mark.category();
        const bool quotation = category == QChar::Punctuation_InitialQuote || category == QChar::Punctuation_FinalQuote ||
                               category == QChar::Punctuation_Open;
        const bool closedLater = quotation && std::any_of(other.begin() + i + 1, other.end(), [](QChar c) {
            const QChar::Category after = c.category();
            return after == QChar::Punctuation_InitialQuote || after == QChar::Punctuation_FinalQuote || after == QChar::Punctuation_Close;
        });
        const bool glued = category == QChar::Punctuation_Dash || mark == QChar(0x00B7) || (quotation && !closedLater);
        if (!text[i].isUpper() || !wordBegins || !glued) return false;
        tells = true;
    }
    return tells && opening == closing;
}

// Whether the detector's guess settles every tie, or none between readings that differ in
// letters of one writing system (above).
enum class Ties { toFavoured, notInLetters };

// How the detector's guess settles ties: every one where it saw as many bytes beyond ASCII as it
// needs to guess on them alone, or a line's worth of text around them (its statistics weigh the
// ASCII letters too), else none in letters alone (a Spanish sentence whose only letter beyond
// ASCII is ñ reads as Latvian in ISO-8859-10, and uchardet names that).
constexpr qsizetype kBytesToGuessOnLetters = 48;

Ties tiesOf(QByteArrayView bytes) {
    return highBytes(bytes) >= kHighBytesOfARunToGuessOn || bytes.size() >= kBytesToGuessOnLetters ? Ties::toFavoured : Ties::notInLetters;
}

// Which ties the detector's guess settles: with any other reading, or only with readings of its
// kind, a single-byte code page with another (its statistics of letters in words weigh them
// against one another) or a multi-byte one with another; between a Latin and a Chinese code page
// it knows no more than the check (a dash in GBK, two letters in Windows-1252), save where the
// guess reads every byte beyond ASCII as a letter, in a code page of a byte a character, at
// fewer bits: then the guess and the cost agree, as on ISO 8859-2's Polish "wartość", which
// Korean reads as "warto뜻" at a few bits more.
enum class Settles { any, kind };

// Whether every character beyond ASCII of a text is a letter.
bool lettersBeyondAsciiOnly(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 || c.isLetter(); });
}

// Bytes beyond ASCII fewer than this are a character or two, in any code page.
constexpr qsizetype kHighBytesOfACharacterOrTwo = 4;

// What tells apart two readings in code pages of a byte a character that the cost does not, in
// order: whether `first` holds, where `second` differs, what text writes there and `second`
// does not (the functions above). Where both hold, the rule takes the first of the two it is
// asked about.
using TieRule = bool (*)(const Weighed& first, const Weighed& second);
bool readsWindowsQuotingWhereOtherHasLetters(const Weighed& first, const Weighed& second) {
    return ofWindows(first.encoding) && readsPunctuationOfQuotingWhereOtherHasLetters(first.text, second.encoding, second.text);
}
constexpr TieRule kTieRules[] = {
    [](const Weighed& first, const Weighed& second) { return holdsNoBreakSpaceInsideAWordWhereOtherHasALetter(second.text, first.text); },
    readsWindowsQuotingWhereOtherHasLetters,
    [](const Weighed& first, const Weighed& second) { return holdsLettersWhereOtherHasQuotationMarksUnpaired(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsCapitalsWhereOtherHasPunctuationGluedToWords(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsToneMarksOnVowelsWhereOtherHasLetters(first.text, second.encoding, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsLettersWhereOtherHasAccentsOnNoLetter(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsSmallLettersWhereOtherHasCapitalsInsideWords(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsDialogueDashesWhereOtherHasLetters(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsLettersWhereOtherHasDashesGluedOnOneSide(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsMicroSignsBeforeUnitsWhereOtherHasLetters(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsGereshAfterHebrewLettersWhereOtherHasLetters(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsAsciiLettersOfItsLanguageWhereOtherLacksThem(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsOnlyLettersOfOneLanguageWhereOtherMixesThem(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsLettersOfAFarSmallerAlphabet(first.text, second.text); },
    [](const Weighed& first, const Weighed& second) { return holdsQuotationMarksOfItsLanguageWhereOtherDoesNot(first.text, second.text); },
};

// The reading the first rule of kTieRules that takes one of the two takes, `skipped` left out.
Preference byTieRules(const Weighed& first, const Weighed& second, TieRule skipped = nullptr) {
    for (const TieRule rule : kTieRules) {
        if (rule == skipped) continue;
        if (rule(first, second)) return Preference::first;
        if (rule(second, first)) return Preference::second;
    }
    return Preference::neither;
}

// Whether a rule of kTieRules takes `mine` over `theirs`, two readings of a few bytes in code
// pages of a byte a character, before any takes `theirs`. Windows' quotation marks and apostrophe
// where the other has letters tell a file, whose other words show how it quotes, not a few bytes:
// Irish "ríchíosanna" pasted from Mac Central European is Windows-1250's "r’ch’osanna".
bool toldApart(const Weighed& mine, const Weighed& theirs) {
    return TextEncodings::isSingleByte(mine.encoding) && TextEncodings::isSingleByte(theirs.encoding) &&
           byTieRules(mine, theirs, readsWindowsQuotingWhereOtherHasLetters) == Preference::first;
}

// Of two readings with ideographs that cost alike, the one with ideographs in words of ICU's
// dictionary where the other has none, and no more signs of a wrong reading: Japanese in GBK,
// "不明なメディア", which EUC-JP reads as "音苧なメディア" at a few bits more.
constexpr qsizetype kIdeographsOfAWord = 2;
Preference byDictionaryWords(const Assessment& first, const Assessment& second) {
    if (first.han < kIdeographsOfAWord || second.han < kIdeographsOfAWord) return Preference::neither;
    if (first.hanInWords >= kIdeographsOfAWord && second.hanInWords == 0 && first.signs <= second.signs) return Preference::first;
    if (second.hanInWords >= kIdeographsOfAWord && first.hanInWords == 0 && second.signs <= first.signs) return Preference::second;
    return Preference::neither;
}

// Capitals inside words that tell a reading in the wrong case from one with a name in it.
constexpr qsizetype kCapitalsOfAWrongCase = 2;

// Of plausible readings, the one every other reading loses to; where none does, `favoured` (the
// detector's guess) unless another is preferred to it or, as `ties` and `settles` have it, ties
// with it; none where none is plausible, or where two that differ stay plausible and nothing
// tells them apart.
std::optional<std::size_t> preferred(const std::vector<Weighed>& readings, std::optional<std::size_t> favoured = std::nullopt,
                                     Ties ties = Ties::toFavoured, Settles settles = Settles::any) {
    const auto beats = [&](std::size_t i, Preference needed) {
        return std::all_of(readings.begin(), readings.end(), [&](const Weighed& other) {
            if (!other.assessment.plausible() || other.text == readings[i].text) return true;
            Preference preference = TextPlausibility::prefer(readings[i].assessment, other.assessment);
            // Two code pages of a byte a character that the cost does not tell apart: the one
            // with fewer signs of a wrong reading, or with two capitals inside words fewer (one
            // is a name's, "ХимПром"), or with fewer capitals inside words that begin with a
            // small letter ("тЎй", which no name is), or the one a rule of kTieRules takes: with
            // letters where the other has a no-break space inside a word, with apostrophes and
            // quotation marks where the other has letters, and so on.
            if (preference == Preference::neither && TextEncodings::isSingleByte(readings[i].encoding) && TextEncodings::isSingleByte(other.encoding)) {
                const Assessment& mine = readings[i].assessment;
                const Assessment& theirs = other.assessment;
                if (mine.signs != theirs.signs) preference = mine.signs < theirs.signs ? Preference::first : Preference::second;
                else if (std::abs(mine.caseSigns - theirs.caseSigns) >= kCapitalsOfAWrongCase)
                    preference = mine.caseSigns < theirs.caseSigns ? Preference::first : Preference::second;
                else if (mine.caseSignsInSmallWords != theirs.caseSignsInSmallWords)
                    preference = mine.caseSignsInSmallWords < theirs.caseSignsInSmallWords ? Preference::first : Preference::second;
                if (preference == Preference::neither) preference = byTieRules(readings[i], other);
            }
            if (preference == Preference::neither) preference = byDictionaryWords(readings[i].assessment, other.assessment);
            // A reading never taken stands against another where it costs less, not on a tie.
            if (!other.keepsAscii && preference == Preference::neither)
                return other.assessment.weighedBits() >= readings[i].assessment.weighedBits();
            if (preference == Preference::neither) {
                if (ties == Ties::notInLetters && differInLettersOfOneWritingSystem(readings[i].text, other.text)) return false;
                if (settles == Settles::kind && TextEncodings::isSingleByte(readings[i].encoding) != TextEncodings::isSingleByte(other.encoding)) {
                    const bool guessAgreesWithCost = favoured && i == *favoured && TextEncodings::isSingleByte(readings[i].encoding) &&
                                                     readings[i].assessment.weighedBits() < other.assessment.weighedBits() &&
                                                     lettersBeyondAsciiOnly(readings[i].text);
                    if (!guessAgreesWithCost) return false;
                }
            }
            return preference == Preference::first || preference == needed;
        });
    };
    const auto takeable = [&](std::size_t i) { return readings[i].assessment.plausible() && readings[i].keepsAscii; };
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (takeable(i) && beats(i, Preference::first)) return i;
    }
    if (favoured && takeable(*favoured) && beats(*favoured, Preference::neither)) return favoured;
    return std::nullopt;
}

// A reading that stops at the first byte its encoding does not define (pasted runs are read so).
std::optional<QString> readStrictly(const Encoding& encoding, QByteArrayView bytes, bool atEnd = true) {
    return TextEncodings::read(encoding, bytes, Undefined::stop, atEnd);
}

// A reading of `bytes`, weighed.
Weighed weigh(const Encoding& encoding, QByteArrayView bytes, QString text, TextPlausibility::Stop stop = TextPlausibility::Stop::atTheEnd) {
    Assessment assessment = assess(text, std::nullopt, stop);
    const bool keepsAscii = TextEncodings::isSingleByte(encoding) || TextDecodingGate::keepsAscii(encoding, bytes, text);
    return {encoding, std::move(text), assessment, keepsAscii};
}

// Whether a word holds two characters beyond ASCII or more, a symbol among them, and no letter
// or digit: text sets a symbol beside a number or a word ("£5", "Cadenzo®"), not among others
// ("¢«®­¤" of code page 866's "авлонд" in Windows-1252).
bool isSymbolsAlone(QStringView word) {
    qsizetype beyondAscii = 0;
    bool symbol = false;
    for (const QChar c : word) {
        if (c.isLetterOrNumber()) return false;
        if (c.unicode() < 0x80) continue;
        ++beyondAscii;
        const QChar::Category category = c.category();
        symbol = symbol || category == QChar::Symbol_Other || category == QChar::Symbol_Modifier || category == QChar::Symbol_Currency ||
                 category == QChar::Symbol_Math || category == QChar::Other_Format;
    }
    return symbol && beyondAscii >= 2;
}

// Whether every word of `text` that holds letters beyond ASCII is evidence for the encoding that
// read it, and none is of symbols alone.
bool isEvidence(QStringView text) {
    for (qsizetype begin = 0; begin < text.size();) {
        const qsizetype end = std::find_if(text.begin() + begin, text.end(), [](QChar c) { return c.isSpace(); }) - text.begin();
        const QStringView word = text.sliced(begin, end - begin);
        begin = end + 1;
        if (isSymbolsAlone(word)) return false;
        if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.unicode() >= 0x80 && c.isLetter(); }) &&
            !TextPlausibility::isWordOfOneWritingSystem(word))
            return false;
    }
    return true;
}

// Whether two encodings are one, or code pages of one family (above).
bool ofOneFamily(const Encoding& first, const Encoding& second) {
    if (first.form != Form::icu || second.form != Form::icu) return first.form == second.form;
    if (first.icuName.compare(second.icuName, Qt::CaseInsensitive) == 0) return true;
    return std::any_of(families().begin(), families().end(), [&](const std::vector<Member>& family) {
        const auto holds = [&](const QByteArray& name) {
            return std::any_of(family.begin(), family.end(), [&](const Member& m) { return name.compare(m.icuName, Qt::CaseInsensitive) == 0; });
        };
        return holds(first.icuName) && holds(second.icuName);
    });
}

// The script's own words in UTF-8 with stray bytes, their letters beyond ASCII at least, up to
// a hundred characters or so, each after a space.
constexpr qsizetype kOwnWordCharacters = 128;

QString ownWords(QByteArrayView bytes) {
    QString words;
    TextDecodingGate::forEachGroup(bytes, [&](const TextDecodingGate::Group& group) {
        if (TextDecodingGate::isWordOfUtf8(group))
            words += QString::fromUtf8(bytes.sliced(group.charactersBegin, group.charactersEnd - group.charactersBegin)) + QLatin1Char(' ');
        return words.size() < kOwnWordCharacters;
    });
    return words;
}

// Whether every letter beyond ASCII of `text` is of a writing system that a letter of `context`
// is of, where `context` holds ideographs, kana or Hangul (else true).
bool ofWritingSystemsOfIdeographs(QStringView text, QStringView context) {
    std::vector<int> systems;
    for (const char32_t c : context.toUcs4()) {
        const int system = TextPlausibility::writingSystemOf(c);
        if (system >= 0 && std::find(systems.begin(), systems.end(), system) == systems.end()) systems.push_back(system);
    }
    if (std::find(systems.begin(), systems.end(), int(USCRIPT_HAN)) == systems.end()) return true;
    for (const char32_t c : text.toUcs4()) {
        const int system = c >= 0x80 ? TextPlausibility::writingSystemOf(c) : TextPlausibility::kNotALetter;
        if (system >= 0 && std::find(systems.begin(), systems.end(), system) == systems.end()) return false;
    }
    return true;
}

// Chooses the code page each run of stray bytes in UTF-8 was written in: one chosen on the runs
// together among uchardet's guess and the code pages weighed beside it, or, for a long run, one
// chosen on it alone (below). Where none is preferred, or a run does not read as plausible text
// in it, the run is lost.
class RunReader {
public:
    RunReader(QByteArrayView bytes, const std::vector<Run>& runs) {
        QByteArray together;
        bool cut = false;      // whether the runs weighed end inside one
        bool longest = false;  // whether a run is long enough for uchardet's guess to count
        for (const Run& run : runs) {
            const QByteArrayView runBytes = bytes.sliced(run.begin, run.end - run.begin);
            longest = longest || runBytes.size() >= kBytesOfARunToGuessOn || highBytes(runBytes) >= kHighBytesOfARunToGuessOn;
            if (together.size() >= kRunsWeighed) continue;
            // A run longer than the bytes weighed is weighed alone, on its opening.
            if (runBytes.size() > kRunsWeighed) {
                if (together.isEmpty()) {
                    together = runBytes.first(kRunsWeighed).toByteArray();
                    cut = true;
                }
                continue;
            }
            together += runBytes.toByteArray() + '\n';
        }
        if (together.isEmpty()) return;
        const std::optional<Encoding> guessed = guessedEncoding(together);
        const std::vector<QByteArray> beside = codePagesBeside(guessed, Beside::family);
        // Runs are short, or the same few again and again: uchardet is sure of no code page.
        for (QByteArray& name : codePagesBeside(guessed, Beside::everyWritingSystem)) m_encodings.push_back({Form::icu, std::move(name)});
        m_encodings.push_back({Form::johab});
        // And every other code page the decoder reads: none of them may read a short run kept in
        // the runs' code page clearly better (codePageOf).
        for (QByteArray& name : codePagesBeside(guessed, Beside::everyCodePage)) {
            Encoding encoding{Form::icu, std::move(name)};
            if (std::find(m_encodings.begin(), m_encodings.end(), encoding) == m_encodings.end()) m_otherCodePages.push_back(std::move(encoding));
        }
        std::vector<Weighed> readings;
        for (const Encoding& encoding : m_encodings) {
            auto text = readStrictly(encoding, together, !cut);
            if (text) readings.push_back(weigh(encoding, together, std::move(*text)));
        }
        // The guess is the first reading where uchardet named a code page.
        const bool guessCounts = guessed && guessed->form == Form::icu && !readings.empty() &&
                                 readings.front().encoding.icuName == guessed->icuName;
        // Shorter runs are read only in a reading every other plausible one costs clearly more
        // than, or reads alike: a word or two may read as well in a code page of another writing
        // system. Each of its words beyond ASCII must be evidence for the code page, in a writing
        // system of its own, and the code page be one uchardet named, or one of those weighed
        // beside it.
        const auto evidence = [&](std::optional<std::size_t> taken) -> std::optional<std::size_t> {
            if (!taken || !isEvidence(readings[*taken].text) ||
                std::find(beside.begin(), beside.end(), readings[*taken].encoding.icuName) == beside.end())
                return std::nullopt;
            return taken;
        };
        std::optional<std::size_t> taken = longest ? preferred(readings, guessCounts ? std::optional<std::size_t>(0) : std::nullopt, tiesOf(together))
                                                   : evidence(preferred(readings));
        // Where the runs alone tell no reading, the script's own words do: text pasted from an
        // older program is mostly of the script's language, and a reading in its alphabet costs
        // less after them than one that borrows letters.
        m_context = ownWords(bytes);
        if (!taken && !longest && !m_context.isEmpty()) {
            std::vector<Weighed> inContext;
            for (const Weighed& reading : readings)
                inContext.push_back({reading.encoding, reading.text, assess(m_context + reading.text), reading.keepsAscii});
            taken = evidence(preferred(inContext));
            // In a script of ideographs, kana or Hangul, whose characters cost more than letters
            // of an alphabet, only a reading in its writing systems: a paste of Chinese into
            // Japanese is no Hebrew for costing less after them.
            if (taken && !ofWritingSystemsOfIdeographs(readings[*taken].text, m_context)) taken = std::nullopt;
        }
        if (taken) m_encoding = readings[*taken].encoding;
    }

    // The code page of a run; none where it is lost.
    std::optional<Encoding> encodingOf(QByteArrayView run) const { return codePageOf(run); }

    // Of the code pages weighed on the runs together, the one every other reading of `piece` loses
    // to, where that reads it as evidence and costs clearly less than `codePage`'s reading: a
    // piece of a run between lines of ASCII alone may be another program's paste. Where none
    // beats every other but some read it so (GB 18030's and Big5-HKSCS's readings of a paste's
    // quotation marks tie), `some` says so: the piece is not `codePage`'s.
    struct Better {
        std::optional<Encoding> encoding;
        bool some = false;
    };
    Better clearlyBetterFor(QByteArrayView piece, const Encoding& codePage) const {
        const std::optional<QString> own = readStrictly(codePage, piece);
        if (!own) return {};
        std::vector<Weighed> readings;
        for (const Encoding& encoding : m_encodings) {
            if (auto text = readStrictly(encoding, piece)) readings.push_back(weigh(encoding, piece, std::move(*text)));
        }
        // The run's own reading among them, where the runs together were not weighed in its code
        // page (a long run weighed alone): the reading taken must beat it too.
        auto ownReading = std::find_if(readings.begin(), readings.end(), [&](const Weighed& reading) { return reading.encoding == codePage; });
        if (ownReading == readings.end()) ownReading = readings.insert(readings.end(), weigh(codePage, piece, *own));
        const Assessment ownAssessment = ownReading->assessment;
        // Clearly better: it costs clearly less, or, where the reading every other one loses to,
        // as much, and what tells the readings apart where the cost does not takes it (Windows'
        // quotation marks where Mac Roman has "ì" and "î").
        const auto clearly = [&](const Weighed& reading, bool taken) {
            const Preference preference = TextPlausibility::prefer(reading.assessment, ownAssessment);
            return reading.encoding != codePage && reading.text != *own && reading.assessment.plausible() && reading.keepsAscii &&
                   reading.assessment.controls == 0 && isEvidence(reading.text) &&
                   (preference == Preference::first || (taken && preference == Preference::neither));
        };
        if (const std::optional<std::size_t> taken = preferred(readings); taken && clearly(readings[*taken], true)) return {readings[*taken].encoding, true};
        return {std::nullopt, std::any_of(readings.begin(), readings.end(), [&](const Weighed& reading) { return clearly(reading, false); })};
    }

private:
    std::optional<Encoding> m_encoding;
    std::vector<Encoding> m_encodings;  // weighed on the runs together
    std::vector<Encoding> m_otherCodePages;  // every other code page the decoder reads
    QString m_context;                  // the script's own words (ownWords)
    // What codePageOf found for a run's bytes, looked up without copying them: a file pastes the
    // same few words again and again.
    struct BytesHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>()(bytes); }
    };
    mutable std::unordered_map<std::string, std::optional<Encoding>, BytesHash, std::equal_to<>> m_codePages;
    mutable const std::pair<const std::string, std::optional<Encoding>>* m_last = nullptr;  // the run looked up last
    mutable std::optional<Encoding> m_unkept;  // the code page of the last run, where none is kept
    mutable int m_weighedAlone = 0;
    mutable std::size_t m_examined = 0;
    const std::optional<Encoding> m_unread;  // none

    // The code page of `run`, which may come from another program than the other runs. A long
    // run is weighed alone, with uchardet's guess for it, as a file is (KOI8-R pasted after a
    // paragraph in Windows-1251 reads in KOI8-R, not as capitals in Windows-1251). A short one is
    // read in the runs' code page only where it reads as plausible text there and its other
    // plausible readings all cost clearly more; one of a few bytes beyond ASCII, where the code
    // pages that read it as text agree (agreedCodePage).
    const std::optional<Encoding>& codePageOf(QByteArrayView run) const {
        const std::string_view bytes(run.data(), std::size_t(run.size()));
        if (m_last && m_last->first == bytes) return m_last->second;
        if (const auto found = m_codePages.find(bytes); found != m_codePages.end()) {
            m_last = &*found;
            return found->second;
        }
        std::optional<Encoding> codePage;
        // A file of thousands of distinct pastes is weighed on its first ones; the others are lost,
        // as a paste costs at most its own bytes.
        if (++m_examined > kRunsExamined) return m_unread;
        // The first long runs are weighed alone; the others are read in the runs' code page where
        // no other reads them as well (below), or lost.
        const qsizetype high = highBytes(run);
        const bool alone = run.size() >= kBytesOfARunToGuessOn || high >= kHighBytesOfARunToGuessOn;
        if (high < kFewestBytesOfARun) {
            codePage = agreedCodePage(run);
        } else if (alone && (m_weighedAlone < kRunsWeighedAlone || !m_encoding)) {
            ++m_weighedAlone;
            // A run as long as a file is weighed on its opening, as a file is.
            const QByteArrayView opening = run.first(std::min(run.size(), kSampleBytes));
            const bool whole = opening.size() == run.size();
            const std::optional<Encoding> guessed = guessedEncoding(opening);
            // What the check cannot tell apart, uchardet's guess for the run settles, or the runs'
            // code page where the guess is of its family and reads the run alike or not at all:
            // uchardet takes ISO-8859-1 for Windows-1252, whose quotation marks it lacks.
            std::optional<Encoding> favourite = guessed;
            if (guessed && m_encoding && ofOneFamily(*guessed, *m_encoding)) {
                const std::optional<QString> asGuessed = readStrictly(*guessed, opening, whole);
                if (!asGuessed || asGuessed == readStrictly(*m_encoding, opening, whole)) favourite = m_encoding;
            }
            // Every code page the decoder reads, as for a file: the run may come from a program
            // of its own (Mac Roman French beside Big5).
            std::vector<Encoding> encodings;
            for (QByteArray& name : codePagesBeside(guessed, Beside::everyCodePage)) encodings.push_back({Form::icu, std::move(name)});
            encodings.push_back({Form::johab});
            if (favourite) encodings.insert(encodings.begin(), *favourite);
            if (guessed && favourite != guessed) encodings.insert(encodings.begin() + 1, *guessed);
            std::vector<Weighed> readings;
            std::optional<std::size_t> favoured;
            for (std::size_t i = 0; i < encodings.size(); ++i) {
                auto text = readStrictly(encodings[i], opening, whole);
                if (!text) continue;
                if (favourite && i == 0) favoured = readings.size();
                readings.push_back(weigh(encodings[i], opening, std::move(*text)));
            }
            if (const auto taken = preferred(readings, favoured, tiesOf(opening))) codePage = readings[*taken].encoding;
        } else if (m_encoding) {
            const std::optional<QString> text = readStrictly(*m_encoding, run);
            const Assessment assessment = text ? assess(*text) : Assessment{};
            // Other plausible readings, each to cost clearly more, alone or after the script's words.
            std::vector<QString> others;
            const bool readable = text && assessment.plausible() && assessment.controls == 0;
            for (std::size_t i = 0; readable && i < m_encodings.size(); ++i) {
                std::optional<QString> other = readStrictly(m_encodings[i], run);
                if (other && *other != *text && assess(*other).plausible()) others.push_back(std::move(*other));
            }
            const auto cheapest = [&](const QString& context) {
                const Assessment own = context.isEmpty() ? assessment : assess(context + *text);
                return std::all_of(others.begin(), others.end(), [&](const QString& other) {
                    return TextPlausibility::prefer(own, assess(context + other)) == Preference::first;
                });
            };
            // Nor may another code page read it clearly better (Arabic in ISO-8859-6 is Shift
            // JIS's half-width kana and ideographs).
            const auto readClearlyBetter = [&] {
                return std::any_of(m_otherCodePages.begin(), m_otherCodePages.end(), [&](const Encoding& encoding) {
                    const std::optional<QString> other = readStrictly(encoding, run);
                    if (!other || *other == *text) return false;
                    const Assessment theirs = assess(*other, assessment.weighedBits());
                    return theirs.plausible() && TextPlausibility::prefer(theirs, assessment) == Preference::first;
                });
            };
            if (readable && (cheapest(QString()) || (!m_context.isEmpty() && cheapest(m_context))) && !readClearlyBetter()) codePage = m_encoding;
            // Where it reads the run as no text, the run is another program's: read where every
            // code page that reads it as text agrees (a Lithuanian line from GB 18030 beside a
            // Bulgarian one from Windows-1251).
            else if (!readable) codePage = agreedCodePage(run);
        } else {
            // Where the runs together tell no code page, a run reads where every code page that
            // reads it as text agrees (a Bosnian word from EUC-JP, which writes its "š" and "ć" in
            // three bytes each). Where a character of UTF-8 stands in the run, only in a code page
            // of a byte a character: the character may be the script's own punctuation, which one
            // of two bytes a character reads as part of the paste ("多能五筆窶冱" for Shift JIS's
            // "多能五筆" glued to the script's "’s").
            codePage = agreedCodePage(run);
            if (codePage && !TextEncodings::isSingleByte(*codePage) && holdsCharacterOfUtf8(run)) codePage.reset();
        }
        return checked(run, codePage);
    }

    // The code page of a run of a few bytes beyond ASCII, where every code page the decoder reads
    // that reads it as plausible text reads it alike: the runs' code page ("für" and "schön" in
    // Windows-1252, Windows-1250 and Windows-1257), or where none was found on the runs together
    // or the runs' code page reads it as no text (a Danish paste's "ø" a cedilla inside a word in
    // the Windows-1250 of a Polish one), one that reads it so (a Gaelic word in Windows-1258, a
    // Faroese one in EUC-JP that no code page of a byte a character reads as a word); none where
    // one reads it otherwise ("Mańana" in Windows-1250), but that what tells readings apart takes
    // the runs' code page over it (Windows-1258's Catalan "reculadíssim", its accent written
    // apart, over Mac Central European's "reculadižssim"). A reading that only its letters'
    // fitting no one language makes implausible reads it otherwise, but is not taken: ICU's
    // alphabets hold Guarani's "ñ" and "ã" together in none.
    std::optional<Encoding> agreedCodePage(QByteArrayView run) const {
        std::optional<QString> text;
        std::optional<Encoding> codePage = m_encoding;
        std::optional<Weighed> own;  // the runs' code page's reading
        if (m_encoding) {
            text = readStrictly(*m_encoding, run);
            if (!text) return std::nullopt;
            own = weigh(*m_encoding, run, *text);
            if (!own->assessment.plausible()) {
                text.reset();
                own.reset();
                codePage.reset();
            }
        }
        for (const std::vector<Encoding>* encodings : {&m_encodings, &m_otherCodePages}) {
            for (const Encoding& encoding : *encodings) {
                // A character of two bytes the run's end cuts is left out: the rest reads.
                const std::optional<QString> other = readStrictly(encoding, run, false);
                if (!other || *other == text) continue;
                const Assessment assessment = assess(*other);
                Assessment lettersAside = assessment;
                lettersAside.signs -= lettersAside.alphabetSigns;
                if (!lettersAside.plausible()) continue;
                // The rules that tell readings apart read their text and code page, not their cost.
                if (own && toldApart(*own, Weighed{encoding, *other, assessment})) continue;
                if (text) return std::nullopt;
                text = other;
                codePage = encoding;
            }
        }
        return codePage;
    }

    // `codePage`, kept for the run's bytes, where the run reads in it as plausible text without
    // control characters (pasted text holds none), on its opening where it is long; else none.
    const std::optional<Encoding>& checked(QByteArrayView run, std::optional<Encoding> codePage) const {
        if (codePage) {
            const QByteArrayView opening = run.first(std::min(run.size(), kSampleBytes));
            const std::optional<QString> text = readStrictly(*codePage, opening, opening.size() == run.size());
            const Assessment assessment = text ? assess(*text) : Assessment{};
            if (!text || !assessment.plausible() || assessment.controls != 0 || !TextDecodingGate::keepsAscii(*codePage, opening, *text))
                codePage.reset();
        }
        // A file pastes the same few words again and again; one of distinct pastes keeps none.
        if (m_codePages.size() >= kRunsKept) {
            m_unkept = std::move(codePage);
            m_last = nullptr;
            return m_unkept;
        }
        m_last = &*m_codePages.emplace(std::string(run.data(), std::size_t(run.size())), std::move(codePage)).first;
        return m_last->second;
    }
};

// The pieces of a run between its lines of ASCII alone, each with bytes beyond ASCII; none where
// it holds no such line. Two pastes with a line of the script's between them that happens to be
// ASCII make one run.
std::vector<Run> piecesBetweenAsciiLines(QByteArrayView bytes, const Run& run) {
    std::vector<Run> pieces;
    const QByteArrayView runBytes = bytes.sliced(run.begin, run.end - run.begin);
    const qsizetype firstNewline = runBytes.indexOf('\n');
    if (firstNewline < 0) return pieces;
    const auto lastHigh = std::find_if(runBytes.rbegin(), runBytes.rend(), isHigh);
    const qsizetype highEnd = runBytes.rend() - lastHigh;  // past the last byte beyond ASCII
    qsizetype pieceBegin = 0;
    bool pieceHigh = highBytes(runBytes.first(firstNewline)) > 0;
    // Each whole line, from after one newline to the next.
    for (qsizetype lineBegin = firstNewline + 1; lineBegin < runBytes.size();) {
        const qsizetype lineEnd = runBytes.indexOf('\n', lineBegin);
        if (lineEnd < 0) break;
        const bool lineHigh = highBytes(runBytes.sliced(lineBegin, lineEnd - lineBegin)) > 0;
        if (!lineHigh && pieceHigh && lineEnd < highEnd) {
            pieces.push_back({run.begin + pieceBegin, run.begin + lineBegin - 1});
            pieceBegin = lineEnd + 1;
            pieceHigh = false;
        }
        pieceHigh = pieceHigh || lineHigh;
        lineBegin = lineEnd + 1;
    }
    if (pieces.empty()) return pieces;
    pieces.push_back({run.begin + pieceBegin, run.end});
    return pieces;
}

// Whether a word of `text` holds letters of two writing systems ("pЖrЖly").
bool holdsWordOfTwoWritingSystems(QStringView text) {
    int system = TextPlausibility::kNotALetter;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) {
            system = TextPlausibility::kNotALetter;
            continue;
        }
        const int of = TextPlausibility::writingSystemOf(c);
        if (of < 0) continue;
        if (system >= 0 && of != system) return true;
        system = of;
    }
    return false;
}

// The runs with the code page each is read in, none where it is lost. A run that holds lines of
// ASCII alone may be two pastes from two programs: where its code page reads a piece between
// such lines with a word of two writing systems, that piece is read on its own ("pöröly" of
// Windows-1250 reads "pЖrЖly" in the KOI8-R of a Bulgarian line two lines below).
std::vector<Run> readRuns(QByteArrayView bytes, std::vector<Run> runs) {
    const RunReader reader(bytes, runs);
    std::vector<Run> read;
    read.reserve(runs.size());
    const Encoding* last = nullptr;
    const auto keep = [&](Run run, const std::optional<Encoding>& codePage) {
        if (codePage && !(last && *last == *codePage)) last = TextEncodings::lasting(*codePage);
        run.encoding = codePage ? last : nullptr;
        read.push_back(run);
    };
    for (const Run& run : runs) {
        const std::optional<Encoding> codePage = reader.encodingOf(bytes.sliced(run.begin, run.end - run.begin));
        const std::vector<Run> pieces = codePage ? piecesBetweenAsciiLines(bytes, run) : std::vector<Run>{};
        // Pieces read as runs of their own: words of two writing systems in `codePage`, or a
        // reading clearly better in several code pages, none better than the others.
        std::vector<bool> alone;
        std::vector<std::optional<Encoding>> better;
        for (const Run& piece : pieces) {
            const QByteArrayView pieceBytes = bytes.sliced(piece.begin, piece.end - piece.begin);
            const std::optional<QString> text = readStrictly(*codePage, pieceBytes);
            const bool twoSystems = text && holdsWordOfTwoWritingSystems(*text);
            const RunReader::Better found = twoSystems ? RunReader::Better{} : reader.clearlyBetterFor(pieceBytes, *codePage);
            alone.push_back(twoSystems || (found.some && !found.encoding));
            better.push_back(found.encoding);
        }
        if (std::find(alone.begin(), alone.end(), true) == alone.end() &&
            std::none_of(better.begin(), better.end(), [](const auto& b) { return b.has_value(); })) {
            keep(run, codePage);
            continue;
        }
        // A piece read in another code page is read as a run of its own would be, where that finds
        // one: a long one is weighed alone with uchardet's guess for it, in the code pages of its
        // family too (KOI8-U, not the Windows-1251 weighed for Cyrillic on the runs together).
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::optional<Encoding> own = alone[i] || better[i] ? reader.encodingOf(bytes.sliced(pieces[i].begin, pieces[i].end - pieces[i].begin))
                                                                     : std::nullopt;
            keep(pieces[i], alone[i] ? own : better[i] ? (own ? own : better[i]) : codePage);
        }
    }
    return read;
}

// ---------------------------------------------------------------------------------------------
// A whole file weighed in every encoding.

// Where bytes that more bytes follow stop inside a character of UTF-8: before that character.
qsizetype beforeCutCharacter(QByteArrayView bytes) {
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const qsizetype at = bytes.size() - back;
        if (data[at] < 0xC2) continue;
        const TextEncodings::Unit unit = TextEncodings::unitAt(data, bytes.size(), at);
        return unit.kind == TextEncodings::UnitKind::stray && unit.end == bytes.size() ? at : bytes.size();
    }
    return bytes.size();
}

// The sample of a long file the readings are weighed on: its opening, ending with a whole line
// where its lines are shorter than half of it, else before a character of UTF-8 it cuts.
QByteArrayView sampleOf(QByteArrayView bytes) {
    if (bytes.size() <= kSampleBytes) return bytes;
    const QByteArrayView opening = bytes.first(kSampleBytes);
    const qsizetype lineEnd = opening.lastIndexOf('\n');
    return lineEnd >= opening.size() / 2 ? opening.first(lineEnd + 1) : opening.first(beforeCutCharacter(opening));
}

// What a long sample is weighed on first, to pass over the code pages that do not read it: about
// this many bytes from its first beyond ASCII, ending with a line.
constexpr qsizetype kProbeBytes = 8 * 1024;

QByteArrayView probeOf(QByteArrayView sample) {
    if (sample.size() <= 2 * kProbeBytes) return sample;
    const qsizetype first = std::find_if(sample.begin(), sample.end(), isHigh) - sample.begin();
    const qsizetype start = std::clamp<qsizetype>(sample.lastIndexOf('\n', std::max<qsizetype>(first, 0)) + 1, 0, sample.size() - kProbeBytes);
    const QByteArrayView probe = sample.sliced(start, std::min(kProbeBytes, sample.size() - start));
    const qsizetype lineEnd = probe.lastIndexOf('\n');
    return lineEnd >= probe.size() / 2 ? probe.first(lineEnd + 1) : probe;
}

// The reading of `bytes` a whole file is weighed on: where more bytes follow, a character the
// sample cuts is left out; a code page's undefined bytes are one U+FFFD each, UTF-8's runs read
// as the run reader has them.
std::optional<QString> weighedReading(const Encoding& encoding, QByteArrayView bytes, bool atEnd, const std::vector<Run>& runs) {
    if (encoding.form == Form::utf8) return TextDecodingGate::text(bytes, Reading{encoding, runs});
    return TextEncodings::read(encoding, bytes, Undefined::replace, atEnd);
}

// UTF-8 read with its runs of stray bytes is plausible where few of its letters stay unread; a
// code page's reading, where it leaves few bytes undefined.
bool fewUnread(const Encoding& encoding, const Assessment& assessment) {
    if (encoding.form == Form::utf8) return double(assessment.unread) <= kUnreadShare * double(assessment.letters);
    return kCharactersPerUndefinedByte * assessment.unread <= assessment.counted;
}

// Whether a code page's reading of a whole file leaves few of its bytes undefined (fewUnread, on
// every character beyond ASCII).
bool fewUndefined(QStringView text) {
    qsizetype beyondAscii = 0;
    qsizetype undefined = 0;
    const char16_t* const units = text.utf16();
    const qsizetype size = text.size();
    // Counted a block at a time in counts as wide as a unit, which the compiler reads in vectors.
    constexpr qsizetype kBlock = 64;
    qsizetype i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        std::uint16_t beyond = 0;
        std::uint16_t replaced = 0;
        for (qsizetype k = 0; k < kBlock; ++k) {
            beyond += std::uint16_t(units[i + k] >= 0x80);
            replaced += std::uint16_t(units[i + k] == QChar::ReplacementCharacter);
        }
        beyondAscii += beyond;
        undefined += replaced;
    }
    for (; i < size; ++i) {
        beyondAscii += units[i] >= 0x80 ? 1 : 0;
        undefined += units[i] == QChar::ReplacementCharacter ? 1 : 0;
    }
    return kCharactersPerUndefinedByte * undefined <= beyondAscii - undefined;
}

// The encodings a whole file is weighed in: uchardet's guess (byte-order marks among its
// evidence) and the code pages weighed beside it, and, where the bytes are UTF-8 in part, UTF-8
// with its runs; then, where uchardet saw few bytes, a code page of every other writing system
// (`weighedBeside` of them come before these).
struct Detected {
    std::optional<Encoding> guessed;
    std::vector<Encoding> encodings;
    std::size_t weighedBeside = 0;
};

Detected detectedEncodings(QByteArrayView bytes, QByteArrayView sample, Utf8Fit fit) {
    Detected detected;
    detected.guessed = guessedEncoding(windowAroundHighBytes(bytes, kSampleBytes));
    const std::optional<Encoding>& guessed = detected.guessed;
    std::vector<Encoding>& encodings = detected.encodings;
    if (guessed && guessed->form != Form::icu) encodings.push_back(*guessed);
    // uchardet's guess, the encoding that extends it and Windows-1255 bound the readings no
    // detector finds (below); the others of its family come after them.
    const std::vector<QByteArray> beside = codePagesBeside(guessed, Beside::guessAlone);
    for (const QByteArray& name : beside) encodings.push_back({Form::icu, name});
    if (fit == Utf8Fit::inPart) encodings.push_back({Form::utf8});
    detected.weighedBeside = encodings.size();
    // Every other code page too, on a long text once its probe reads as text (uchardet takes
    // Catalan written in Big5-HKSCS for Windows-1252).
    for (QByteArray& name : codePagesBeside(guessed, Beside::everyCodePage)) {
        if (std::find(beside.begin(), beside.end(), name) == beside.end()) encodings.push_back({Form::icu, std::move(name)});
    }
    // And Johab, which uchardet does not know: Korean written in it reads as Big5's ideographs
    // where it is not weighed beside them.
    if (highBytes(sample) > 0) encodings.push_back({Form::johab});
    return detected;
}

// A code page: a byte or two a character, as ICU's converters and the Johab decoder read them.
bool isCodePage(const Encoding& encoding) { return encoding.form == Form::icu || encoding.form == Form::johab; }

// The readings no detector finds, save Johab, which is weighed with the code pages: UTF-16
// without a byte-order mark.
std::vector<Encoding> otherEncodings(QByteArrayView bytes) {
    std::vector<Encoding> encodings;
    if (bytes.size() % 2 == 0) encodings.insert(encodings.end(), {{Form::utf16LE}, {Form::utf16BE}});
    return encodings;
}

// The reading of a file that is not UTF-8 throughout, weighed in every encoding; none where none
// reads it as text.
std::optional<Reading> weighedWhole(QByteArrayView bytes, const FoundRuns& found) {
    const Utf8Fit fit = fitOf(found);
    if (fit == Utf8Fit::strayRunsAside) return Reading{{Form::utf8}, readRuns(bytes, found.runs)};
    // A file of UTF-8 no code page forms by chance whose stray bytes are few is UTF-8 with pastes,
    // however the pastes read: a code page that read it whole would read the script's own text
    // anew ("Dilbixw챤n" where a Hebrew word pasted in Windows-1255 is lost).
    if (fit == Utf8Fit::inPart && found.notByChance > 0) {
        qsizetype runBytes = 0;
        for (const Run& run : found.runs) runBytes += run.end - run.begin;
        if (kBytesPerRunByteOfUtf8WithPastes * runBytes <= bytes.size()) return Reading{{Form::utf8}, readRuns(bytes, found.runs)};
    }

    const QByteArrayView sample = sampleOf(bytes);
    const bool whole = sample.size() == bytes.size();
    // UTF-8's runs in the sample, read as the run reader has them.
    std::vector<Run> runs;
    if (fit == Utf8Fit::inPart) {
        std::vector<Run> inSample;
        for (const Run& run : found.runs) {
            if (run.end <= sample.size()) inSample.push_back(run);
        }
        runs = readRuns(sample, inSample);
    }

    // The detected reading, and the other plausible ones behind it.
    const Detected candidates = detectedEncodings(bytes, sample, fit);
    const std::optional<Encoding>& guessed = candidates.guessed;
    std::vector<Weighed> weighed;
    std::size_t weighedBeside = 0;  // of the readings, those of uchardet's guess and the code pages beside it
    // On a long sample, the code pages are weighed on a probe of it first: one that does not read
    // the probe as plausible text, or loses there to another, is weighed no further.
    const QByteArrayView probe = probeOf(sample);
    const bool probing = probe.size() < sample.size();
    std::vector<Weighed> probed;
    // On a long sample, uchardet's guess is weighed first: where it reads the sample as clean
    // text (no sign of a wrong reading, no letter its language only borrows, nor ASCII letters
    // its language lacks), the code pages of every other family are not weighed.
    std::optional<Weighed> guessOnSample;
    bool guessReadsClean = false;
    if (probing && guessed && guessed->form == Form::icu) {
        if (std::optional<QString> text = weighedReading(*guessed, sample, whole, runs)) {
            guessOnSample = weigh(*guessed, sample, std::move(*text));
            guessOnSample->assessment.undefinedBytes = true;
            if (!fewUnread(*guessed, guessOnSample->assessment)) guessOnSample->assessment.possible = false;
            const Assessment& a = guessOnSample->assessment;
            guessReadsClean = a.plausible() && a.signs == 0 && a.caseSigns == 0 && a.borrowed == 0 && a.unread == 0 &&
                              !lacksAsciiLettersOfItsLanguage(languageOfLetters(guessOnSample->text));
        }
    }
    if (probing) {
        for (std::size_t i = 0; i < candidates.encodings.size(); ++i) {
            const Encoding& encoding = candidates.encodings[i];
            const bool passedOver = i >= candidates.weighedBeside && guessReadsClean;
            std::optional<QString> text = isCodePage(encoding) && !passedOver ? weighedReading(encoding, probe, false, runs) : std::nullopt;
            Weighed reading = text ? weigh(encoding, probe, std::move(*text), TextPlausibility::Stop::whenImplausible) : Weighed{encoding, QString(), Assessment{}};
            if (!text || !fewUnread(encoding, reading.assessment)) reading.assessment.possible = false;
            probed.push_back(std::move(reading));
        }
    }
    const auto passesProbe = [&](std::size_t i) {
        if (!probing || !isCodePage(candidates.encodings[i])) return true;
        const Weighed& reading = probed[i];
        return reading.assessment.plausible() && std::none_of(probed.begin(), probed.end(), [&](const Weighed& other) {
                   return other.assessment.plausible() && other.text != reading.text &&
                          TextPlausibility::prefer(other.assessment, reading.assessment) == Preference::first;
               });
    };
    for (std::size_t i = 0; i < candidates.encodings.size(); ++i) {
        const Encoding& encoding = candidates.encodings[i];
        if (!passesProbe(i)) {
            Assessment assessment;
            assessment.possible = false;
            assessment.bits = std::numeric_limits<double>::infinity();
            weighed.push_back({encoding, QString(), assessment});
            if (i < candidates.weighedBeside) weighedBeside = weighed.size();
            continue;
        }
        if (guessOnSample && encoding == guessOnSample->encoding) {
            weighed.push_back(*std::exchange(guessOnSample, std::nullopt));
            if (i < candidates.weighedBeside) weighedBeside = weighed.size();
            continue;
        }
        auto text = weighedReading(encoding, sample, whole, runs);
        if (!text) continue;
        // Code pages that read the sample alike (the Latin ones, most of the time) are charged once.
        const auto same = std::find_if(weighed.begin(), weighed.end(), [&](const Weighed& w) { return w.assessment.possible && w.text == *text; });
        Weighed reading = same != weighed.end() && TextEncodings::isSingleByte(encoding) ? Weighed{encoding, std::move(*text), same->assessment}
                                                                                       : weigh(encoding, sample, std::move(*text));
        reading.assessment.undefinedBytes = encoding.form != Form::utf8;
        if (!fewUnread(encoding, reading.assessment)) reading.assessment.possible = false;
        weighed.push_back(std::move(reading));
        if (i < candidates.weighedBeside) weighedBeside = weighed.size();
    }
    // A code page reads each word of UTF-8 and each dash, quotation mark or ellipsis of UTF-8 the
    // sample holds as two or three characters ("â€”"): the script's own text, which a paste never
    // costs. Where UTF-8 with its runs reads the sample, or it holds Latin words, dashes or
    // quotation marks of UTF-8 (which then stand whether anything reads it or not), no code page
    // is taken; a code page of two bytes a character is, where the words are of letters of two
    // bytes alone.
    if (fit == Utf8Fit::inPart && found.notByChance > 0) {
        const bool utf8Reads = std::any_of(weighed.begin(), weighed.end(), [](const Weighed& w) {
            return w.encoding.form == Form::utf8 && w.assessment.plausible();
        });
        for (Weighed& reading : weighed) {
            const bool codePage = isCodePage(reading.encoding);
            const bool ofTwoBytes = reading.encoding.form == Form::icu && !TextEncodings::isSingleByte(reading.encoding);
            if ((utf8Reads || found.ofTheScript > 0) && codePage && (!ofTwoBytes || found.notByChanceOfTwoBytes > 0)) reading.assessment.possible = false;
        }
    }
    // Where UTF-8 reads every run in one code page of a byte a character, and that code page reads
    // the sample whole plausibly (above, where UTF-8 holds words no code page forms by chance, it
    // does not), the two read the same text but for UTF-8's words, which the code page reads as the
    // letters written: UTF-8 costs less only for reading them as fewer characters (code page 855's
    // "лалц" is UTF-8's "РФ").
    const Encoding* const runsCodePage = runs.empty() ? nullptr : runs.front().encoding;
    if (fit == Utf8Fit::inPart && runsCodePage && TextEncodings::isSingleByte(*runsCodePage) &&
        std::all_of(runs.begin(), runs.end(), [&](const Run& run) { return run.encoding && *run.encoding == *runsCodePage; }) &&
        std::any_of(weighed.begin(), weighed.end(), [&](const Weighed& w) { return w.encoding == *runsCodePage && w.assessment.plausible(); })) {
        for (Weighed& reading : weighed) {
            if (reading.encoding.form == Form::utf8) reading.assessment.possible = false;
        }
    }
    // What the check cannot tell apart, uchardet's guess settles (or the encoding that extends
    // it, where the guess does not read the bytes plausibly), or where it made none, UTF-8 that
    // holds words no code page forms by chance (UTF-8 whose every character the pasted bytes
    // form, "¶" of Big5's "繞過", settles nothing); on a character or two beyond ASCII, only
    // between code pages of one kind (an em dash in EUC-TW is two Thai letters in Windows-874,
    // and uchardet knows no more of that than the check).
    const char* wider = guessed && guessed->form == Form::icu ? widerEncoding(guessed->icuName) : nullptr;
    std::optional<std::size_t> favoured;
    for (std::size_t i = 0; i < weighed.size() && !favoured; ++i) {
        const Encoding& encoding = weighed[i].encoding;
        const bool isGuess = guessed && encoding.form == guessed->form &&
                             (encoding.icuName == guessed->icuName || (wider && encoding.icuName == wider));
        const bool utf8OfWords = encoding.form == Form::utf8 && found.notByChance > 0;
        if ((guessed ? isGuess : utf8OfWords) && weighed[i].assessment.plausible() && weighed[i].keepsAscii) favoured = i;
    }
    const Settles settles = highBytes(sample) < kHighBytesOfACharacterOrTwo ? Settles::kind : Settles::any;
    const std::optional<std::size_t> taken = preferred(weighed, favoured, Ties::toFavoured, settles);
    std::vector<Encoding> order;
    // What bounds the readings no detector finds: the reading taken, where uchardet's guess or a
    // code page beside it gave it, else the cheapest of those, or the reading taken where it
    // costs more (Big5-HKSCS reads a Korean heading in Johab with two rare ideographs, and the
    // Latin code pages read it with signs of a wrong reading, at fewer bits).
    std::optional<double> boundBits;
    if (taken && *taken < weighedBeside) {
        boundBits = weighed[*taken].assessment.bits;
    } else {
        for (std::size_t i = 0; i < weighedBeside; ++i)
            boundBits = std::min(boundBits.value_or(weighed[i].assessment.bits), weighed[i].assessment.bits);
        if (taken) boundBits = std::max(boundBits.value_or(0.0), weighed[*taken].assessment.bits);
    }
    // Another reading must be consistent (plausible, its letters in one writing system) and
    // cost clearly less than the detected one, or than the detected readings the check
    // rejected; where no detected encoding reads the bytes at all, consistent is enough. The
    // cheapest is tried first.
    const double limitBits = boundBits ? kClearlyCheaper * *boundBits : std::numeric_limits<double>::infinity();
    // Where nothing bounds them, they stand against one another alone: on a long sample, on its
    // opening as long as the probe.
    const QByteArrayView weighedOn = probing && std::isinf(limitBits) ? sample.first(kProbeBytes) : sample;
    std::vector<std::pair<double, Encoding>> cheaper;
    // A reading the gate never puts out, for it takes ASCII bytes into a character or two, that
    // reads the bytes as consistent text at less cost than a code page taken leaves that code page
    // in doubt, as Johab's does among the code pages above (its "ø" has ":" for its second byte,
    // "›:" in Mac Central European).
    const Weighed* const takenCodePage = taken && weighed[*taken].encoding.form == Form::icu ? &weighed[*taken] : nullptr;
    bool inDoubt = false;
    for (const Encoding& encoding : otherEncodings(bytes)) {
        auto text = TextEncodings::read(encoding, weighedOn, Undefined::stop, whole && weighedOn.size() == sample.size());
        if (!text) continue;
        if (!TextDecodingGate::keepsAscii(encoding, weighedOn, *text)) {
            if (takenCodePage && !inDoubt) {
                const double takenBits = takenCodePage->assessment.weighedBits();
                const Assessment other = assess(*text, takenBits);
                inDoubt = other.consistent() && other.weighedBits() < takenBits;
            }
            continue;
        }
        // A code page's reading that holds a control character (U+0001 between two letters, of
        // an ideograph UTF-16 reads) bounds the others at its own cost, not clearly less.
        const double limit = takenCodePage && takenCodePage->assessment.controls > 0 && boundBits ? *boundBits : limitBits;
        const Assessment assessment = assess(*text, limit);
        if (!assessment.consistent() || assessment.bits > limit) continue;
        cheaper.push_back({assessment.bits, encoding});
    }
    std::stable_sort(cheaper.begin(), cheaper.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [bits, encoding] : cheaper) order.push_back(encoding);
    if (taken && !inDoubt) order.push_back(weighed[*taken].encoding);
    // A long file is read whole in the first of them that leaves few of its bytes undefined.
    for (const Encoding& encoding : order) {
        if (encoding.form == Form::utf8) return Reading{encoding, readRuns(bytes, found.runs)};
        if (whole) return Reading{encoding, {}};
        std::optional<QString> text = TextEncodings::read(encoding, bytes, Undefined::replace);
        if (text && fewUndefined(*text)) return Reading{encoding, {}, std::move(text)};
    }
    // Where nothing reads it, UTF-8 or ASCII that lost bytes shows what it kept.
    if (TextDecodingGate::conservative(bytes)) return Reading{{Form::utf8}, {}};
    return std::nullopt;
}

// The runs of stray bytes of a file and its evidence of UTF-8 (findRuns). A long file is weighed
// on its opening: where that is hardly UTF-8, the file is read in a code page whatever its runs
// are, and they are found in the opening only.
FoundRuns runsOf(QByteArrayView file) {
    const QByteArrayView sample = sampleOf(file);
    if (sample.size() < file.size()) {
        FoundRuns opening = findRuns(sample);
        if (fitOf(opening) == Utf8Fit::hardly) return opening;
    }
    return findRuns(file);
}

// The reading the decoder takes for a file; none where nothing reads it as text.
std::optional<Reading> readingOf(QByteArrayView file, const TextDecodingGate::Facts& facts) {
    // What the file declares decides.
    if (const std::optional<TextEncodings::Mark> mark = TextEncodings::byteOrderMark(file)) {
        if (mark->encoding.form != Form::utf8 || facts.validUtf8) return Reading{mark->encoding, {}};
        return Reading{mark->encoding, readRuns(file, findRuns(file).runs)};
    }
    if (const std::optional<Encoding> iso2022 = iso2022Encoding(file)) {
        if (readStrictly(*iso2022, file)) return Reading{*iso2022, {}};
    }
    if (facts.plainlyUnicode) return Reading{*facts.plainlyUnicode, {}};
    if (facts.validUtf8) return Reading{{Form::utf8}, {}};
    return weighedWhole(file, runsOf(file));
}

}  // namespace

std::optional<QString> decode(const QByteArray& file) {
    const TextDecodingGate::Facts facts = TextDecodingGate::factsOf(file);
    return TextDecodingGate::text(file, readingOf(file, facts), facts);
}

namespace {

// Whether bytes beyond ASCII are the pieces of UTF-8 of one script that lost bytes: every one a
// lead byte or a trail byte, trail bytes at least half as many, and the lead bytes of few values (a
// script's letters share one or two). A code page's letters spread over many bytes of the
// upper half.
bool utf8InShape(QByteArrayView bytes) {
    constexpr qsizetype kFewestLeads = 8;
    constexpr std::size_t kMostLeadValues = 3;
    std::array<qsizetype, 256> counts{};
    for (const char byte : bytes) ++counts[uchar(byte)];
    qsizetype leads = 0;
    qsizetype trails = 0;
    std::size_t leadValues = 0;
    for (int byte = 0x80; byte < 0x100; ++byte) {
        if (counts[byte] == 0) continue;
        if (byte >= 0x80 && byte <= 0xBF) trails += counts[byte];
        else if (byte >= 0xC2 && byte <= 0xF4) leads += counts[byte], ++leadValues;
        else return false;  // never in UTF-8
    }
    return leads >= kFewestLeads && 2 * trails >= leads && leadValues <= kMostLeadValues;
}

}  // namespace

bool holdsUtf8(const QByteArray& file) {
    if (file.isValidUtf8()) return false;
    return findRuns(file).evidence >= kCharactersPerStrayRun || utf8InShape(file);
}

}  // namespace PlainTextDecoder
