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
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace PlainTextDecoder {
namespace {

std::optional<QString> withoutNul(QString text) {
    if (text.contains(QChar(u'\0'))) return std::nullopt;
    return text;
}

std::optional<QString> decodeStrictly(const QByteArray& bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return withoutNul(std::move(text));
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte the encoding does not define.
Converter strictConverter(const char* encoding) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status)) return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return converter;
}

std::optional<QString> convert(UConverter* converter, const char* bytes, qsizetype size) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(converter);
    std::vector<UChar> out(static_cast<std::size_t>(size) * 2 + 4);
    const int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()), bytes, static_cast<int32_t>(size), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(out.data()), length);
}

// The tables ICU takes for the IBM PC code pages, Shift JIS among them, read the controls
// 0x1A, 0x1C and 0x7F as U+001C, U+007F and U+001A; the files were written with the Windows
// tables, which keep them. A DOS end-of-file mark stays U+001A.
void keepPCControls(UConverter* converter, QString& text) {
    const auto swapped = convert(converter, "\x1A", 1);
    if (!swapped || *swapped != QStringView(u"\u001C")) return;
    for (QChar& c : text) {
        if (c == u'\u001C') c = u'\u001A';
        else if (c == u'\u007F') c = u'\u001C';
        else if (c == u'\u001A') c = u'\u007F';
    }
}

std::optional<QString> decodeWithICU(const QByteArray& bytes, const char* encoding) {
    const Converter converter = strictConverter(encoding);
    if (!converter) return std::nullopt;
    auto text = convert(converter.get(), bytes.constData(), bytes.size());
    if (!text) return std::nullopt;
    keepPCControls(converter.get(), *text);
    return withoutNul(std::move(*text));
}

struct UchardetCloser {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// uchardet's guess, decoded. It names the Unified Hangul Code "UHC", which ICU calls
// windows-949.
std::optional<QString> decodeGuessed(const QByteArray& bytes) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetCloser> detector(uchardet_new());
    if (uchardet_handle_data(detector.get(), bytes.constData(), static_cast<size_t>(bytes.size())) != 0) return std::nullopt;
    uchardet_data_end(detector.get());
    const QByteArray charset = uchardet_get_charset(detector.get());
    if (charset.isEmpty() || charset == "ASCII" || charset == "UTF-8") return std::nullopt;
    return decodeWithICU(bytes, charset == "UHC" ? "windows-949" : charset.constData());
}

// UTF-8 without its byte-order marks, wherever they stand.
std::optional<QString> utf8Reading(const QByteArray& bytes) {
    auto text = decodeStrictly(bytes, QStringConverter::Utf8);
    if (text) text->remove(QChar(0xFEFF));
    return text;
}

// The detected reading: UTF-8, else uchardet's guess (which knows the byte-order marks of
// UTF-16 and UTF-32), else Windows-1255 (Hebrew).
std::optional<QString> detectedReading(const QByteArray& bytes) {
    if (auto text = utf8Reading(bytes)) return text;
    if (auto text = decodeGuessed(bytes)) return text;
    return decodeWithICU(bytes, "windows-1255");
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
        const Converter converter = strictConverter(encoding);
        if (!converter) return;
        for (unsigned code = first; code <= last; ++code) {
            const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            const auto text = convert(converter.get(), pair, 2);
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
// is one of a few dozen; an ideograph or Hangul syllable in common use one of a few thousand;
// a rare one one of tens of thousands, and seldom used; a control character or one that no
// text holds (unassigned, private use, half of a surrogate pair) next to never.
constexpr double kSpaceBits = 3;         // a space, tab or line break: about one character in six
constexpr double kAsciiBits = 5;
constexpr double kLetterBits = 6;        // letters and digits of alphabets and syllabaries, kana among them
constexpr double kMarkBits = 7;          // combining marks: points, accents
constexpr double kPunctuationBits = 7;   // punctuation and spaces beyond ASCII
constexpr double kSymbolBits = 12;       // symbols, other numbers, format characters
constexpr double kCommonIdeographBits = 10;
constexpr double kRareIdeographBits = 20;
constexpr double kStrayBits = 24;
// Words keep to one writing system and do not mix letters with digits: a letter of another
// writing system or a digit next to a letter costs this much more.
constexpr double kWordShapeBits = 6;

// A reading replaces the detected one when it costs at most this share of its bits.
constexpr double kClearlyCheaper = 0.75;
// Letters of one writing system (with the Latin letters, which any text may quote) make up at
// least this share of a plausible reading's letters.
constexpr double kConsistentShare = 0.8;

struct Assessment {
    double bits = 0;
    bool possible = true;  // no character that no text holds
    double writingSystemShare = 1;

    bool plausible() const { return possible && writingSystemShare >= kConsistentShare; }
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

// What a character is to the shape of a word.
enum class Kind { other, letter, digit };

struct Character {
    double bits = 0;
    Kind kind = Kind::other;
    int system = -1;  // of a letter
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

Character characterOf(char32_t c, WritingSystems& systems) {
    if (c < 0x80) {
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r') return {kSpaceBits};
        if (c < 0x20 || c == 0x7F) return {kStrayBits};
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
            systems.add(USCRIPT_LATIN);
            return {kAsciiBits, Kind::letter, USCRIPT_LATIN};
        }
        return {kAsciiBits, c >= U'0' && c <= U'9' ? Kind::digit : Kind::other};
    }
    const auto scalar = static_cast<UChar32>(c);
    const int8_t type = u_charType(scalar);
    switch (type) {
    case U_UNASSIGNED: case U_PRIVATE_USE_CHAR: case U_SURROGATE: case U_CONTROL_CHAR:  // C1 controls
        return {kStrayBits, Kind::other, -1, true};
    case U_LOWERCASE_LETTER: case U_UPPERCASE_LETTER: case U_TITLECASE_LETTER: case U_MODIFIER_LETTER: case U_OTHER_LETTER: {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(scalar, &status);
        if (wordSystem(script) >= 0) systems.add(script);
        const bool ideograph = script == USCRIPT_HAN || script == USCRIPT_HANGUL;
        const double bits = !ideograph ? kLetterBits : commonCharacters().contains(c) ? kCommonIdeographBits : kRareIdeographBits;
        return {bits, Kind::letter, wordSystem(script)};
    }
    case U_DECIMAL_DIGIT_NUMBER: return {kLetterBits, Kind::digit};
    case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK: return {kMarkBits, Kind::letter};  // of the letter it sits on
    case U_SPACE_SEPARATOR: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
    case U_DASH_PUNCTUATION: case U_START_PUNCTUATION: case U_END_PUNCTUATION: case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION: case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
        return {kPunctuationBits};
    default: return {kSymbolBits};
    }
}

// Follows the characters of a word.
class WordShape {
public:
    // What `current` costs beyond its own bits where it continues the word before it.
    double bitsOf(const Character& current) {
        const Character previous = std::exchange(m_last, current);
        if (previous.kind == Kind::other || current.kind == Kind::other) return 0;
        const bool digitAmongLetters = previous.kind != current.kind;
        const bool systemChange = previous.system >= 0 && current.system >= 0 && previous.system != current.system;
        return digitAmongLetters || systemChange ? kWordShapeBits : 0;
    }

private:
    Character m_last;
};

// Charges the whole of `text`; with `limitBits`, a reading weighed against the detected one,
// only until it holds a character no text holds or costs more: it can no longer be taken.
Assessment assess(QStringView text, std::optional<double> limitBits = std::nullopt) {
    Assessment assessment;
    WritingSystems systems;
    WordShape word;
    const auto outOfReach = [&] { return limitBits && (!assessment.possible || assessment.bits > *limitBits); };
    for (qsizetype i = 0; i < text.size() && !outOfReach(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const Character character = characterOf(c, systems);
        assessment.bits += character.bits + word.bitsOf(character);
        assessment.possible = assessment.possible && !character.impossible;
    }
    assessment.writingSystemShare = systems.mainShare();
    return assessment;
}

// The readings no detector finds.
std::vector<QString> otherReadings(const QByteArray& bytes) {
    std::vector<QString> readings;
    if (bytes.size() % 2 == 0) {
        for (const auto order : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
            if (auto text = decodeStrictly(bytes, order)) readings.push_back(std::move(*text));
        }
    }
    if (std::any_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<uchar>(byte) >= 0x80; })) {
        if (auto text = JohabDecoder::decodeStrictly(bytes)) {
            if (auto kept = withoutNul(std::move(*text))) readings.push_back(std::move(*kept));
        }
    }
    return readings;
}

}  // namespace

std::optional<QString> decode(const QByteArray& bytes) {
    std::optional<QString> best = detectedReading(bytes);
    // Another reading must cost clearly less than the detected one; without a detected
    // reading, the cheapest plausible one is taken.
    double limitBits = best ? kClearlyCheaper * assess(*best).bits : std::numeric_limits<double>::infinity();
    for (QString& text : otherReadings(bytes)) {
        const Assessment assessment = assess(text, limitBits);
        if (!assessment.plausible() || assessment.bits > limitBits) continue;
        limitBits = assessment.bits;
        best = std::move(text);
    }
    return best;
}

}  // namespace PlainTextDecoder
