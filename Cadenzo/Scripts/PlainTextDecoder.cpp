#include "PlainTextDecoder.h"

#include "JohabDecoder.h"

#include <QStringDecoder>

#include <uchardet/uchardet.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace PlainTextDecoder {
namespace {

// A file longer than this is weighed on its first this many bytes (an even number, so the
// UTF-16 readings keep their pairs), and uchardet sees this many around the first byte outside
// ASCII; the encoding chosen there then reads the whole file. Scripts are seldom longer.
constexpr qsizetype kSampleBytes = 64 * 1024;

// UTF-8 with stray bytes is plainly UTF-8 where its characters of more than one byte outnumber
// the runs of stray bytes this many times; text in another encoding forms such characters only
// by chance, seldom, and each between stray bytes.
constexpr qsizetype kCharactersPerStrayRun = 3;

// Whether bytes are UTF-8 in part is judged on this many of them, thousands of characters.
constexpr qsizetype kJudgedBytes = 16 * 1024;

// A run of stray bytes in UTF-8 is read in a code page only where it holds at least this many
// bytes beyond ASCII: on fewer, no detector can tell one code page from another.
constexpr qsizetype kFewestBytesOfARun = 4;

bool holdsHighBytes(QByteArrayView bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<uchar>(byte) >= 0x80; });
}

std::optional<QString> withoutNul(QString text) {
    if (text.contains(QChar(u'\0'))) return std::nullopt;
    return text;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte the encoding does not define, or, not `strict`,
// reads each such piece as U+FFFD.
Converter openConverter(const char* encoding, bool strict = true) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status)) return nullptr;
    if (strict) ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return converter;
}

// The text of `bytes` read from the converter's initial state. Where more bytes follow
// (`atEnd` false), the bytes may stop inside a character, which is left out. The buffer is
// not cleared first: the converter writes every unit that is kept.
std::optional<QString> convert(UConverter* converter, QByteArrayView bytes, bool atEnd = true) {
    ucnv_reset(converter);
    // Nearly every encoding gives at most one UTF-16 unit per byte; a longer text grows it.
    QString text(bytes.size() + 4, Qt::Uninitialized);
    const char* source = bytes.data();
    qsizetype written = 0;
    for (;;) {
        UChar* const start = reinterpret_cast<UChar*>(text.data());
        UChar* target = start + written;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, start + text.size(), &source, bytes.data() + bytes.size(), nullptr, atEnd, &status);
        written = target - start;
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(text.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        text.truncate(written);
        return text;
    }
}

// The tables ICU takes for the IBM PC code pages, Shift JIS among them, read the controls
// 0x1A, 0x1C and 0x7F as U+001C, U+007F and U+001A; the files were written with the Windows
// tables, which keep them. A DOS end-of-file mark stays U+001A.
void keepPCControls(UConverter* converter, QString& text) {
    const auto swapped = convert(converter, "\x1A");
    if (!swapped || *swapped != QStringView(u"\u001C")) return;
    for (QChar& c : text) {
        if (c == u'\u001C') c = u'\u001A';
        else if (c == u'\u007F') c = u'\u001C';
        else if (c == u'\u001A') c = u'\u007F';
    }
}

std::optional<QString> decodeWithICU(QByteArrayView bytes, const char* encoding, bool atEnd) {
    const Converter converter = openConverter(encoding);
    if (!converter) return std::nullopt;
    auto text = convert(converter.get(), bytes, atEnd);
    if (!text) return std::nullopt;
    keepPCControls(converter.get(), *text);
    return withoutNul(std::move(*text));
}

// UTF-8, each stray piece (a byte that begins no character, or the start of one that breaks
// off) read as one U+FFFD, and without byte-order marks wherever they stand.
std::optional<QString> decodeUtf8(QByteArrayView bytes, bool atEnd) {
    std::optional<QString> text;
    if (bytes.isValidUtf8()) {
        text = QString::fromUtf8(bytes);  // the quicker way, for the common case
    } else if (const Converter converter = openConverter("UTF-8", false)) {
        text = convert(converter.get(), bytes, atEnd);
    }
    if (text) text->remove(QChar(0xFEFF));
    return text ? withoutNul(std::move(*text)) : std::nullopt;
}

// Whether `text` holds halves of surrogate pairs, looked for in blocks the compiler can check
// many units at a time.
bool holdsSurrogates(QStringView text) {
    constexpr qsizetype kBlock = 64;
    const char16_t* const units = text.utf16();
    qsizetype i = 0;
    for (; i + kBlock <= text.size(); i += kBlock) {
        std::uint16_t halves = 0;
        for (qsizetype k = 0; k < kBlock; ++k) halves |= (units[i + k] & 0xF800u) == 0xD800u ? 0xFFFF : 0;
        if (halves != 0) return true;
    }
    return std::any_of(units + i, units + text.size(), [](char16_t unit) { return QChar::isSurrogate(unit); });
}

// UTF-16 in one byte order, after a byte-order mark or without one. Half of a surrogate pair
// without its other half is one U+FFFD, as a stray byte of UTF-8 is.
std::optional<QString> decodeUtf16(QByteArrayView bytes, QStringConverter::Encoding order, bool atEnd) {
    QStringDecoder decoder(order, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    // The decoder passes on the first half of a pair whose second half follows the cut.
    if (!atEnd && !text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    if (!holdsSurrogates(text)) return withoutNul(std::move(text));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSurrogate()) continue;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        else text[i] = QChar(QChar::ReplacementCharacter);
    }
    return withoutNul(std::move(text));
}

// Where UTF-8 with stray bytes breaks off: from a stray piece (the longest run that begins a
// character but does not finish it, or a byte that begins none, as Unicode's table of
// well-formed sequences has them and ICU replaces them) up to the next character of more than
// one byte (or the end), the ASCII among and after the stray pieces included.
struct StrayRun {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// The characters of more than one byte in UTF-8 and the runs of stray bytes between them;
// where they are not asked for, only how many there are.
struct Utf8Shape {
    qsizetype characters = 0;
    qsizetype runCount = 0;
    std::vector<StrayRun> runs;
};

template <bool keepRuns>
Utf8Shape utf8Shape(QByteArrayView bytes) {
    Utf8Shape shape;
    bool inRun = false;
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const qsizetype begin = i;
        const unsigned char lead = data[i++];
        if (lead < 0x80) continue;
        int following = 0;
        unsigned char low = 0x80;   // the range of the byte after the lead
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) following = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) following = 2;
        else if (lead >= 0xF0 && lead <= 0xF4) following = 3;
        if (lead == 0xE0) low = 0xA0;
        else if (lead == 0xED) high = 0x9F;   // no surrogates
        else if (lead == 0xF0) low = 0x90;
        else if (lead == 0xF4) high = 0x8F;   // nothing past U+10FFFF
        int got = 0;
        while (got < following && i < size && data[i] >= low && data[i] <= high) {
            ++i;
            ++got;
            low = 0x80;
            high = 0xBF;
        }
        if (following > 0 && got == following) {
            ++shape.characters;
            if constexpr (keepRuns) {
                if (inRun) shape.runs.back().end = begin;
            }
            inRun = false;
        } else if (!inRun) {
            ++shape.runCount;
            if constexpr (keepRuns) shape.runs.push_back({begin, size});
            inRun = true;
        }
    }
    return shape;
}

// One way to read the bytes. UTF-8 is read with each stray piece lost, or with each run of
// stray bytes read in the code page the bytes of that run show (utf8WithRuns).
struct Encoding {
    enum class Form { utf8, utf8WithRuns, icu, utf16LE, utf16BE, johab };
    Form form;
    QByteArray icuName = {};  // of the icu form
};
using Form = Encoding::Form;

struct UchardetCloser {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// The encoding uchardet names for `bytes`, or none where it finds ASCII or UTF-8. UTF-16 goes
// by its byte-order mark; ICU calls the Unified Hangul Code, "UHC", windows-949.
std::optional<Encoding> guessedEncoding(QByteArrayView bytes) {
    // One detector a thread, made once: a UTF-8 file may have a run of stray bytes to guess on
    // every few lines.
    thread_local const std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetCloser> detector(uchardet_new());
    uchardet_reset(detector.get());
    if (uchardet_handle_data(detector.get(), bytes.data(), static_cast<size_t>(bytes.size())) != 0) return std::nullopt;
    uchardet_data_end(detector.get());
    const QByteArray charset = uchardet_get_charset(detector.get());
    if (charset.isEmpty() || charset == "ASCII" || charset == "UTF-8") return std::nullopt;
    if (charset.startsWith("UTF-16")) {
        if (charset == "UTF-16LE" || bytes.startsWith("\xFF\xFE")) return Encoding{Form::utf16LE};
        if (charset == "UTF-16BE" || bytes.startsWith("\xFE\xFF")) return Encoding{Form::utf16BE};
    }
    return Encoding{Form::icu, charset == "UHC" ? QByteArray("windows-949") : charset};
}

// `size` bytes around the first byte outside ASCII, so a long English opening does not hide
// what follows.
QByteArrayView windowAroundHighBytes(QByteArrayView bytes, qsizetype size) {
    const auto high = std::find_if(bytes.begin(), bytes.end(), [](char byte) { return static_cast<uchar>(byte) >= 0x80; });
    const qsizetype first = high - bytes.begin();
    const qsizetype start = std::clamp<qsizetype>(first - size / 2, 0, std::max<qsizetype>(bytes.size() - size, 0));
    return bytes.sliced(start, std::min(size, bytes.size() - start));
}

// The bytes uchardet sees.
QByteArrayView guessWindow(QByteArrayView bytes) { return windowAroundHighBytes(bytes, kSampleBytes); }

// Text in a 7-bit ISO-2022 form, which switches character sets by escape sequences: ESC $ or
// ESC ( designate a set; ESC $ ) C announces Korean, ESC $ ) A, G or ESC $ * H, or ESC $ +
// Chinese, anything else Japanese (ISO-2022-JP-2 also reads plain ISO-2022-JP). None where
// the bytes hold no such escape, a byte beyond 7 bits, or a sequence the form does not define.
std::optional<QString> iso2022Reading(QByteArrayView bytes) {
    if (!bytes.contains('\x1b') || holdsHighBytes(bytes)) return std::nullopt;
    const char* encoding = nullptr;
    if (bytes.contains("\x1b$)C")) encoding = "ISO-2022-KR";
    else if (bytes.contains("\x1b$)A") || bytes.contains("\x1b$)G") || bytes.contains("\x1b$*H") || bytes.contains("\x1b$+")) encoding = "ISO-2022-CN-EXT";
    else if (bytes.contains("\x1b$") || bytes.contains("\x1b(")) encoding = "ISO-2022-JP-2";
    if (!encoding) return std::nullopt;
    return decodeWithICU(bytes, encoding, true);
}

// The ideographs and syllables in common use: the first, most frequent level of each national
// standard (GB 2312, JIS X 0208, Big5) and the Hangul syllables of KS X 1001. Texts are made
// almost wholly of these; bytes read in the wrong encoding land mostly on the others.
class CommonCharacters {
public:
    CommonCharacters() {
        add("windows-936", 0xB0A1, 0xD7FE, kHan);    // GB 2312 level 1
        add("windows-932", 0x889F, 0x9872, kHan);    // JIS X 0208 level 1
        add("windows-950", 0xA440, 0xC67E, kHan);    // Big5, frequent characters
        add("windows-949", 0xB0A1, 0xC8FE, kHangul); // KS X 1001 Hangul
    }

    bool contains(char32_t c) const {
        if (c >= kHan && c < kHan + m_han.size()) return m_han[c - kHan];
        if (c >= kHangul && c < kHangul + m_hangul.size()) return m_hangul[c - kHangul];
        return false;
    }

private:
    static constexpr char32_t kHan = 0x4E00;     // CJK Unified Ideographs, to U+9FFF
    static constexpr char32_t kHangul = 0xAC00;  // Hangul syllables, to U+D7A3

    // The characters of `block` that the encoding maps the two-byte codes `first` to `last` to.
    void add(const char* encoding, unsigned first, unsigned last, char32_t block) {
        const Converter converter = openConverter(encoding);
        if (!converter) return;
        for (unsigned code = first; code <= last; ++code) {
            const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            const auto text = convert(converter.get(), QByteArrayView(pair, 2));
            if (!text || text->size() != 1) continue;
            const char32_t c = text->front().unicode();
            if (block == kHan && c >= kHan && c < kHan + m_han.size()) m_han.set(c - kHan);
            if (block == kHangul && c >= kHangul && c < kHangul + m_hangul.size()) m_hangul.set(c - kHangul);
        }
    }

    std::bitset<0xA000 - 0x4E00> m_han;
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
constexpr double kLetterBits = 6;        // letters and digits of alphabets and syllabaries, kana among them
constexpr double kMarkOnLetterBits = 3;  // points, vowel signs and accents on a letter of their writing system
constexpr double kMarkBits = 7;          // a combining mark on anything else
constexpr double kPunctuationBits = 7;   // punctuation and spaces beyond ASCII
constexpr double kSymbolBits = 12;       // symbols, other numbers, format characters
constexpr double kCommonIdeographBits = 10;
constexpr double kRareIdeographBits = 20;
constexpr double kStrayBits = 24;
// Words keep to one writing system and do not mix letters with digits: a letter of another
// writing system or a digit next to a letter costs this much more.
constexpr double kWordShapeBits = 6;
// Where detected readings are weighed against one another, a sign of a wrong reading (below)
// costs as much more as a piece no encoding reads.
constexpr double kSignBits = kStrayBits;

// A reading replaces the detected one when it costs at most this share of its bits.
constexpr double kClearlyCheaper = 0.75;
// Letters of one writing system (with the Latin letters, which any text may quote) make up at
// least this share of the letters of a reading no detector found.
constexpr double kConsistentShare = 0.8;
// Of the letters and marks beyond ASCII of a plausible reading, at most this share are signs
// of a wrong reading (below).
constexpr double kSignShare = 0.25;

struct Assessment {
    double bits = 0;
    bool possible = true;  // no character that no text holds
    double writingSystemShare = 1;
    double signShare = 0;
    qsizetype signs = 0;
    qsizetype letters = 0;
    qsizetype unread = 0;  // pieces no encoding read, U+FFFD

    // For a detected reading: how much of the text is in another writing system does not
    // count, as a text may quote another language at length.
    bool plausibleAsDetected() const { return possible && signShare <= kSignShare; }
    bool plausible() const { return plausibleAsDetected() && writingSystemShare >= kConsistentShare; }
    // What a detected reading costs beside another detected one.
    double weighedBits() const { return bits + kSignBits * double(signs); }
};

// Counts letters by script and tells the share of the main writing system. Han ideographs
// belong to Chinese, Japanese (with the kana) and Korean (with Hangul) alike.
class WritingSystems {
public:
    void add(UScriptCode script) {
        if (script >= 0 && script < USCRIPT_CODE_LIMIT) ++m_letters[script];
        ++m_all;
    }

    double mainShare() const {
        if (m_all == 0) return 1;
        const qsizetype han = m_letters[USCRIPT_HAN];
        qsizetype main = std::max({han + m_letters[USCRIPT_HIRAGANA] + m_letters[USCRIPT_KATAKANA],
                                   han + m_letters[USCRIPT_BOPOMOFO], han + m_letters[USCRIPT_HANGUL]});
        for (int script = 0; script < USCRIPT_CODE_LIMIT; ++script) {
            if (script != USCRIPT_LATIN) main = std::max(main, m_letters[script]);
        }
        return double(std::min(main + m_letters[USCRIPT_LATIN], m_all)) / double(m_all);
    }

private:
    std::array<qsizetype, USCRIPT_CODE_LIMIT> m_letters{};
    qsizetype m_all = 0;
};

// What a character is to the shape of a word. White space ends a word, and so does anything
// that is not a letter, a combining mark or a digit.
enum class Kind { other, space, letter, mark, digit };
enum class Case { none, small, capital };

struct Character {
    double bits = 0;
    Kind kind = Kind::other;
    int system = -1;  // of a letter, in words; none for a letter that belongs with any text
    UScriptCode script = USCRIPT_INVALID_CODE;  // of a letter or mark
    Case letterCase = Case::none;  // of a letter of an alphabet with capitals other than Latin
    bool impossible = false;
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
// any writing system: "ＡＩとＩｏＴ" is Japanese.
bool isCompatibilityLatin(UChar32 c, UScriptCode script) {
    if (script != USCRIPT_LATIN) return false;
    const auto type = static_cast<UDecompositionType>(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
    return type != U_DT_NONE && type != U_DT_CANONICAL;
}

Character characterOf(char32_t c, WritingSystems& systems) {
    if (c < 0x80) {
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r') return {kSpaceBits, Kind::space};
        if (c < 0x20 || c == 0x7F) return {kStrayBits};
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
            systems.add(USCRIPT_LATIN);
            return {kAsciiBits, Kind::letter, USCRIPT_LATIN, USCRIPT_LATIN};
        }
        return {kAsciiBits, c >= U'0' && c <= U'9' ? Kind::digit : Kind::other};
    }
    if (c == QChar::ReplacementCharacter) return {kStrayBits};  // a piece no encoding read
    const auto scalar = static_cast<UChar32>(c);
    const int8_t type = u_charType(scalar);
    switch (type) {
    case U_UNASSIGNED: case U_PRIVATE_USE_CHAR: case U_SURROGATE: case U_CONTROL_CHAR:  // C1 controls
        return {kStrayBits, Kind::other, -1, USCRIPT_INVALID_CODE, Case::none, true};
    case U_LOWERCASE_LETTER: case U_UPPERCASE_LETTER: case U_TITLECASE_LETTER: case U_MODIFIER_LETTER: case U_OTHER_LETTER: {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(scalar, &status);
        if (wordSystem(script) >= 0) systems.add(script);
        const bool ideograph = script == USCRIPT_HAN || script == USCRIPT_HANGUL;
        const double bits = !ideograph ? kLetterBits : commonCharacters().contains(c) ? kCommonIdeographBits : kRareIdeographBits;
        const Case letterCase = script == USCRIPT_LATIN ? Case::none
                                : type == U_LOWERCASE_LETTER ? Case::small
                                : type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER ? Case::capital
                                                                                           : Case::none;
        return {bits, Kind::letter, isCompatibilityLatin(scalar, script) ? -1 : wordSystem(script), script, letterCase};
    }
    case U_DECIMAL_DIGIT_NUMBER: return {kLetterBits, Kind::digit};
    case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK: {
        UErrorCode status = U_ZERO_ERROR;
        return {kMarkBits, Kind::mark, -1, uscript_getScript(scalar, &status)};  // cheaper on its letter (below)
    }
    case U_SPACE_SEPARATOR: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
        return {kPunctuationBits, Kind::space};
    case U_DASH_PUNCTUATION: case U_START_PUNCTUATION: case U_END_PUNCTUATION: case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION: case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
        return {kPunctuationBits};
    default: return {kSymbolBits};
    }
}

// Follows the letters and digits of a word for what its shape costs.
class WordShape {
public:
    // What `current` costs beyond its own bits where it continues the word before it.
    double bitsOf(const Character& current) {
        if (current.kind == Kind::mark) return 0;  // a mark stands on the letter before it
        const Character previous = std::exchange(m_last, current);
        const auto inWord = [](Kind kind) { return kind == Kind::letter || kind == Kind::digit; };
        if (!inWord(previous.kind) || !inWord(current.kind)) return 0;
        const bool digitAmongLetters = previous.kind != current.kind;
        const bool systemChange = previous.system >= 0 && current.system >= 0 && previous.system != current.system;
        return digitAmongLetters || systemChange ? kWordShapeBits : 0;
    }

private:
    Character m_last;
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

// Counts the signs of a wrong reading among the letters and marks beyond ASCII, each of which
// real text seldom has and text read in the wrong encoding has for nearly every character
// beyond ASCII:
// - a letter right after a letter of another writing system in one word: UTF-8 read as
//   Windows-1255 turns "we’ll" into "weג€™ll". The ASCII letters of a word that begins in
//   another writing system (Hebrew prefixes before a Latin name) do not count, and Han, kana
//   and Hangul follow Latin letters in the languages that write without spaces;
// - a combining mark that does not stand on a letter of its writing system (at the start of a
//   word, after a symbol, or after other marks without one): "kֳ¶nnen", or DOS box drawing read
//   as Hebrew points;
// - a capital right after a small letter in a word of an alphabet other than Latin, as
//   pointed Hebrew read as Greek has it.
class Signs {
public:
    enum class Verdict { plain, markOnItsLetter, sign };

    Verdict add(char32_t c, const Character& character) {
        const Character previous = std::exchange(m_last, character);
        if (character.kind == Kind::mark) {
            m_last = previous;  // the letter before the mark goes on
            const bool onItsLetter = m_base != USCRIPT_INVALID_CODE && standsOn(static_cast<UChar32>(c), m_base);
            if (!onItsLetter) m_base = USCRIPT_INVALID_CODE;  // and the marks after it stand on nothing either
            return counted(!onItsLetter, Verdict::markOnItsLetter);
        }
        if (character.kind != Kind::letter) {
            m_base = USCRIPT_INVALID_CODE;
            if (character.kind != Kind::digit) m_wordSystem = -1;
            return Verdict::plain;
        }
        m_base = character.script;
        const bool afterOther = m_wordSystem >= 0 && character.system >= 0 && m_wordSystem != character.system &&
                                character.system != USCRIPT_HAN;
        const bool capitalAfterSmall = character.letterCase == Case::capital && previous.kind == Kind::letter &&
                                       previous.letterCase == Case::small && previous.script == character.script;
        if (character.system >= 0) m_wordSystem = character.system;
        if (c < 0x80) return Verdict::plain;
        return counted(afterOther || capitalAfterSmall, Verdict::plain);
    }

    double share() const { return m_counted == 0 ? 0 : double(m_signs) / double(m_counted); }

private:
    Verdict counted(bool sign, Verdict otherwise) {
        ++m_counted;
        m_signs += sign ? 1 : 0;
        return sign ? Verdict::sign : otherwise;
    }

    Character m_last;
    int m_wordSystem = -1;                         // of the word's last letter
    UScriptCode m_base = USCRIPT_INVALID_CODE;     // of the letter a mark here would stand on
    qsizetype m_counted = 0;
    qsizetype m_signs = 0;
};

// Charges the whole of `text`; with `limitBits`, a reading weighed against the detected one,
// only until it holds a character no text holds or costs more: it can no longer be taken.
Assessment assess(QStringView text, std::optional<double> limitBits = std::nullopt) {
    Assessment assessment;
    WritingSystems systems;
    WordShape word;
    Signs signs;
    const auto outOfReach = [&] { return limitBits && (!assessment.possible || assessment.bits > *limitBits); };
    for (qsizetype i = 0; i < text.size() && !outOfReach(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        Character character = characterOf(c, systems);
        switch (signs.add(c, character)) {
        case Signs::Verdict::plain: break;
        case Signs::Verdict::markOnItsLetter: character.bits = kMarkOnLetterBits; break;
        case Signs::Verdict::sign: ++assessment.signs; break;
        }
        assessment.bits += character.bits + word.bitsOf(character);
        assessment.possible = assessment.possible && !character.impossible;
        if (character.kind == Kind::letter) ++assessment.letters;
        if (c == QChar::ReplacementCharacter) ++assessment.unread;
    }
    assessment.writingSystemShare = systems.mainShare();
    assessment.signShare = signs.share();
    return assessment;
}

// How far bytes are UTF-8: wholly; plainly, but for runs of stray bytes, where their characters
// clearly outnumber the runs; in part, where they are at least as many; or hardly at all.
enum class Utf8Fit { whole, strayRunsAside, inPart, hardly };

Utf8Fit utf8Fit(QByteArrayView bytes) {
    if (bytes.isValidUtf8()) return Utf8Fit::whole;
    const Utf8Shape shape = utf8Shape<false>(bytes);
    if (shape.characters >= kCharactersPerStrayRun * shape.runCount) return Utf8Fit::strayRunsAside;
    return shape.characters >= shape.runCount ? Utf8Fit::inPart : Utf8Fit::hardly;
}

bool isUtf8(Utf8Fit fit) { return fit == Utf8Fit::whole || fit == Utf8Fit::strayRunsAside; }

// The encoding that extends one uchardet names, for text that reads as text only in the wider
// one: Big5 with characters of the Hong Kong supplement (for private use in Big5), and the ISO
// 8859 parts whose Windows code pages put punctuation where they have C1 control characters.
const char* widerEncoding(QByteArrayView named) {
    static constexpr std::pair<const char*, const char*> kWider[] = {
        {"BIG5", "Big5-HKSCS"}, {"ISO-8859-9", "windows-1254"}, {"ISO-8859-13", "windows-1257"}};
    for (const auto& [narrow, wide] : kWider) {
        if (named.compare(narrow, Qt::CaseInsensitive) == 0) return wide;
    }
    return nullptr;
}

std::optional<QString> read(const Encoding& encoding, QByteArrayView bytes, bool atEnd);

// The parts of UTF-8 with stray bytes that are UTF-8, a line each.
QString utf8Parts(QByteArrayView bytes) {
    QString text;
    qsizetype done = 0;
    for (const StrayRun& run : utf8Shape<true>(bytes).runs) {
        text += QString::fromUtf8(bytes.sliced(done, run.begin - done)) + QLatin1Char('\n');
        done = run.end;
    }
    return text + QString::fromUtf8(bytes.sliced(done));
}

// Whether UTF-8 in part is plainly UTF-8, judged on the bytes around the first one beyond ASCII
// (a long ASCII opening tells nothing): its characters are plausible text of their own, not
// characters of many writing systems that other encodings form by chance, and read with its
// runs of stray bytes, few of its stray pieces stay unread beside its letters.
bool plainlyUtf8(QByteArrayView bytes) {
    const QByteArrayView window = windowAroundHighBytes(bytes, kJudgedBytes);
    if (!assess(utf8Parts(window)).plausible()) return false;
    const auto reading = read({Form::utf8WithRuns}, window, window.size() == bytes.size());
    if (!reading) return false;
    const Assessment assessment = assess(*reading);
    return assessment.unread <= kSignShare * double(assessment.letters);
}

// Which of the detected readings an encoding gives: uchardet's guess (or the encoding that
// extends it), Windows-1255, or UTF-8 in part, each run of stray bytes in its own code page.
enum class Source { guess, hebrew, utf8 };

struct Detected {
    Encoding encoding;
    Source source;
};

// The encodings that may read bytes that are not UTF-8: uchardet's guess (which knows the
// byte-order marks of UTF-16 and UTF-32) and the encoding that extends it, Windows-1255
// (Hebrew) for every text, and, where the bytes are plainly UTF-8 in part, UTF-8 with its runs
// of stray bytes.
std::vector<Detected> detectedEncodings(QByteArrayView bytes, Utf8Fit fit) {
    std::vector<Detected> encodings;
    if (fit == Utf8Fit::inPart && plainlyUtf8(bytes)) encodings.push_back({{Form::utf8WithRuns}, Source::utf8});
    if (auto guessed = guessedEncoding(guessWindow(bytes))) {
        const char* wider = guessed->form == Form::icu ? widerEncoding(guessed->icuName) : nullptr;
        encodings.push_back({std::move(*guessed), Source::guess});
        if (wider) encodings.push_back({{Form::icu, wider}, Source::guess});
    }
    encodings.push_back({{Form::icu, "windows-1255"}, Source::hebrew});
    return encodings;
}

// A detected reading of the sample, and what it costs.
struct Weighed {
    Encoding encoding;
    Source source;
    QString text;
    Assessment assessment;
};

// The detected readings of `sample`, and which of them is taken: of the first plausible reading
// of uchardet's guess (or of the encoding that extends it), the plausible reading of UTF-8 in
// part and the plausible reading of Windows-1255, the cheapest, its signs of a wrong reading
// charged; the guess where they cost the same. `boundBits` is what another reading must cost
// less than to be taken in its place: the bits of the reading taken, or, where none is
// plausible, of the cheapest one rejected; none where no encoding reads the bytes.
struct Choice {
    std::vector<Weighed> readings;
    std::optional<qsizetype> taken;
    std::optional<double> boundBits;
};

Choice choose(const std::vector<Detected>& encodings, QByteArrayView sample, bool atEnd) {
    Choice choice;
    for (const Detected& detected : encodings) {
        auto text = read(detected.encoding, sample, atEnd);
        if (!text) continue;
        const Assessment assessment = assess(*text);
        choice.readings.push_back({detected.encoding, detected.source, std::move(*text), assessment});
    }
    const auto first = [&](Source source) -> std::optional<qsizetype> {
        for (qsizetype i = 0; i < qsizetype(choice.readings.size()); ++i) {
            const Weighed& reading = choice.readings[i];
            if (reading.source == source && reading.assessment.plausibleAsDetected()) return i;
        }
        return std::nullopt;
    };
    for (const Source source : {Source::guess, Source::utf8, Source::hebrew}) {
        const auto candidate = first(source);
        if (candidate && (!choice.taken || choice.readings[*candidate].assessment.weighedBits() <
                                               choice.readings[*choice.taken].assessment.weighedBits()))
            choice.taken = candidate;
    }
    if (choice.taken) {
        choice.boundBits = choice.readings[*choice.taken].assessment.bits;
    } else {
        for (const Weighed& reading : choice.readings)
            choice.boundBits = std::min(choice.boundBits.value_or(reading.assessment.bits), reading.assessment.bits);
    }
    return choice;
}

// The text of one run of stray bytes in UTF-8, in the code page the detector guesses on the
// run alone, where that reading is plausible; none where no reading fits.
std::optional<QString> readRun(QByteArrayView run, bool atEnd) {
    const auto high = std::count_if(run.begin(), run.end(), [](char byte) { return static_cast<uchar>(byte) >= 0x80; });
    if (high < kFewestBytesOfARun) return std::nullopt;
    std::vector<Detected> encodings = detectedEncodings(run, Utf8Fit::hardly);
    // A run goes on in the encoding of the text around it: ASCII stays ASCII.
    std::erase_if(encodings, [](const Detected& detected) { return detected.encoding.form != Form::icu; });
    Choice choice = choose(encodings, run, atEnd);
    if (!choice.taken) return std::nullopt;
    return std::move(choice.readings[*choice.taken].text);
}

// UTF-8 whose runs of stray bytes are each read in the code page they show, or, where none
// fits, one U+FFFD a stray piece.
std::optional<QString> decodeUtf8WithRuns(QByteArrayView bytes, bool atEnd) {
    QString text;
    qsizetype done = 0;
    for (const StrayRun& run : utf8Shape<true>(bytes).runs) {
        text += QString::fromUtf8(bytes.sliced(done, run.begin - done));
        const QByteArrayView runBytes = bytes.sliced(run.begin, run.end - run.begin);
        const bool last = run.end == bytes.size();
        auto runText = readRun(runBytes, atEnd || !last);
        if (!runText) runText = decodeUtf8(runBytes, atEnd || !last);
        if (!runText) return std::nullopt;
        text += *runText;
        done = run.end;
    }
    text += QString::fromUtf8(bytes.sliced(done));
    text.remove(QChar(0xFEFF));
    return withoutNul(std::move(text));
}

// The text of `bytes` in `encoding`; none where the encoding does not read them or gives NUL.
// Where more bytes follow (`atEnd` false), the bytes may stop inside a character.
std::optional<QString> read(const Encoding& encoding, QByteArrayView bytes, bool atEnd) {
    switch (encoding.form) {
    case Form::utf8: return decodeUtf8(bytes, atEnd);
    case Form::utf8WithRuns: return decodeUtf8WithRuns(bytes, atEnd);
    case Form::icu: return decodeWithICU(bytes, encoding.icuName.constData(), atEnd);
    case Form::utf16LE: return decodeUtf16(bytes, QStringConverter::Utf16LE, atEnd);
    case Form::utf16BE: return decodeUtf16(bytes, QStringConverter::Utf16BE, atEnd);
    case Form::johab: {
        auto text = JohabDecoder::decodeStrictly(bytes, atEnd ? JohabDecoder::End::whole : JohabDecoder::End::cut);
        return text ? withoutNul(std::move(*text)) : std::nullopt;
    }
    }
    return std::nullopt;
}

// The bytes without a UTF-8 byte-order mark where what follows it is not UTF-8 (a file begun as
// UTF-8 and written on in another encoding): the mark then tells nothing, and read in that
// encoding it would be letters of its own.
QByteArrayView withoutStrayMark(QByteArrayView bytes) {
    const QByteArrayView mark("\xEF\xBB\xBF");
    if (bytes.startsWith(mark) && !isUtf8(utf8Fit(bytes.sliced(mark.size())))) return bytes.sliced(mark.size());
    return bytes;
}

// The readings no detector finds.
std::vector<Encoding> otherEncodings(QByteArrayView bytes, QByteArrayView sample) {
    std::vector<Encoding> encodings;
    if (bytes.size() % 2 == 0) encodings.insert(encodings.end(), {{Form::utf16LE}, {Form::utf16BE}});
    if (holdsHighBytes(sample)) encodings.push_back({Form::johab});
    return encodings;
}

}  // namespace

std::optional<QString> decode(const QByteArray& file) {
    if (auto text = iso2022Reading(file)) return text;
    const QByteArrayView bytes = withoutStrayMark(file);
    // The readings are weighed on the sample; where it is the whole file, its texts are kept.
    const bool whole = bytes.size() <= kSampleBytes;
    const QByteArrayView sample = bytes.first(std::min(bytes.size(), kSampleBytes));
    struct Reading {
        Encoding encoding;
        std::optional<QString> text;  // of the whole file, once read
    };

    // The detected reading: UTF-8 where the bytes are UTF-8 but for runs of stray bytes, else
    // the one chosen among the detected encodings. The other plausible ones stay behind it, in
    // case it fails further on.
    const Utf8Fit fit = utf8Fit(bytes);
    std::vector<Reading> detected;
    std::optional<double> boundBits;
    if (isUtf8(fit)) {
        const Encoding utf8{fit == Utf8Fit::whole ? Form::utf8 : Form::utf8WithRuns};
        auto text = read(utf8, sample, whole);
        if (text) boundBits = assess(*text).bits;
        detected.push_back({utf8, whole ? std::move(text) : std::nullopt});
    } else {
        Choice choice = choose(detectedEncodings(bytes, fit), sample, whole);
        boundBits = choice.boundBits;
        const auto keep = [&](Weighed& reading) {
            detected.push_back({reading.encoding, whole ? std::optional(std::move(reading.text)) : std::nullopt});
        };
        if (choice.taken) keep(choice.readings[*choice.taken]);
        for (qsizetype i = 0; choice.taken && i < qsizetype(choice.readings.size()); ++i) {
            if (i != *choice.taken && choice.readings[i].assessment.plausibleAsDetected()) keep(choice.readings[i]);
        }
    }

    // Another reading must be plausible and cost clearly less than the detected one, or than
    // the detected readings the check rejected; without any detected reading, any plausible
    // one will do. The cheapest is tried first.
    const double limitBits = boundBits ? kClearlyCheaper * *boundBits : std::numeric_limits<double>::infinity();
    std::vector<std::pair<double, Reading>> cheaper;
    for (const Encoding& encoding : otherEncodings(bytes, sample)) {
        auto text = read(encoding, sample, whole);
        if (!text) continue;
        const Assessment assessment = assess(*text, limitBits);
        if (!assessment.plausible() || assessment.bits > limitBits) continue;
        cheaper.push_back({assessment.bits, {encoding, whole ? std::move(text) : std::nullopt}});
    }
    std::stable_sort(cheaper.begin(), cheaper.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<Reading> order;
    for (auto& [bits, reading] : cheaper) order.push_back(std::move(reading));
    std::move(detected.begin(), detected.end(), std::back_inserter(order));
    for (Reading& reading : order) {
        if (reading.text) return std::move(reading.text);
        if (auto text = read(reading.encoding, bytes, true)) return text;
    }
    return std::nullopt;
}

}  // namespace PlainTextDecoder
