#include "TextPlausibility.h"

#include "LanguageAlphabets.h"

#include <QChar>
#include <QHash>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace TextPlausibility {
namespace {

// The ideographs and syllables in common use: the first, most frequent level of each national
// standard (GB 2312, JIS X 0208, Big5) and the Hangul syllables of KS X 1001. Texts are made
// almost wholly of these; bytes read in the wrong encoding land mostly on the others.
class CommonCharacters {
public:
    CommonCharacters() {
        add("windows-936", 0xB0A1, 0xD7FE, kHan);    // GB 2312 level 1
        add("windows-932", 0x889F, 0x9872, kHan, &m_japanese);  // JIS X 0208 level 1
        add("windows-950", 0xA440, 0xC67E, kHan);    // Big5, frequent characters
        add("windows-949", 0xB0A1, 0xC8FE, kHangul); // KS X 1001 Hangul
    }

    // Whether an ideograph is of JIS X 0208's first level, which Japanese text is written in.
    bool containsJapanese(char32_t c) const { return c >= kHan && c < kHan + m_japanese.size() && m_japanese[c - kHan]; }

    bool contains(char32_t c) const {
        if (c >= kHan && c < kHan + m_han.size()) return m_han[c - kHan];
        if (c >= kHangul && c < kHangul + m_hangul.size()) return m_hangul[c - kHangul];
        return false;
    }

private:
    static constexpr char32_t kHan = 0x4E00;     // CJK Unified Ideographs, to U+9FFF
    static constexpr char32_t kHangul = 0xAC00;  // Hangul syllables, to U+D7A3

    struct ConverterCloser {
        void operator()(UConverter* converter) const { ucnv_close(converter); }
    };

    // The characters of `block` that the encoding maps the two-byte codes `first` to `last` to, and
    // its ideographs in `alsoIn` too where given.
    void add(const char* encoding, unsigned first, unsigned last, char32_t block, std::bitset<0xA000 - 0x4E00>* alsoIn = nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoding, &status));
        if (U_FAILURE(status)) return;
        for (unsigned code = first; code <= last; ++code) {
            // GB 2312 and KS X 1001 take trail bytes from 0xA1 only; below them, GBK and the
            // Unified Hangul Code add the characters of their extensions.
            if (block == kHangul || first == 0xB0A1) {
                if ((code & 0xFF) < 0xA1) continue;
            }
            const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            UChar out[2];
            status = U_ZERO_ERROR;
            if (ucnv_toUChars(converter.get(), out, 2, pair, 2, &status) != 1 || U_FAILURE(status)) continue;
            const char32_t c = out[0];
            if (block == kHan && c >= kHan && c < kHan + m_han.size()) {
                m_han.set(c - kHan);
                if (alsoIn) alsoIn->set(c - kHan);
            }
            if (block == kHangul && c >= kHangul && c < kHangul + m_hangul.size()) m_hangul.set(c - kHangul);
        }
    }

    std::bitset<0xA000 - 0x4E00> m_han;
    std::bitset<0xA000 - 0x4E00> m_japanese;
    std::bitset<0xD7A4 - 0xAC00> m_hangul;
};

const CommonCharacters& commonCharacters() {
    static const CommonCharacters sets;
    return sets;
}

// What a text spends on one character, in bits: roughly minus the logarithm of how often such
// a character stands in text of its language. An ASCII character or a letter of an alphabet
// is one of a few dozen; a point or vowel sign on its letter one of a few; an ideograph or
// Hangul syllable in common use one of a few thousand; a rare one one of tens of thousands,
// and seldom used; a control character or one that no text holds (unassigned, private use,
// half of a surrogate pair) next to never, as much as a piece that no encoding read.
constexpr double kSpaceBits = 3;         // a space, tab or line break: about one character in six
constexpr double kAsciiBits = 5;
constexpr double kLetterBits = 5;        // letters and digits of alphabets and syllabaries, kana among them
constexpr double kBorrowedLetterBits = 6;  // more, for a letter its language writes in loanwords only
constexpr double kMarkOnLetterBits = 3;  // points and vowel signs on a letter of their writing system
constexpr double kMarkBits = 7;          // a combining mark on anything else
constexpr double kPunctuationBits = 7;   // punctuation and spaces beyond ASCII
constexpr double kSymbolBits = 12;       // symbols, other numbers, format characters
// What a symbol costs less where it stands as punctuation does ("№ 5", "© 2007").
constexpr double kSymbolAsPunctuation = kPunctuationBits - kSymbolBits;
constexpr double kCommonIdeographBits = 10;
constexpr double kCommonSyllableBits = 9;  // Hangul: a thousand or so make up nearly all of Korean
constexpr double kRareIdeographBits = 20;
// Less, for an ideograph in a word of two ideographs or more that ICU's dictionary of Chinese
// and Japanese holds ("分隔符", "忽略"): text in the right code page writes words, ideographs a
// wrong one reads seldom make one ("販採議蛍侯"), where one in this many of a text's ideographs
// at least stand in words (a Korean line read in GB 18030 makes "林家" by chance, one word in
// four). The words are looked for this far into a text.
constexpr double kDictionaryWordBits = 2;
constexpr qsizetype kDictionaryWordShare = 3;
constexpr qsizetype kDictionaryWordsLookedFor = 4096;
// A Japanese text holds at least this many kana, and they make up at least this share (its
// inverse) of its kana and ideographs.
constexpr qsizetype kFewestKanaOfJapanese = 4;
constexpr qsizetype kJapaneseKanaShare = 5;
constexpr double kStrayBits = 24;
// Words keep to one writing system and do not mix letters with digits: a letter of another
// writing system or a digit next to a letter costs this much more.
constexpr double kWordShapeBits = 6;

// No word holds one letter more than this many times in a row; DOS box drawing read as
// letters does.
constexpr int kMostRepeats = 3;
// Nor one letter at every other place more than this many times: a two-byte encoding read a
// byte a letter does.
constexpr int kMostAlternations = 3;
// Nor three letters in a row more than this many times; words longer than this many trigrams
// are looked at no further.
constexpr int kMostRecurrences = 2;
constexpr std::size_t kMostTrigrams = 64;
// Of the characters beyond ASCII of a plausible reading, fewer than this share are signs of a
// wrong reading.
constexpr double kSignShare = 0.2;
// A reading weighed only until it is plainly implausible stops where signs and pieces no encoding
// read make up this share of its characters beyond ASCII (at least of this many).
constexpr double kImplausibleShare = 2 * kSignShare;
constexpr qsizetype kFewestCounted = 64;
// Of the letters of a language a text holds, one in this many may be no letter of it: a foreign
// name in a long text.
constexpr qsizetype kLettersPerForeignName = 64;
// Of the ideographs and Hangul syllables of a plausible reading, at most this share are
// outside common use: Cantonese writes a few of its own in every sentence.
constexpr double kRareIdeographShare = 1.0 / 3;
// Letters of one writing system (with the Latin letters, which any text may quote) make up at
// least this share of the letters of a consistent reading.
constexpr double kConsistentShare = 0.8;
// Where readings are weighed against one another, a sign of a wrong reading costs as much as a
// piece no encoding read.
constexpr double kSignBits = kStrayBits;
// One reading costs clearly less than another where it costs at most this share of its bits.
constexpr double kClearlyCheaper = 0.9;
// Nor by less than a letter's bits more than a punctuation mark's: on a word or two, a letter
// in place of a dash says nothing of which reading is right.
constexpr double kLeastMargin = kLetterBits + 1;

// Counts letters by script and tells the share of the main writing system. Han ideographs
// belong to Chinese, Japanese (with the kana) and Korean (with Hangul) alike.
// Counts the letters of alphabets, syllabaries and abjads, each apart: in no language's text does
// one of them beyond ASCII stand for two in five of its letters, as a byte that UTF-8 writes
// again and again (the lead byte of Cyrillic) does, read in a code page. A short line may come
// near: "а" is a third of the letters of "аппаратная плавающая запятая". An ASCII letter may: "a"
// is a third of the letters of many a Malay line, and of "Alas, a bad day, and “small” at that."
// Ideographs and Hangul are not counted.
class LetterCounts {
public:
    void add(char32_t c) {
        const auto letter = char32_t(u_tolower(UChar32(c)));
        ++m_letters;
        // Open addressing in a small table: a text writes a few dozen letters.
        for (std::size_t i = (letter * 2654435761u) % kSlots, probes = 0; probes < kSlots; i = (i + 1) % kSlots, ++probes) {
            if (m_slots[i].second == 0) m_slots[i].first = letter;
            if (m_slots[i].first == letter) {
                ++m_slots[i].second;
                if (letter >= 0x80) m_most = std::max(m_most, m_slots[i].second);
                return;
            }
        }
    }

    // The letters beyond two in five of the text's that its most frequent letter beyond ASCII
    // stands for.
    qsizetype excess() const {
        if (m_letters < kFewestLetters) return 0;
        return std::max<qsizetype>(0, m_most - kMostShare * m_letters / kMostShareOf);
    }

private:
    static constexpr std::size_t kSlots = 256;
    static constexpr qsizetype kFewestLetters = 24;
    static constexpr qsizetype kMostShare = 2;  // in kMostShareOf
    static constexpr qsizetype kMostShareOf = 5;
    std::array<std::pair<char32_t, qsizetype>, kSlots> m_slots{};
    qsizetype m_letters = 0;
    qsizetype m_most = 0;
};

class WritingSystems {
public:
    void add(UScriptCode script) {
        ++m_all;
        for (auto& [known, letters] : m_letters) {
            if (known == script) {
                ++letters;
                return;
            }
        }
        m_letters.push_back({script, 1});
    }

    double mainShare() const {
        if (m_all == 0) return 1;
        const auto of = [&](UScriptCode script) {
            const auto it = std::find_if(m_letters.begin(), m_letters.end(), [&](const auto& entry) { return entry.first == script; });
            return it == m_letters.end() ? qsizetype(0) : it->second;
        };
        const qsizetype han = of(USCRIPT_HAN);
        qsizetype main = std::max({han + of(USCRIPT_HIRAGANA) + of(USCRIPT_KATAKANA), han + of(USCRIPT_BOPOMOFO), han + of(USCRIPT_HANGUL)});
        for (const auto& [script, letters] : m_letters) {
            if (script != USCRIPT_LATIN) main = std::max(main, letters);
        }
        return double(std::min(main + of(USCRIPT_LATIN), m_all)) / double(m_all);
    }

private:
    std::vector<std::pair<UScriptCode, qsizetype>> m_letters;  // a text has letters of few writing systems
    qsizetype m_all = 0;
};

// What a character is to the shape of a word. White space ends a word, and so does anything
// that is not a letter, a combining mark or a digit; a joiner may stand inside one.
enum class Kind : std::uint8_t { other, space, letter, mark, digit, joiner };
// Punctuation by where text puts it: quotation marks at a word's edge; guillemets there or
// between spaces; the apostrophe, a quotation mark too, also inside a word; an ellipsis at a
// word's end; a dash between spaces, an em dash also between two words written tight; the Hebrew
// maqaf after a Hebrew letter, before a word. The direction marks, the zero-width joiners, the
// numero, degree and copyright signs are symbols text puts beside some characters. asciiMark is
// ASCII punctuation, which a quotation mark may open or close.
enum class Edge : std::uint8_t { none, quotation, guillemet, apostrophe, ellipsis, dash, emDash, maqaf, directionMark, zeroWidthJoiner, numberSign, degrees, copyright, asciiMark };
enum class Case : std::uint8_t { none, small, capital };

// The small kana, which stand after a kana of their own syllabary; the small tsu (っ) may also
// stand after another small kana (ティッシュ).
enum class SmallKana : std::uint8_t { none, any, tsu };
SmallKana smallKana(char32_t c) {
    switch (c) {
    case 0x3063: case 0x30C3: case 0xFF6F: return SmallKana::tsu;
    case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3083: case 0x3085: case 0x3087: case 0x308E:
    case 0x3095: case 0x3096: case 0x30A1: case 0x30A3: case 0x30A5: case 0x30A7: case 0x30A9: case 0x30E3: case 0x30E5:
    case 0x30E7: case 0x30EE: case 0x30F5: case 0x30F6:
        return SmallKana::any;
    default: return (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF67 && c <= 0xFF6E) ? SmallKana::any : SmallKana::none;
    }
}

struct Character {
    float bits = 0;
    Kind kind = Kind::other;
    Case letterCase = Case::none;
    SmallKana small = SmallKana::none;
    std::int16_t system = -1;  // of a letter, in words; none for a letter that belongs with any text
    UScriptCode script = USCRIPT_INVALID_CODE;  // of a letter or mark
    bool impossible = false;
    bool rare = false;
    bool finalForm = false;  // a letter that ends a word
    bool accentedGreek = false;  // a Greek vowel with an accent
    bool ideograph = false;  // Han or a Hangul syllable
    bool consonant = false;  // of a script whose vowels are signs on consonants (Indic syllabic category)
    bool vowelAfterConsonant = false;  // a vowel written as a letter of its own after its consonant (Thai "า", "ำ")
    bool symbol = false;     // beyond ASCII, that does not stand beside letters
    bool control = false;    // a control character other than white space
    bool box = false;        // box drawing, which stands apart from letters and digits
    bool followsLetters = false;  // a symbol that may stand right after a letter
    bool ordinal = false;    // an ordinal indicator (º, ª)
    bool opening = false;    // punctuation beyond ASCII that only opens (low quotation marks, brackets)
    bool scripted = false;   // punctuation of some writing systems only (the Arabic question mark)
    bool endsSentence = false;  // ASCII punctuation after which a sentence begins
    LanguageAlphabets::Class letterClass = LanguageAlphabets::kNotWeighed;  // of a letter, the languages that hold it
    Edge edge = Edge::none;  // where punctuation stands in text
};

// In words, Han ideographs mix with kana and with Hangul; each other script is its own.
int wordSystem(UScriptCode script) {
    switch (script) {
    case USCRIPT_HIRAGANA: case USCRIPT_KATAKANA: case USCRIPT_BOPOMOFO: case USCRIPT_HANGUL: return USCRIPT_HAN;
    case USCRIPT_COMMON: case USCRIPT_INHERITED: case USCRIPT_INVALID_CODE: return -1;
    default: return script;
    }
}

// Full-width, mathematical and other compatibility forms of Latin letters stand in the text of
// any writing system: "ＡＩとＩｏＴ" is Japanese. A ligature a language writes (Dutch ĳ, and Ĳ
// opening a word) is a letter of its alphabet.
bool isCompatibilityLatin(UChar32 c, UScriptCode script) {
    if (script != USCRIPT_LATIN) return false;
    const auto type = static_cast<UDecompositionType>(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
    if (type == U_DT_NONE || type == U_DT_CANONICAL) return false;
    const LanguageAlphabets::Class letterClass = LanguageAlphabets::wordClassOf(char32_t(c));
    return letterClass == LanguageAlphabets::kNoLanguage || letterClass == LanguageAlphabets::kNotWeighed;
}

// Punctuation that stands inside words: the apostrophe, the middle dot, the Hebrew geresh and
// gershayim, the katakana middle dot; dashes and the zero-width joiners too.
bool isJoiner(char32_t c, int8_t type) {
    switch (c) {
    case 0x2019: case 0x02BC: case 0x00B7: case 0x05F3: case 0x05F4: case 0x30FB: case 0x200C: case 0x200D:
        return true;
    default: return type == U_DASH_PUNCTUATION;
    }
}

// Symbols that stand beside letters in text: degrees; trademark and copyright signs after them.
bool standsBesideLetters(char32_t c) { return c == 0x00B0 || c == 0x2103 || c == 0x2109; }
bool followsLetters(char32_t c) { return c == 0x2122 || c == 0x00AE || c == 0x00A9 || c == 0x2120; }

// Whether a character belongs to some writing systems only, as ICU's script extensions list them.
bool ofSomeScripts(UChar32 c) {
    std::array<UScriptCode, 8> scripts{};
    UErrorCode status = U_ZERO_ERROR;
    const int count = uscript_getScriptExtensions(c, scripts.data(), int(scripts.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) return true;
    return U_SUCCESS(status) && count > 0 && scripts[0] != USCRIPT_COMMON && scripts[0] != USCRIPT_INHERITED;
}

// The comma and full stop of Chinese and Japanese, which they write against an ASCII word on
// either side, and their brackets, which open before one and close after it ("「iPhone」、iPad。").
bool isCjkCommaOrFullStop(char32_t c) { return c == 0x3001 || c == 0x3002; }
bool isCjkBracket(char32_t c, UCharCategory type) { return c >= 0x3008 && c <= 0x3011 && u_charType(UChar32(c)) == type; }

// An abbreviation an ordinal indicator ends has at most this many letters ("Exª").
constexpr qsizetype kLettersOfAnAbbreviation = 3;

// Words opened by their final form that show Hebrew kept in visual order: one may be a chance
// reading of another code page's word ("ךגױטזה", ISO 8859-6's "يقصون").
constexpr qsizetype kFinalsOfVisualOrder = 2;

bool isFinalForm(char32_t c) {
    switch (c) {
    case 0x05DA: case 0x05DD: case 0x05DF: case 0x05E3: case 0x05E5:  // final kaf, mem, nun, pe, tsadi
    case 0x03C2:                                                     // final sigma
    case 0x0629: case 0x0649:                                        // teh marbuta, alef maksura
        return true;
    default: return false;
    }
}

// The letters written otherwise at the end of a word (above): Hebrew kaf, mem, nun, pe and
// tsadi, and sigma.
bool hasFinalForm(char32_t c) {
    return c == 0x05DB || c == 0x05DE || c == 0x05E0 || c == 0x05E4 || c == 0x05E6 || c == 0x03C3;
}

// The vowel points of Hebrew, the short vowels and sukun of Arabic, and the Thai vowels written
// above and below their consonant: a letter carries one.
bool isVowelMark(char32_t c) {
    return (c >= 0x05B0 && c <= 0x05BB) || c == 0x05C7 || (c >= 0x064B && c <= 0x0650) || c == 0x0652 ||
           c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || c == 0x0E47;
}

// The tone marks of Thai: a consonant carries one, after its vowel above or below.
bool isThaiToneMark(char32_t c) { return c >= 0x0E48 && c <= 0x0E4B; }

bool isHalfWidthKana(char32_t c) { return c >= 0xFF61 && c <= 0xFF9F; }

bool isFullWidthLatin(char32_t c) { return (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A); }

// Whether a character is a Greek vowel with an accent (tonos, oxia, varia or perispomeni).
bool isAccentedGreek(char32_t c) {
    if (!((c >= 0x0386 && c <= 0x03CE) || (c >= 0x1F00 && c <= 0x1FFF))) return false;
    const QString parts = QChar::decomposition(c);
    return std::any_of(parts.begin(), parts.end(), [](QChar part) {
        const char16_t mark = part.unicode();
        return mark == 0x0301 || mark == 0x0300 || mark == 0x0342 || mark == 0x0344;
    });
}

Character computeCharacter(char32_t c) {
    if (c < 0x80) {
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r') return {kSpaceBits, Kind::space};
        if (c < 0x20 || c == 0x7F) return {.bits = kStrayBits, .rare = true, .control = c != 0x1A};  // 0x1A ends a DOS file
        if (c == U'.' || c == U'!' || c == U'?' || c == U':' || c == U'(' || c == U'"' || c == U'-')
            return {.bits = kAsciiBits, .kind = Kind::other, .endsSentence = true, .edge = Edge::asciiMark};
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
            return {.bits = kAsciiBits, .kind = Kind::letter, .letterCase = c >= U'a' ? Case::small : Case::capital,
                    .system = USCRIPT_LATIN, .script = USCRIPT_LATIN};
        if (c >= U'0' && c <= U'9') return {kAsciiBits, Kind::digit};
        return {.bits = kAsciiBits, .kind = Kind::other, .edge = Edge::asciiMark};
    }
    // A piece no encoding read: it stands for what it lost, inside a word or between two.
    if (c == QChar::ReplacementCharacter) return {.bits = kStrayBits, .kind = Kind::joiner};
    const auto scalar = static_cast<UChar32>(c);
    const int8_t type = u_charType(scalar);
    switch (type) {
    case U_UNASSIGNED: case U_PRIVATE_USE_CHAR: case U_SURROGATE: case U_CONTROL_CHAR:  // C1 controls
        return {.bits = kStrayBits, .impossible = true, .rare = true};
    case U_LOWERCASE_LETTER: case U_UPPERCASE_LETTER: case U_TITLECASE_LETTER: case U_MODIFIER_LETTER: case U_OTHER_LETTER: {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(scalar, &status);
        const bool ideograph = script == USCRIPT_HAN || script == USCRIPT_HANGUL;
        const bool halfWidthKana = c >= 0xFF61 && c <= 0xFF9F;  // the single bytes of Shift JIS, seldom written now
        const bool common = !halfWidthKana && (!ideograph || commonCharacters().contains(c));
        // Spacing accents stand for symbols.
        if (c >= 0x02B0 && c <= 0x02FF && script == USCRIPT_COMMON) return {.bits = kSymbolBits, .rare = true, .symbol = true};
        // A Latin letter of no case is an ordinal indicator ("nº", "1.ª"): it ends an
        // abbreviation or a number, as a symbol that follows letters does, and opens no word.
        if (type == U_OTHER_LETTER && script == USCRIPT_LATIN && c < 0x100)
            return {.bits = kPunctuationBits, .symbol = true, .followsLetters = true, .ordinal = true};
        const Case letterCase = type == U_LOWERCASE_LETTER                                 ? Case::small
                                : type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER ? Case::capital
                                                                                           : Case::none;
        const double commonBits = script == USCRIPT_HANGUL ? kCommonSyllableBits : kCommonIdeographBits;
        const int32_t syllabic = u_getIntPropertyValue(scalar, UCHAR_INDIC_SYLLABIC_CATEGORY);
        return {.bits = float(halfWidthKana ? kSymbolBits : !ideograph ? kLetterBits : common ? commonBits : kRareIdeographBits),
                .kind = Kind::letter,
                .letterCase = letterCase,
                .small = smallKana(c),
                .system = std::int16_t(isCompatibilityLatin(scalar, script) ? -1 : wordSystem(script)),
                .script = script,
                .rare = !common,
                .finalForm = isFinalForm(c),
                .accentedGreek = isAccentedGreek(c),
                .ideograph = ideograph,
                .consonant = syllabic == U_INSC_CONSONANT,
                .vowelAfterConsonant = syllabic == U_INSC_VOWEL_DEPENDENT &&
                                       u_getIntPropertyValue(scalar, UCHAR_INDIC_POSITIONAL_CATEGORY) != U_INPC_VISUAL_ORDER_LEFT,
                .letterClass = LanguageAlphabets::classOf(c)};
    }
    case U_DECIMAL_DIGIT_NUMBER:  // a digit of an alphabet's own stands apart from its letters
        return {.bits = kLetterBits, .kind = Kind::digit, .symbol = c < 0xFF10 || c > 0xFF19};
    case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK: {
        UErrorCode status = U_ZERO_ERROR;
        return {.bits = kMarkBits, .kind = Kind::mark, .script = uscript_getScript(scalar, &status)};  // cheaper on its letter (below)
    }
    case U_SPACE_SEPARATOR: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
        return {kPunctuationBits, Kind::space};
    case U_DASH_PUNCTUATION: case U_START_PUNCTUATION: case U_END_PUNCTUATION: case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION: case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
        // The dagger and double dagger mark footnotes after a word, as symbols do, never before one.
        if (c == 0x2020 || c == 0x2021) return {.bits = kSymbolBits, .rare = true, .symbol = true, .followsLetters = true};
        // The per mille and per ten thousand signs follow a number, as a symbol does, never a word.
        if (c == 0x2030 || c == 0x2031) return {.bits = kSymbolBits, .rare = true, .symbol = true};
        // The vertical and small forms of CJK code pages lay out text, which plain text seldom does.
        if (const auto block = ublock_getCode(scalar); block == UBLOCK_VERTICAL_FORMS || block == UBLOCK_CJK_COMPATIBILITY_FORMS || block == UBLOCK_SMALL_FORM_VARIANTS)
            return {.bits = kSymbolBits, .kind = isJoiner(c, type) ? Kind::joiner : Kind::other, .rare = true};
        return {.bits = kPunctuationBits, .kind = isJoiner(c, type) ? Kind::joiner : Kind::other,
                .opening = u_getIntPropertyValue(scalar, UCHAR_LINE_BREAK) == U_LB_OPEN_PUNCTUATION, .scripted = ofSomeScripts(scalar),
                .endsSentence = true,
                .edge = c < 0x80                                             ? Edge::none
                        : c == 0x2019                                       ? Edge::apostrophe
                        : c == 0x00AB || c == 0x00BB || c == 0x2039 || c == 0x203A ? Edge::guillemet
                        : u_hasBinaryProperty(scalar, UCHAR_QUOTATION_MARK) ? Edge::quotation
                        : c == 0x2026                                       ? Edge::ellipsis
                        : c == 0x2014                                       ? Edge::emDash
                        : c == 0x05BE                                       ? Edge::maqaf
                        : type == U_DASH_PUNCTUATION                        ? Edge::dash
                                                                            : Edge::none};
    case U_FORMAT_CHAR:
        return {.bits = kSymbolBits, .kind = isJoiner(c, type) ? Kind::joiner : Kind::other, .rare = true,
                .edge = c == 0x200E || c == 0x200F ? Edge::directionMark : c == 0x200C || c == 0x200D ? Edge::zeroWidthJoiner : Edge::none};
    default:
        // A currency sign is as common in text as punctuation ("in €"); other symbols are rare.
        return {.bits = float(type == U_CURRENCY_SYMBOL ? kPunctuationBits : kSymbolBits), .rare = type != U_CURRENCY_SYMBOL,
                .symbol = !standsBesideLetters(c), .box = c >= 0x2500 && c <= 0x259F,
                .followsLetters = followsLetters(c), .edge = c == 0x2116 ? Edge::numberSign : c == 0x00B0 ? Edge::degrees : c == 0x00A9 ? Edge::copyright : Edge::none};
    }
}

// What computeCharacter gives, kept for each character of the Basic Multilingual Plane once one of
// its 256 neighbours is asked for: every reading asks for the same few thousand again and again.
Character characterOf(char32_t c) {
    if (c >= 0x10000) return computeCharacter(c);
    static std::array<std::atomic<const Character*>, 256> blocks{};
    std::atomic<const Character*>& slot = blocks[c >> 8];
    const Character* block = slot.load(std::memory_order_acquire);
    if (!block) {
        auto* fresh = new Character[256];
        for (char32_t k = 0; k < 256; ++k) fresh[k] = computeCharacter((c & ~char32_t(0xFF)) | k);
        if (slot.compare_exchange_strong(block, fresh, std::memory_order_acq_rel)) block = fresh;
        else delete[] fresh;  // another thread was first; `block` holds its table
    }
    return block[c & 0xFF];
}

// Follows the letters and digits of a word for what its shape costs.
class WordShape {
public:
    // What `current` costs beyond its own bits where it continues the word before it.
    double bitsOf(const Character& current) {
        if (current.kind == Kind::mark) return 0;  // a mark stands on the letter before it
        const Character previous = std::exchange(m_last, current);
        const Kind beforePrevious = std::exchange(m_beforeLast, previous.kind);
        const UScriptCode scriptLetterBefore = std::exchange(m_scriptOfLetterBeforeLast, previous.kind == Kind::letter ? previous.script : USCRIPT_INVALID_CODE);
        const bool latinBefore = scriptLetterBefore == USCRIPT_LATIN;
        const bool asciiMarkBefore = std::exchange(m_asciiMarkBeforeLast, previous.edge == Edge::asciiMark);
        const bool somethingBefore = m_seen++ >= 2;  // whether anything stood before the last character
        const bool numeroPending = std::exchange(m_numeroDegrees, false);
        const bool letterAloneBefore = std::exchange(m_letterOpensWord, current.kind == Kind::letter && current.script == USCRIPT_LATIN &&
                                                                            (m_seen == 1 || previous.kind == Kind::space || previous.edge == Edge::asciiMark));
        const bool numeroAfterLetter = std::exchange(m_numeroAfterLetter, current.edge == Edge::degrees && letterAloneBefore);
        // The numero sign before a number or its placeholder ("№ 5", "№%d") costs what
        // punctuation does.
        if (previous.edge == Edge::numberSign)
            return current.kind == Kind::digit || current.edge == Edge::asciiMark || current.kind == Kind::space ? kSymbolAsPunctuation : 0;
        // So does the degree sign where it stands for the numero: after a letter alone, before a
        // number, its placeholder or ASCII punctuation, a space between or none ("n° %d",
        // "[N°]"). A code page that reads its byte as a letter ending the word ("nį" of Mac
        // Central European) is then no cheaper; one that reads it before a word still is ("n°
        // fāidir" is Mac Central European's reading of code page 850's Irish "ní féidir").
        const bool numberAfterNumero = current.kind == Kind::digit || current.edge == Edge::asciiMark;
        if (numeroPending) return numberAfterNumero ? kSymbolAsPunctuation : 0;
        if (numeroAfterLetter) {
            m_numeroDegrees = current.kind == Kind::space;
            return numberAfterNumero ? kSymbolAsPunctuation : 0;
        }
        // And the copyright sign between white space, or opening the text, where it stands apart
        // before a year or a name ("© 2007", "Copyright © %s").
        if (previous.edge == Edge::copyright)
            return (!somethingBefore || beforePrevious == Kind::space) && current.kind == Kind::space ? kSymbolAsPunctuation : 0;
        // The left-to-right and right-to-left marks, which Windows-1255 and Windows-1256 write,
        // set the direction of the punctuation and white space beside them in Hebrew and Arabic
        // text: there, not between two letters nor against a Latin one, they cost what
        // punctuation does.
        if (previous.edge == Edge::directionMark) {
            const bool latinAfter = current.kind == Kind::letter && current.script == USCRIPT_LATIN;
            const bool besideNeutral = (somethingBefore && beforePrevious != Kind::letter) || current.kind != Kind::letter;
            return latinBefore || latinAfter || !besideNeutral ? 0 : kSymbolAsPunctuation;
        }
        // The zero-width non-joiner and joiner, which Windows-1256 writes, stand between two
        // letters of a script that joins them (Persian "کتاب‌ها"): there they cost what a letter
        // does.
        if (previous.edge == Edge::zeroWidthJoiner) {
            const bool joinsLetters = scriptLetterBefore != USCRIPT_INVALID_CODE && scriptLetterBefore != USCRIPT_LATIN &&
                                      current.kind == Kind::letter && current.script == scriptLetterBefore;
            return joinsLetters ? kLetterBits - kSymbolBits : 0;
        }
        const auto inWord = [](Kind kind) { return kind == Kind::letter || kind == Kind::digit; };
        // A quotation mark, dash or ellipsis where text puts one costs what a letter costs: a
        // code page that reads it as a letter glued to the word is no cheaper. A quotation mark
        // also opens or closes what ASCII punctuation begins or ends ("‘%s’", "“$@”"), and a
        // guillemet stands between spaces in French ("« %s »"). The apostrophe, which is also the
        // closing single quotation mark, stands inside words as well ("don’t"), and the em dash
        // between two words written tight ("was—as always—late"), and the Hebrew maqaf after a
        // Hebrew letter, before the word it joins ("ה־Caps Lock").
        const bool wordBefore = inWord(beforePrevious);
        const bool wordAfter = inWord(current.kind);
        const bool spaceBefore = beforePrevious == Kind::space;
        const bool spaceAfter = current.kind == Kind::space;
        const bool quotation = previous.edge == Edge::quotation || previous.edge == Edge::guillemet || previous.edge == Edge::apostrophe;
        const bool wellPlaced = (quotation &&
                                 (wordBefore != wordAfter || (spaceBefore && current.edge == Edge::asciiMark) || (asciiMarkBefore && spaceAfter))) ||
                                (previous.edge == Edge::guillemet && spaceBefore && spaceAfter) ||
                                (previous.edge == Edge::apostrophe && wordBefore && wordAfter) ||
                                (previous.edge == Edge::ellipsis && wordBefore && !wordAfter) ||
                                ((previous.edge == Edge::dash || previous.edge == Edge::emDash) && spaceBefore && spaceAfter) ||
                                (previous.edge == Edge::emDash && wordBefore && wordAfter) ||
                                (previous.edge == Edge::maqaf && scriptLetterBefore == USCRIPT_HEBREW && wordAfter);
        if (wellPlaced) return kLetterBits - kPunctuationBits;
        if (!inWord(previous.kind) || !inWord(current.kind)) return 0;
        const bool digitAmongLetters = previous.kind != current.kind;
        const bool systemChange = previous.system >= 0 && current.system >= 0 && previous.system != current.system;
        return digitAmongLetters || systemChange ? kWordShapeBits : 0;
    }

private:
    Character m_last;
    Kind m_beforeLast = Kind::space;
    UScriptCode m_scriptOfLetterBeforeLast = USCRIPT_INVALID_CODE;
    qsizetype m_seen = 0;  // characters weighed (marks aside)
    bool m_asciiMarkBeforeLast = false;
    bool m_letterOpensWord = false;    // whether the last character is a Latin letter that opens a word
    bool m_numeroAfterLetter = false;  // whether it is a degree sign after such a letter, alone in its word
    bool m_numeroDegrees = false;      // whether it is a space after that
};

// Whether the combining mark `c` may stand on a letter of `script`: a mark of that writing
// system (or of several, that among them), or one of none, as the combining accents are.
bool standsOn(UChar32 c, UScriptCode script) {
    if (uscript_hasScript(c, script)) return true;
    UErrorCode status = U_ZERO_ERROR;
    std::array<UScriptCode, 2> scripts{};
    const int count = uscript_getScriptExtensions(c, scripts.data(), int(scripts.size()), &status);
    return U_SUCCESS(status) && count == 1 && (scripts[0] == USCRIPT_INHERITED || scripts[0] == USCRIPT_COMMON);
}

// A letter of an alphabet, which spaces its words (not Han, kana or Hangul).
bool isOfAnAlphabet(const Character& character) {
    return character.kind == Kind::letter && character.system >= 0 && character.system != USCRIPT_HAN;
}

// Follows the letters that the languages' alphabets weigh (LanguageAlphabets), each with the
// marks written after it: a letter no language holds is a sign, and so is a word whose letters no
// one language holds together ("Şjóğleikhúsiğ"), once a word. Over the text, the letters of each
// writing system that the language fitting them best lacks are signs too: Estonian read in a
// Central European code page mixes Hungarian ő with Polish ą in words of their own, Bulgarian read
// as Macedonian holds ѓ beside ъ.
class LanguageFit {
public:
    void add(char32_t c, const Character& character) {
        if (character.kind == Kind::mark) {
            if (m_pending && m_marks.size() < kMostMarks) m_marks.append(QChar(char16_t(c)));
            return;
        }
        settle();
        const bool afterDigit = std::exchange(m_afterDigit, character.kind == Kind::digit);
        // An ordinal indicator after a number ("1º") is no letter of a word.
        if (character.kind == Kind::letter && !(afterDigit && character.letterClass == LanguageAlphabets::kNoLanguage)) {
            m_pending = c;
            m_pendingClass = character.letterClass;
            m_pendingScript = character.script;
        } else if (character.kind != Kind::joiner) {
            m_inWord = false;
        }
    }

    // The signs, and the letters borrowed, once the text has ended.
    struct Result {
        qsizetype signs = 0;
        qsizetype notTogether = 0;  // of them, letters some language holds, but none with the others
        qsizetype borrowed = 0;
    };
    Result finish() {
        settle();
        Result result{m_signs, m_mixedWords, 0};
        for (const ScriptLetters& letters : m_scripts) {
            const ScriptLetters::Fit fit = letters.fit();
            result.signs += fit.misfits;
            result.notTogether += fit.misfits;
            result.borrowed += fit.borrowed;
        }
        return result;
    }

private:
    using Holders = LanguageAlphabets::Holders;
    static constexpr qsizetype kMostMarks = 4;

    // The weighed letters of one writing system, by class, and those whose marks compose none.
    struct ScriptLetters {
        UScriptCode script;
        std::vector<std::pair<LanguageAlphabets::Class, qsizetype>> byClass;  // a text holds few classes
        std::vector<Holders> apart;

        // The letters that the language fitting them best neither holds nor borrows, and those it
        // borrows beyond as many as it holds; and those it borrows. The language that fits best
        // holds most of them less those it lacks (of languages that tie, the one that holds
        // most): one that holds a letter more but lacks every "ñ" of a Guarani text does not.
        struct Fit {
            qsizetype misfits = 0;
            qsizetype borrowed = 0;
        };
        Fit fit() const {
            std::vector<std::pair<const Holders*, qsizetype>> present;
            LanguageAlphabets::Languages candidates;  // whose alphabet holds one of the letters
            for (const auto& [letterClass, letters] : byClass) {
                present.push_back({&LanguageAlphabets::holdersOf(letterClass), letters});
                candidates |= present.back().first->alphabet;
            }
            for (const Holders& holders : apart) {
                present.push_back({&holders, 1});
                candidates |= holders.alphabet;
            }
            // Letters of one class, or of classes no alphabet holds, fit a language by themselves.
            if (present.size() < 2 || candidates.none()) return {};
            qsizetype bestHeld = -1;
            Fit best;
            for (std::size_t language = candidates._Find_first(); language < candidates.size(); language = candidates._Find_next(language)) {
                qsizetype held = 0;
                qsizetype borrowed = 0;
                qsizetype lacking = 0;
                for (const auto& [holders, letters] : present) {
                    held += holders->alphabet[language] ? letters : 0;
                    borrowed += !holders->alphabet[language] && holders->borrowing[language] ? letters : 0;
                    lacking += holders->borrowing[language] ? 0 : letters;
                }
                // A long text names a foreign place or person now and then; it borrows letters
                // (loanwords, Romanian ş for ș), not more than it holds.
                lacking = std::max<qsizetype>(0, lacking - held / kLettersPerForeignName) + std::max<qsizetype>(0, borrowed - held);
                const qsizetype fits = held - lacking;
                if (bestHeld < 0 || fits > bestHeld - best.misfits || (fits == bestHeld - best.misfits && held > bestHeld)) {
                    bestHeld = held;
                    best = {lacking, borrowed};
                }
            }
            return best;
        }
    };

    void settle() {
        if (!m_pending) return;
        const char32_t base = *std::exchange(m_pending, std::nullopt);
        const LanguageAlphabets::Letter letter =
            m_marks.isEmpty() ? LanguageAlphabets::Letter{m_pendingClass, std::nullopt} : LanguageAlphabets::letterOf(base, m_marks);
        m_marks.clear();
        if (letter.letterClass == LanguageAlphabets::kNotWeighed && !letter.apart) return;
        const Holders& holders = letter.apart ? *letter.apart : LanguageAlphabets::holdersOf(letter.letterClass);
        ScriptLetters& letters = lettersOf(m_pendingScript);
        if (letter.apart) letters.apart.push_back(*letter.apart);
        else {
            const auto it = std::find_if(letters.byClass.begin(), letters.byClass.end(), [&](const auto& entry) { return entry.first == letter.letterClass; });
            if (it != letters.byClass.end()) ++it->second;
            else letters.byClass.push_back({letter.letterClass, 1});
        }
        // A letter of the class the word's last one had leaves what holds the word as it was.
        const bool sameClass = m_inWord && !letter.apart && letter.letterClass == m_wordClass;
        m_wordClass = letter.apart ? LanguageAlphabets::kNotWeighed : letter.letterClass;
        if (sameClass && m_wordClassHeld) return;
        if (holders.borrowing.none()) {
            ++m_signs;
            m_wordClassHeld = false;
            return;
        }
        // A word mixes alphabets where no language's alphabet holds every letter of it that some
        // alphabet holds.
        if (holders.alphabet.none()) {
            m_wordClassHeld = false;
            return;
        }
        m_wordClassHeld = true;
        const bool mixed = m_inWord && (m_word & holders.alphabet).none();
        if (!m_inWord) m_mixedWord = false;
        if (mixed && !std::exchange(m_mixedWord, true)) {
            ++m_signs;
            ++m_mixedWords;
        }
        m_word = m_inWord && !mixed ? m_word & holders.alphabet : holders.alphabet;
        m_inWord = true;
    }

    ScriptLetters& lettersOf(UScriptCode script) {
        for (ScriptLetters& letters : m_scripts) {
            if (letters.script == script) return letters;
        }
        return m_scripts.emplace_back(ScriptLetters{script, {}, {}});
    }

    std::optional<char32_t> m_pending;  // the last letter, whose marks may follow
    LanguageAlphabets::Class m_pendingClass = LanguageAlphabets::kNotWeighed;
    UScriptCode m_pendingScript = USCRIPT_INVALID_CODE;
    QString m_marks;
    bool m_inWord = false;       // whether a weighed letter came since the word began
    bool m_afterDigit = false;
    bool m_mixedWord = false;    // whether the word was found mixed already
    LanguageAlphabets::Class m_wordClass = LanguageAlphabets::kNotWeighed;  // of the word's last weighed letter
    bool m_wordClassHeld = false;  // whether some alphabet holds that class, and the word was weighed with it
    LanguageAlphabets::Languages m_word;  // that hold every weighed letter of the word so far
    std::vector<ScriptLetters> m_scripts;
    qsizetype m_signs = 0;
    qsizetype m_mixedWords = 0;
};

// Counts the signs of a wrong reading (the header's list) among the characters beyond ASCII.
class Signs {
public:
    enum class Verdict { plain, markOnItsLetter, sign };

    Verdict add(char32_t c, const Character& character) {
        if (c >= 0x80 && character.kind != Kind::space && c != QChar::ReplacementCharacter) ++m_counted;
        // The micro sign stands before a unit's letters ("5 µm", "µ-meson"), never after a
        // letter, nor ending a word ("pycha'µ" is Latin-1's reading of ISO-8859-10's "pycha'ĩ").
        if (std::exchange(m_microBefore, false) && character.kind != Kind::letter && character.kind != Kind::joiner && c != U'-') ++m_signs;
        // A spacing accent stands alone where a text shows it ("the ¸ under a c"): one that opens a
        // word of letters or punctuation ("¸«Šak") is a byte of another code page.
        if (std::exchange(m_accentOpens, false) && character.kind != Kind::space) ++m_signs;
        m_accentOpens = character.symbol && c >= 0x80 && u_charType(UChar32(c)) == U_MODIFIER_SYMBOL && m_last.kind != Kind::letter &&
                        m_last.kind != Kind::digit;
        if (c == 0x00B5) {
            m_microBefore = true;
            if (m_last.kind == Kind::letter) ++m_signs;
        }
        if (std::exchange(m_ideographAfterLatin, false) && character.kind == Kind::letter && character.script == USCRIPT_LATIN &&
            !isFullWidthLatin(c))
            ++m_ideographsInLatinWords;
        const bool ideographsAfterSyllable = std::exchange(m_ideographAfterSyllable, false);
        if (ideographsAfterSyllable && character.script == USCRIPT_HANGUL) ++m_ideographsInKoreanWords;
        const bool syllablesAfterIdeograph = std::exchange(m_syllableAfterIdeograph, false);
        if (syllablesAfterIdeograph && character.script == USCRIPT_HAN) ++m_syllablesBetweenIdeographs;
        if (character.kind == Kind::mark) {
            const bool onItsLetter = m_base != USCRIPT_INVALID_CODE && standsOn(static_cast<UChar32>(c), m_base) &&
                                     (m_base != USCRIPT_THAI || m_baseConsonant) &&
                                     !(isVowelMark(c) && m_vowelOnBase) && !((isThaiToneMark(c) || isVowelMark(c)) && m_toneOnBase) &&
                                     ((c != 0x05C1 && c != 0x05C2) || m_baseCode == 0x05E9);  // shin and sin dots: on shin
            m_vowelOnBase = m_vowelOnBase || isVowelMark(c);
            m_toneOnBase = m_toneOnBase || isThaiToneMark(c);
            if (!onItsLetter) m_base = USCRIPT_INVALID_CODE;  // and the marks after it stand on nothing either
            return counted(!onItsLetter, Verdict::markOnItsLetter);
        }
        if (character.kind == Kind::joiner) {
            // The word goes on through it, but a mark after it stands on nothing; a lost piece
            // may have been a letter, and the zero-width joiners stand between a letter and its mark.
            if (c != QChar::ReplacementCharacter && c != 0x200C && c != 0x200D) m_base = USCRIPT_INVALID_CODE;
            m_unfinishedEnd = false;
            return Verdict::plain;
        }
        const Character previous = std::exchange(m_last, character);
        // Box drawing beside a letter or a digit.
        const bool letterOrDigit = character.kind == Kind::letter || character.kind == Kind::digit;
        const bool previousLetterOrDigit = previous.kind == Kind::letter || previous.kind == Kind::digit;
        if ((character.box && previousLetterOrDigit) || (previous.box && letterOrDigit)) ++m_signs;
        const char32_t previousCode = std::exchange(m_previousCode, c);
        // An ordinal indicator ends a number or an abbreviation ("1º", "nº", "Exª", "Sr.ª"):
        // after a digit, a full stop or a word of three ASCII letters at most that white space or
        // an ASCII bracket or quotation mark opens, and before no letter or digit. Out of place
        // it is two signs: a symbol glued to a word, and a letter no language's alphabet holds.
        const bool ordinalEnds = character.ordinal && (previous.kind == Kind::digit || previousCode == U'.' ||
                                                       (previous.kind == Kind::letter && m_wordLetters <= kLettersOfAnAbbreviation &&
                                                        m_wordAscii && m_wordAfterSpace));
        if (character.ordinal && !ordinalEnds) m_signs += 2;
        if (std::exchange(m_ordinalBefore, ordinalEnds) && letterOrDigit) ++m_signs;
        const bool afterAlphabet = std::exchange(m_afterAlphabet, isOfAnAlphabet(character));
        // An opening quotation mark or bracket right after a letter that no word follows.
        if (std::exchange(m_openingAfterLetter, false) && character.kind == Kind::space) ++m_signs;
        // Punctuation of other writing systems touching a letter ("؟Preguntas"), save Chinese and
        // Japanese punctuation where they write it against an ASCII word ("日傭、Gale。"): a
        // closing bracket only where one opened, alone it is Shift JIS's or Big5's reading of a
        // Latin code page ("f〉r", "Agust》").
        // A bracket of Chinese and Japanese, or a full-width square or curly one, that closes
        // where none opened ("｝弩湟【珊" is EUC-TW's reading of Windows-874's Thai); their
        // parenthesis closes a list's number ("1）") and stays out.
        const bool closing = isCjkBracket(c, U_END_PUNCTUATION) || c == 0xFF3D || c == 0xFF5D;
        const bool closesBracket = closing && m_bracketsOpen > 0;
        if (closing && !closesBracket) ++m_signs;
        if (closesBracket) --m_bracketsOpen;
        if (isCjkBracket(c, U_START_PUNCTUATION) || c == 0xFF3B || c == 0xFF5B) ++m_bracketsOpen;
        const bool scriptedBefore = previous.scripted && character.kind == Kind::letter && character.system >= 0 &&
                                    !uscript_hasScript(UChar32(previousCode), character.script) &&
                                    !(c < 0x80 && (isCjkCommaOrFullStop(previousCode) || isCjkBracket(previousCode, U_START_PUNCTUATION)));
        const bool scriptedAfter = character.scripted && previous.kind == Kind::letter && previous.system >= 0 &&
                                   !uscript_hasScript(UChar32(c), previous.script) &&
                                   !(previousCode < 0x80 && (isCjkCommaOrFullStop(c) || closesBracket));
        if (scriptedBefore || scriptedAfter) ++m_signs;
        if (character.kind != Kind::letter) {
            // A capital beyond ASCII alone as a word, but where a sentence begins.
            if (m_wordLetters == 1 && m_wordCapital && !m_wordBeginsSentence) ++m_signs;
            m_wordLetters = 0;
            m_wordKana = m_wordHangul = false;
            m_openingAfterLetter = character.opening && previous.kind == Kind::letter;
            // An ASCII apostrophe that opens a quotation, after white space, leaves a sentence to
            // begin where it would ("'Í lagi'"); one after a word closes one or elides ("'%s' è").
            const bool opensQuotation = c == U'\'' && (previousCode == 0 || previous.kind == Kind::space);
            if (character.endsSentence || c == U'\n' || c == U'\r') m_sentenceBegins = true;
            else if (character.kind != Kind::space && !opensQuotation) m_sentenceBegins = false;
            m_base = USCRIPT_INVALID_CODE;
            m_afterFinal = false;
            if (std::exchange(m_thaiVowelBefore, false)) ++m_signs;
            if (std::exchange(m_unfinishedEnd, false) && endsWord(c)) unfinishedEnd();
            m_unfinishedStart = false;
            const bool afterCaseSign = std::exchange(m_capitalAfterSmall, false);
            m_alternations = 0;
            m_lastEveryOther = false;
            endWordOfLetters();
            if (character.kind != Kind::digit) m_wordSystem = -1;
            // A digit right after a letter beyond ASCII, a letter following ("Preü0ö6edintele").
            m_digitAfterLetter = character.kind == Kind::digit && previous.kind == Kind::letter && previousCode >= 0x80;
            // Symbols and punctuation beyond ASCII right after a letter of an alphabet: a sign
            // if a letter follows them; a symbol is one already.
            const bool beyondAscii = c >= 0x80 && (character.kind == Kind::other || character.kind == Kind::digit);
            // A symbol after a letter of an alphabet is a sign itself; the letter after it is
            // the same misreading, not another.
            const bool symbolAfterAlphabet = beyondAscii && character.symbol && afterAlphabet && !character.followsLetters;
            // Nor is the capital before it another: "cafÃ©" is one letter read as two.
            if (symbolAfterAlphabet && afterCaseSign) --m_caseSigns;
            // Digits after it keep it glued: "overr›1k" is no word.
            m_glued = !symbolAfterAlphabet && ((beyondAscii && (afterAlphabet || m_glued)) || (character.kind == Kind::digit && m_glued));
            // An apostrophe keeps a symbol before it glued to the word after it ("€'hipotekare" is
            // Windows-1252's reading of code page 852's "Ç'hipotekare").
            m_symbolBefore = (!symbolAfterAlphabet && beyondAscii && character.symbol) || (c == U'\'' && m_symbolBefore);
            m_symbolAfterLetter = !symbolAfterAlphabet && beyondAscii && character.symbol && previous.kind == Kind::letter;
            // Spanish opens a sentence with ¡ and ¿; they never close a word ("dramatisering¡").
            const bool invertedAfterLetter = (c == 0x00A1 || c == 0x00BF) && previous.kind == Kind::letter;
            // A bullet (Thai's fongman too) opens an item or stands between two; glued to the end
            // of a word it is a letter read as one ("pu•" is Windows' reading of code page 850's
            // "può", "สธท๏" Windows-874's of EUC-JP's "文件").
            const bool bulletAfterLetter = (c == 0x2022 || c == 0x0E4F) && previous.kind == Kind::letter;
            return counted(symbolAfterAlphabet || invertedAfterLetter || bulletAfterLetter, Verdict::plain);
        }
        if (std::exchange(m_digitAfterLetter, false)) ++m_signs;
        // A vowel of Thai or Lao written as a letter after its consonant follows one, its marks
        // between, or another such vowel ("เกาะ"); opening a word it is a sign ("ำวัวิ" is ISO
        // 8859-6's Arabic in Windows-874).
        if (character.vowelAfterConsonant && !(previous.kind == Kind::letter && (previous.consonant || previous.vowelAfterConsonant)))
            ++m_signs;
        // Kana and Hangul in one word: Japanese writes no Hangul, Korean no kana.
        const bool kana = character.script == USCRIPT_HIRAGANA || character.script == USCRIPT_KATAKANA;
        const bool hangul = character.script == USCRIPT_HANGUL;
        if ((kana && m_wordHangul && !m_wordKana) || (hangul && m_wordKana && !m_wordHangul)) ++m_signs;
        m_wordKana = m_wordKana || kana;
        m_wordHangul = m_wordHangul || hangul;
        if (m_wordLetters++ == 0) {
            m_wordAfterSpace = previousCode == 0 || previous.kind == Kind::space || previousCode == U'(' || previousCode == U'[' ||
                               previousCode == U'"' || previousCode == U'\'';
            m_wordAscii = true;
            m_wordBeginsSmall = character.letterCase == Case::small;
            m_wordBeginsSentence = m_sentenceBegins;
            m_capitals = 0;
            m_capitalBeyondAscii = false;
            m_wordCaseSigns = 0;
        }
        // A small letter after two capitals of which one is beyond ASCII ("ĢChourchoc'h", "MÓrquez"):
        // a letter beyond ASCII read in the wrong case.
        if (character.letterCase == Case::small && m_capitals >= 2 && m_capitalBeyondAscii) ++m_signs;
        if (character.letterCase == Case::capital) {
            m_capitalBeyondAscii = (m_capitals == 0 ? false : m_capitalBeyondAscii) || c >= 0x80;
            ++m_capitals;
        } else {
            m_capitals = 0;
            m_capitalBeyondAscii = false;
        }
        m_wordCapital = character.letterCase == Case::capital && c >= 0x80 && isOfAnAlphabet(character);
        m_wordAscii = m_wordAscii && c < 0x80;
        m_sentenceBegins = false;
        m_base = character.script;
        m_baseCode = c;
        m_baseConsonant = character.consonant;
        m_vowelOnBase = false;
        m_toneOnBase = false;
        // A letter with a final form ending a word of two letters or more in it.
        const bool inWord = previous.kind == Kind::letter && previous.script == character.script;
        m_unfinishedEnd = hasFinalForm(c) && inWord;
        m_unfinishedEndHebrew = character.script == USCRIPT_HEBREW;
        // Hebrew kept in visual order, each word reversed, opens its words with their final forms
        // and never with a letter that has one.
        if (std::exchange(m_finalOpening, false) && inWord) ++m_hebrewFinalsOpeningWords;
        if (character.script == USCRIPT_HEBREW) {
            if ((character.finalForm && inWord) || (std::exchange(m_unfinishedStart, false) && inWord)) ++m_hebrewFinalsOutOfVisualOrder;
            const bool opensWord = !inWord && (previousCode == 0 || endsWord(previousCode));
            m_unfinishedStart = hasFinalForm(c) && opensWord;
            // A final form opening a word, followed by a letter of it (checked as the next comes).
            m_finalOpening = character.finalForm && opensWord;
        } else {
            m_finalOpening = false;
        }
        // Full-width Latin, which stands among ideographs, beside an ASCII letter in one word.
        const bool widthsMixed = previous.kind == Kind::letter &&
                                 ((isFullWidthLatin(c) && previousCode < 0x80) || (c < 0x80 && isFullWidthLatin(previousCode)) ||
                                  (isHalfWidthKana(c) && previousCode < 0x80) || (c < 0x80 && isHalfWidthKana(previousCode)));
        // A symbol between two letters of any writing system, ideographs among them.
        const bool amongLetters = std::exchange(m_symbolAfterLetter, false);
        // A small kana after anything but a kana of its syllabary.
        const bool kanaBefore = previous.kind == Kind::letter && previous.script == character.script &&
                                (previous.small == SmallKana::none || character.small == SmallKana::tsu);
        const bool misplacedSmall = character.small != SmallKana::none && !kanaBefore;
        // A Thai vowel written before its consonant, and that consonant missing.
        const bool noConsonant = std::exchange(m_thaiVowelBefore, c >= 0x0E40 && c <= 0x0E44) && !(character.consonant && character.script == USCRIPT_THAI);
        // Kana iteration marks repeat a kana of their own syllabary.
        const bool iterationMisplaced = ((c == 0x309D || c == 0x309E) && previous.script != USCRIPT_HIRAGANA) ||
                                        ((c == 0x30FD || c == 0x30FE) && previous.script != USCRIPT_KATAKANA);
        // Degrees stand after a number and before a unit's capital ("20°C"), never before a small
        // letter beyond ASCII ("°λ" is ISO 8859-7's reading of GBK's "半").
        const bool afterDegrees = previousCode == 0x00B0 && character.letterCase == Case::small;
        // A bullet opens an item, a space or a capital after it, never a small letter or one of
        // no case beyond ASCII ("•אְא" is Windows-1255's reading of Mac Cyrillic's "Хаја").
        const bool afterBullet = previousCode == 0x2022 && c >= 0x80 && character.letterCase != Case::capital;
        // Greek sets one accent on a word, a second only two syllables or more after it ("όνομά
        // μου"): never on two letters in a row ("βήέφο" is ISO 8859-7's reading of Cyrillic).
        const bool accentsInARow = character.accentedGreek && previous.accentedGreek;
        const bool afterGlue = std::exchange(m_glued, false);
        const bool afterSymbol = std::exchange(m_symbolBefore, false);
        const bool glued = (afterGlue || afterSymbol) && isOfAnAlphabet(character);
        // Ideographs and kana hold letters of alphabets among them (a physics text's ω and π), and
        // common ideographs follow Latin letters ("iPhone用").
        const bool afterOther = m_wordSystem >= 0 && character.system >= 0 && m_wordSystem != character.system &&
                                (character.system != USCRIPT_HAN || character.rare) && m_wordSystem != USCRIPT_HAN;
        const bool capitalAfterSmall = character.letterCase == Case::capital && previous.kind == Kind::letter &&
                                       previous.letterCase == Case::small && previous.script == character.script &&
                                       character.system >= 0 && previous.system >= 0 &&
                                       (character.script != USCRIPT_LATIN || c >= 0x80 || previousCode >= 0x80);
        bool afterFinal = std::exchange(m_afterFinal, character.finalForm) && character.script == previous.script &&
                          previous.kind == Kind::letter;
        if (afterFinal && character.script == USCRIPT_HEBREW) {
            ++m_hebrewFinalsOutOfLogicalOrder;
            afterFinal = false;
        }
        m_repeats = previous.kind == Kind::letter && c == previousCode ? m_repeats + 1 : 0;
        const bool everyOther = previous.kind == Kind::letter && c == m_codeBeforePrevious && c != previousCode;
        if (everyOther) ++m_alternations;
        else if (!std::exchange(m_lastEveryOther, false)) m_alternations = 0;
        m_lastEveryOther = everyOther;
        m_codeBeforePrevious = previous.kind == Kind::letter ? previousCode : 0;
        const bool alternating = m_alternations > kMostAlternations && c >= 0x80;
        const bool repeated = m_repeats >= kMostRepeats && c >= 0x80 && u_charType(UChar32(c)) != U_MODIFIER_LETTER;
        // Trigrams of a word that come back again and again: a two- or four-byte encoding read
        // a byte a letter (EUC-TW's "ОнгЁОнгх"). Every letter of the word makes them, ASCII too:
        // Finnish "pääkäyttäjä" writes ä five times, in no trigram twice.
        const bool recurring = isOfAnAlphabet(character) && recurs(c) && c >= 0x80;
        if (capitalAfterSmall) ++m_caseSigns;
        if (capitalAfterSmall && m_wordBeginsSmall) ++m_caseSignsInSmallWords;
        // A name that begins small takes one capital inside ("вКонтакте"); a word that takes them
        // again and again is read in the wrong case (code page 737's Greek in code page 866,
        // "мзжйлЮихЭждлШа").
        if (capitalAfterSmall && m_wordBeginsSmall && ++m_wordCaseSigns >= 2) ++m_signs;
        // Where more capitals follow, it is no name's capital but a word read in the wrong case.
        if (std::exchange(m_capitalAfterSmall, capitalAfterSmall) && character.letterCase == Case::capital &&
            previous.script == character.script)
            ++m_capitalRuns;
        if (character.system == USCRIPT_HAN) {
            ++m_ideographs;
            m_ideographAfterLatin = previous.kind == Kind::letter && previous.script == USCRIPT_LATIN && !isFullWidthLatin(previousCode);
            m_ideographAfterSyllable =
                character.script == USCRIPT_HAN && (previous.script == USCRIPT_HANGUL || (previous.script == USCRIPT_HAN && ideographsAfterSyllable));
            m_syllableAfterIdeograph =
                character.script == USCRIPT_HANGUL && (previous.script == USCRIPT_HAN || (previous.script == USCRIPT_HANGUL && syllablesAfterIdeograph));
        }
        const int wordSystem = std::exchange(m_wordSystem, character.system >= 0 ? character.system : m_wordSystem);
        // ASCII letters after a Hebrew prefix (בGoogle) or inside Japanese (iPhoneとiPad) are no sign;
        // after a letter of another alphabet they are.
        const bool asciiAfterOther = afterOther && wordSystem != USCRIPT_HEBREW && wordSystem != USCRIPT_HAN;
        if (c < 0x80) return counted(glued || asciiAfterOther || widthsMixed, Verdict::plain);
        return counted(afterOther || glued || afterFinal || repeated || alternating || recurring || amongLetters || misplacedSmall ||
                           noConsonant || iterationMisplaced || widthsMixed || afterDegrees || afterBullet || accentsInARow,
                       Verdict::plain);
    }

    // The end of the text ends its last word.
    void finish() {
        if (m_wordLetters == 1 && m_wordCapital && !m_wordBeginsSentence) ++m_signs;
        if (m_microBefore) ++m_signs;
        // Chinese, Japanese and Korean hold Latin words ("iPhone和iPad"), but their ideographs and
        // syllables stand beside one another too; where two or more stand alone inside a Latin
        // word each, and they are most of them ("Y茅benes"; Big5 reads a Galician text in GBK as
        // "Coalici車n", and its accented letters at a word's end, "marr芍", as ideographs that end
        // a word), those are Latin letters read two bytes at a time.
        if (m_ideographsInLatinWords >= 2 && 2 * m_ideographsInLatinWords > m_ideographs) m_signs += m_ideographsInLatinWords;
        // Korean writes ideographs as words of their own, a particle after them ("國語를"); two
        // or more stretches of them each between syllables ("빎禱엊", "괩蠟例빽"), or of syllables
        // between ideographs ("茁장循쟎經" of Serbian in Mac Cyrillic), are another text read as
        // Korean.
        const qsizetype mixedStretches = m_ideographsInKoreanWords + m_syllablesBetweenIdeographs;
        if (mixedStretches >= 2) m_signs += mixedStretches;
        if (std::exchange(m_thaiVowelBefore, false)) ++m_signs;
        if (std::exchange(m_unfinishedEnd, false)) unfinishedEnd();
        // Hebrew's final forms out of place, in logical order; none where the text is plainly
        // kept in visual order: final forms open its words and none stands elsewhere.
        const bool visualOrder = m_hebrewFinalsOpeningWords >= kFinalsOfVisualOrder && m_hebrewFinalsOutOfVisualOrder == 0;
        if (!visualOrder) m_signs += m_hebrewFinalsOutOfLogicalOrder;
    }

    qsizetype signs() const { return m_signs; }
    qsizetype caseSigns() const { return m_caseSigns; }
    qsizetype caseSignsInSmallWords() const { return m_caseSignsInSmallWords; }
    qsizetype capitalRuns() const { return m_capitalRuns; }
    qsizetype countedCharacters() const { return m_counted; }

private:
    void unfinishedEnd() {
        if (m_unfinishedEndHebrew) ++m_hebrewFinalsOutOfLogicalOrder;
        else ++m_signs;
    }

    Verdict counted(bool sign, Verdict otherwise) {
        m_signs += sign ? 1 : 0;
        return sign ? Verdict::sign : otherwise;
    }

    Character m_last;
    char32_t m_previousCode = 0;                // of m_last
    bool m_ordinalBefore = false;               // right after an ordinal indicator that ends a word or number
    bool m_wordAfterSpace = false;              // the word opens the text or follows white space, an ASCII bracket or quotation mark
    bool m_wordAscii = false;                   // its letters are ASCII ones
    int m_wordSystem = -1;                      // of the word's last letter
    UScriptCode m_base = USCRIPT_INVALID_CODE;  // of the letter a mark here would stand on
    char32_t m_baseCode = 0;
    bool m_baseConsonant = false;               // that letter is a consonant (a Thai mark stands on one)
    bool m_afterAlphabet = false;               // right after a letter of an alphabet, joiners aside
    bool m_glued = false;                       // after symbols or punctuation right after such a letter
    bool m_symbolBefore = false;                // right after a symbol beyond ASCII
    bool m_symbolAfterLetter = false;           // right after a symbol right after a letter
    bool m_thaiVowelBefore = false;             // right after a Thai vowel that stands before its consonant
    bool m_afterFinal = false;                  // after a final form, its marks aside
    qsizetype m_bracketsOpen = 0;               // brackets of Chinese and Japanese, and full-width square and curly ones, open
    bool m_accentOpens = false;                 // right after a spacing accent that no letter or digit is before
    bool m_unfinishedEnd = false;               // after a letter that a word does not end with
    bool m_unfinishedEndHebrew = false;         // that letter is Hebrew
    bool m_unfinishedStart = false;             // after a Hebrew letter with a final form that opens a word
    qsizetype m_hebrewFinalsOutOfLogicalOrder = 0;
    qsizetype m_hebrewFinalsOutOfVisualOrder = 0;
    qsizetype m_hebrewFinalsOpeningWords = 0;  // of words of two letters or more
    bool m_finalOpening = false;               // after a Hebrew final form that opens a word
    bool m_wordKana = false;                    // whether the word holds kana
    bool m_wordHangul = false;                  // or Hangul
    bool m_vowelOnBase = false;                 // a vowel mark stands on the letter before
    bool m_toneOnBase = false;                  // a Thai tone mark does
    int m_repeats = 0;                          // of the last letter right before it
    int m_alternations = 0;                     // of the letter two places back, every other place
    bool m_lastEveryOther = false;
    char32_t m_codeBeforePrevious = 0;
    std::array<std::uint64_t, 3> m_lastLetters{};  // of the word, for its trigrams
    std::vector<std::pair<std::uint64_t, int>> m_trigrams;
    qsizetype m_counted = 0;
    qsizetype m_signs = 0;
    qsizetype m_caseSigns = 0;
    qsizetype m_caseSignsInSmallWords = 0;
    bool m_wordBeginsSmall = false;    // whether the word's first letter is a small one
    qsizetype m_wordCaseSigns = 0;     // capitals after a small letter in the word so far
    qsizetype m_capitalRuns = 0;
    bool m_capitalAfterSmall = false;  // the last letter
    qsizetype m_wordLetters = 0;       // of the word so far
    int m_capitals = 0;                // capitals in a row right before
    bool m_digitAfterLetter = false;   // right after a digit right after a letter beyond ASCII
    bool m_capitalBeyondAscii = false; // whether one of them is beyond ASCII
    bool m_wordCapital = false;        // whether its last letter is a capital beyond ASCII
    bool m_wordBeginsSentence = false;
    bool m_sentenceBegins = true;      // whether a word here would begin a sentence
    bool m_openingAfterLetter = false; // right after an opening mark right after a letter
    bool m_microBefore = false;        // right after a micro sign
    bool m_ideographAfterLatin = false; // right after an ideograph or syllable right after a Latin letter
    qsizetype m_ideographs = 0;        // letters of Chinese, Japanese and Korean
    qsizetype m_ideographsInLatinWords = 0;  // of them, those between two Latin letters
    bool m_ideographAfterSyllable = false;    // right after ideographs right after a Hangul syllable
    qsizetype m_ideographsInKoreanWords = 0;  // stretches of ideographs between two syllables
    bool m_syllableAfterIdeograph = false;    // right after syllables right after an ideograph
    qsizetype m_syllablesBetweenIdeographs = 0;  // stretches of syllables between two ideographs

    // Whether the trigram `c` ends has come twice before in this word.
    bool recurs(char32_t c) {
        m_lastLetters = {m_lastLetters[1], m_lastLetters[2], c};
        if (m_lastLetters[0] == 0 || m_trigrams.size() >= kMostTrigrams) return false;
        const std::uint64_t trigram = m_lastLetters[0] << 42 | m_lastLetters[1] << 21 | m_lastLetters[2];
        for (auto& [seen, times] : m_trigrams) {
            if (seen == trigram) return ++times > kMostRecurrences;
        }
        m_trigrams.push_back({trigram, 1});
        return false;
    }

    // Where a word ends for certain: at white space or a full stop, a comma, a colon or the
    // like, not at an apostrophe or quotation mark that may stand inside an abbreviation.
    static bool endsWord(char32_t c) {
        switch (c) {
        case U' ': case U'\t': case U'\n': case U'\r': case U'\f': case U'.': case U',': case U';': case U':': case U'!': case U'?':
            return true;
        default: return false;
        }
    }

    void endWordOfLetters() {
        m_lastLetters = {};
        m_trigrams.clear();
    }
};

// Each character of `text`, a pair of surrogates as one.
template <typename Visit>
void forEachCharacter(QStringView text, Visit&& visit) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!visit(c)) return;
    }
}

// Each character of valid UTF-8 `bytes`.
template <typename Visit>
void forEachCharacter(QByteArrayView bytes, Visit&& visit) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const auto* const end = data + bytes.size();
    while (data < end) {
        char32_t c = *data++;
        if (c >= 0xC0) {
            const int following = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0x3F >> following;
            for (int k = 0; k < following && data < end; ++k) c = c << 6 | (*data++ & 0x3F);
        }
        if (!visit(c)) return;
    }
}

template <typename Text>
bool oneWritingSystem(Text word, Punctuation punctuation) {
    int system = -1;  // of the letters beyond ASCII
    qsizetype letters = 0;
    qsizetype asciiLetters = 0;
    bool one = true;
    int lastSystem = -1;  // of the letter a mark stands on
    forEachCharacter(word, [&](char32_t c) {
        const Character character = characterOf(c);
        if (character.kind == Kind::letter) lastSystem = character.system;
        if (character.kind == Kind::letter && c < 0x80) ++asciiLetters;
        if (character.kind == Kind::mark && lastSystem < 0) one = false;
        if (character.kind == Kind::letter && c >= 0x80) {
            const bool halfWidthKana = c >= 0xFF61 && c <= 0xFF9F;
            if (character.system < 0 || halfWidthKana || (system >= 0 && system != character.system)) one = false;
            system = character.system;
            ++letters;
        }
        one = one && !character.impossible;
        return one;
    });
    if (system < 0) return one && punctuation == Punctuation::counts;  // ASCII letters with punctuation or symbols beyond ASCII
    if (system == USCRIPT_LATIN) letters += asciiLetters;
    return one && letters >= 2;
}

}  // namespace

namespace {

bool looksLikeText(const Assessment& assessment) {
    const bool commonIdeographs =
        double(assessment.rareIdeographs) <= kRareIdeographShare * double(assessment.rareIdeographs + assessment.ideographs);
    return assessment.possible && 4 * assessment.controls <= assessment.visible && commonIdeographs &&
           assessment.punctuation <= assessment.lettersAndDigits;
}

}  // namespace

bool Assessment::plausible() const { return looksLikeText(*this) && signShare() < kSignShare; }

bool Assessment::consistent() const { return plausible() && writingSystemShare >= kConsistentShare; }

bool Assessment::ofOneWritingSystem() const { return looksLikeText(*this) && letters > 0 && writingSystemShare >= kConsistentShare; }

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

bool isIdeograph(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(UChar32(c), &status) == USCRIPT_HAN;
}

// The ideographs of the opening of `text` that ICU's word breaks put in words of two ideographs
// or more: the words of its dictionary of Chinese and Japanese. Kana the rules keep together
// whatever they spell, and words of one ideograph tell nothing.
qsizetype ideographsInDictionaryWords(QStringView text) {
    UErrorCode status = U_ZERO_ERROR;
    thread_local const std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(ubrk_open(UBRK_WORD, "", nullptr, 0, &status));
    if (!iterator) return 0;
    const QStringView opening = text.first(std::min(text.size(), kDictionaryWordsLookedFor));
    status = U_ZERO_ERROR;
    ubrk_setText(iterator.get(), reinterpret_cast<const UChar*>(opening.utf16()), int32_t(opening.size()), &status);
    if (U_FAILURE(status)) return 0;
    qsizetype inWords = 0;
    for (int32_t begin = ubrk_first(iterator.get()), end = ubrk_next(iterator.get()); end != UBRK_DONE; begin = end, end = ubrk_next(iterator.get())) {
        qsizetype ideographs = 0;
        forEachCharacter(opening.sliced(begin, end - begin), [&](char32_t c) {
            ideographs += isIdeograph(c) ? 1 : 0;
            return true;
        });
        if (ideographs >= 2) inWords += ideographs;
    }
    ubrk_setText(iterator.get(), nullptr, 0, &status);
    return inWords;
}

}  // namespace

Assessment assess(QStringView text, std::optional<double> limitBits, Stop stop) {
    // A text is weighed as a reader sees it: letters its bytes write apart from their accents
    // (Windows-1258, text typed decomposed) are weighed composed.
    if (!text.isEmpty()) {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* const nfc = unorm2_getNFCInstance(&status);
        if (U_SUCCESS(status)) {
            const int32_t length = int32_t(text.size());
            const auto* const units = reinterpret_cast<const UChar*>(text.utf16());
            const int32_t normalUpTo = unorm2_spanQuickCheckYes(nfc, units, length, &status);
            if (U_SUCCESS(status) && normalUpTo < length) {
                QString composed(text.size(), Qt::Uninitialized);
                const int32_t size = unorm2_normalize(nfc, units, length, reinterpret_cast<UChar*>(composed.data()), length, &status);
                if (U_SUCCESS(status) && size != length) return assess(QStringView(composed).first(size), limitBits, stop);
            }
        }
    }
    Assessment assessment;
    WritingSystems systems;
    LetterCounts letterCounts;
    WordShape word;
    Signs signs;
    LanguageFit languages;
    int checked = 0;
    UScriptCode lastLetter = USCRIPT_INVALID_CODE;  // the script of the letter a mark stands on
    qsizetype kana = 0;
    qsizetype commonButNotInJapanese = 0;  // ideographs in common use in Chinese only
    qsizetype ideographs = 0;              // Han
    bool whole = true;                     // whether every character was weighed
    forEachCharacter(text, [&](char32_t c) {
        Character character = characterOf(c);
        if (character.kind == Kind::letter && wordSystem(character.script) >= 0) systems.add(character.script);
        if (character.kind == Kind::letter && !character.ideograph) letterCounts.add(c);
        languages.add(c, character);
        if (character.kind == Kind::letter) lastLetter = character.script;
        // Points and vowel signs on their letters, which Arabic, unlike Hebrew, writes seldom. An
        // accent written apart on a Latin letter costs what a letter does: it is one, decomposed,
        // and a code page that reads a letter's byte as an accent is no cheaper for it (Windows-1258's
        // "Ḿ-chaoimhneil" for Scottish Gaelic's "Mì-chaoimhneil").
        if (signs.add(c, character) == Signs::Verdict::markOnItsLetter && lastLetter != USCRIPT_ARABIC)
            character.bits = lastLetter == USCRIPT_LATIN ? kLetterBits : kMarkOnLetterBits;
        const double bits = character.bits + word.bitsOf(character);
        assessment.bits += bits;
        if (c >= 0x80) assessment.bitsBeyondAscii += bits;
        assessment.possible = assessment.possible && !character.impossible;
        if (character.kind == Kind::letter) ++assessment.letters;
        if (c == QChar::ReplacementCharacter) ++assessment.unread;
        if (character.rare) ++assessment.rare;
        if (character.ideograph) ++(character.rare ? assessment.rareIdeographs : assessment.ideographs);
        if (character.kind == Kind::letter && (character.script == USCRIPT_HIRAGANA || character.script == USCRIPT_KATAKANA) && !isHalfWidthKana(c)) ++kana;
        if (character.ideograph && !character.rare && character.script == USCRIPT_HAN && !commonCharacters().containsJapanese(c))
            ++commonButNotInJapanese;
        if (character.control) ++assessment.controls;
        if (character.kind != Kind::space) ++assessment.visible;
        if (c >= 0x80 && (character.kind == Kind::other || character.kind == Kind::joiner) && c != QChar::ReplacementCharacter)
            ++assessment.punctuation;
        if (character.kind == Kind::letter || character.kind == Kind::digit) ++assessment.lettersAndDigits;
        if (stop == Stop::whenImplausible && (++checked & 0xFF) == 0 &&
            kImplausibleShare * double(signs.signs() + assessment.unread) > double(std::max<qsizetype>(signs.countedCharacters(), kFewestCounted))) {
            assessment.possible = false;
            return whole = false;
        }
        if (character.script == USCRIPT_HAN) ++ideographs;
        whole = !(limitBits && (!assessment.possible || assessment.bits > *limitBits));
        return whole;
    });
    signs.finish();
    assessment.han = ideographs;
    if (whole && ideographs >= 2) {
        const qsizetype inWords = ideographsInDictionaryWords(text);
        if (kDictionaryWordShare * inWords >= std::min(ideographs, kDictionaryWordsLookedFor)) {
            assessment.hanInWords = inWords;
            const double less = kDictionaryWordBits * double(inWords);
            assessment.bits -= less;
            assessment.bitsBeyondAscii -= less;
        }
    }
    // Japanese text (four kana or more, and a fifth of its kana and ideographs at least) is
    // written in the ideographs Japanese uses: one in common use in Chinese alone costs what a rare
    // one does there (GBK's "要心深" read as EUC-JP's "勣伉侮" between kana), but stays out of the
    // share of rare ideographs: one among a line of kana ("かけあえよ蹼キッツ") is no misreading.
    const bool japanese = kana >= kFewestKanaOfJapanese && kJapaneseKanaShare * kana >= kana + assessment.ideographs + assessment.rareIdeographs;
    if (japanese && commonButNotInJapanese > 0) {
        const double more = (kRareIdeographBits - kCommonIdeographBits) * double(commonButNotInJapanese);
        assessment.bits += more;
        assessment.bitsBeyondAscii += more;
        assessment.rare += commonButNotInJapanese;
    }
    const LanguageFit::Result fit = languages.finish();
    assessment.signs = signs.signs() + fit.signs + letterCounts.excess();
    assessment.alphabetSigns = fit.notTogether;
    assessment.borrowed = fit.borrowed;
    assessment.bits += kBorrowedLetterBits * double(fit.borrowed);
    assessment.bitsBeyondAscii += kBorrowedLetterBits * double(fit.borrowed);
    assessment.caseSigns = signs.caseSigns();
    assessment.caseSignsInSmallWords = signs.caseSignsInSmallWords();
    assessment.capitalRuns = signs.capitalRuns();
    assessment.counted = signs.countedCharacters();
    assessment.writingSystemShare = systems.mainShare();
    return assessment;
}

double Assessment::weighedBits() const { return bits + kSignBits * double(signs + (undefinedBytes ? unread : 0)); }

// Two readings of the same bytes share their ASCII, mostly: one costs clearly less than the
// other where it saves a share of what the other spends beyond ASCII, or as much as a sign.
bool clearlyCheaper(const Assessment& first, const Assessment& second) {
    const double beyondAscii = second.bitsBeyondAscii + kSignBits * double(second.signs);
    const double margin = std::min(kSignBits, std::max(kLeastMargin, (1 - kClearlyCheaper) * beyondAscii));
    return first.weighedBits() <= second.weighedBits() - margin;
}

Preference prefer(const Assessment& first, const Assessment& second) {
    if (clearlyCheaper(first, second)) return Preference::first;
    if (clearlyCheaper(second, first)) return Preference::second;
    if (first.capitalRuns != second.capitalRuns) return first.capitalRuns < second.capitalRuns ? Preference::first : Preference::second;
    return Preference::neither;
}

int writingSystemOf(char32_t c) {
    const Character character = characterOf(c);
    if (character.kind == Kind::mark) return kAnyWritingSystem;
    if (character.kind != Kind::letter) return kNotALetter;
    const bool halfWidthKana = c >= 0xFF61 && c <= 0xFF9F;
    return character.system >= 0 && !halfWidthKana ? character.system : kAnyWritingSystem;
}

bool isInCommonUse(char32_t c) {
    const Character character = characterOf(c);
    if (character.kind == Kind::letter || character.kind == Kind::digit) return !character.rare && !character.symbol;
    // Punctuation, save the compatibility forms of CJK code pages (a Latin letter read as "﹊").
    const auto decomposition = static_cast<UDecompositionType>(u_getIntPropertyValue(UChar32(c), UCHAR_DECOMPOSITION_TYPE));
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_P_MASK) != 0 && (decomposition == U_DT_NONE || decomposition == U_DT_CANONICAL);
}

bool holdsDictionaryWord(QByteArrayView utf8) {
    // A file pastes the same few words again and again, and each walk over its groups asks of
    // the same letters: the answers for a few bytes are kept, each in its place.
    struct Kept {
        std::uint64_t bytes = 0;
        qsizetype size = 0;
        bool holds = false;
    };
    thread_local std::array<Kept, 1024> kept{};
    if (utf8.isEmpty() || utf8.size() > qsizetype(sizeof(std::uint64_t))) return ideographsInDictionaryWords(QString::fromUtf8(utf8)) > 0;
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, utf8.data(), std::size_t(utf8.size()));
    Kept& place = kept[((bytes ^ std::uint64_t(utf8.size())) * 0x9E3779B97F4A7C15u) >> 54];
    if (place.size != utf8.size() || place.bytes != bytes) place = {bytes, utf8.size(), ideographsInDictionaryWords(QString::fromUtf8(utf8)) > 0};
    return place.holds;
}

bool isWordOfOneWritingSystem(QStringView word, Punctuation punctuation) { return oneWritingSystem(word, punctuation); }

bool isWordOfOneWritingSystemInUtf8(QByteArrayView word, Punctuation punctuation) { return oneWritingSystem(word, punctuation); }

}  // namespace TextPlausibility
