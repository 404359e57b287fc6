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

// A file longer than this is weighed on its first this many bytes (an even number, so the
// UTF-16 readings keep their pairs), and uchardet sees this many around the first byte outside
// ASCII; the encoding chosen there then reads the whole file. Scripts are seldom longer.
constexpr qsizetype kSampleBytes = 64 * 1024;

// UTF-8 with stray bytes is still UTF-8 where its characters of more than one byte outnumber
// the stray pieces this many times; text in another encoding forms such characters only by
// chance, seldom, and beside many stray pieces.
constexpr qsizetype kCharactersPerStray = 3;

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

// The characters of more than one byte in UTF-8 and the stray pieces, the longest runs that
// begin a character but do not finish it, or a byte that begins none (as Unicode's table of
// well-formed sequences has them, and ICU replaces them).
struct Utf8Shape {
    qsizetype characters = 0;
    qsizetype strays = 0;
};

Utf8Shape utf8Shape(QByteArrayView bytes) {
    Utf8Shape shape;
    const auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char lead = byteAt(i++);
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
        int found = 0;
        while (found < following && i < bytes.size() && byteAt(i) >= low && byteAt(i) <= high) {
            ++i;
            ++found;
            low = 0x80;
            high = 0xBF;
        }
        if (following > 0 && found == following) ++shape.characters;
        else ++shape.strays;
    }
    return shape;
}

struct UchardetCloser {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// The encoding uchardet names for `bytes` in ICU's terms, or none where it finds ASCII or
// UTF-8. It names the Unified Hangul Code "UHC", which ICU calls windows-949.
std::optional<QByteArray> guessedEncoding(QByteArrayView bytes) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetCloser> detector(uchardet_new());
    if (uchardet_handle_data(detector.get(), bytes.data(), static_cast<size_t>(bytes.size())) != 0) return std::nullopt;
    uchardet_data_end(detector.get());
    const QByteArray charset = uchardet_get_charset(detector.get());
    if (charset.isEmpty() || charset == "ASCII" || charset == "UTF-8") return std::nullopt;
    return charset == "UHC" ? QByteArray("windows-949") : charset;
}

// The bytes uchardet sees: the sample around the first byte outside ASCII, so a long English
// opening does not hide what follows.
QByteArrayView guessWindow(QByteArrayView bytes) {
    const auto high = std::find_if(bytes.begin(), bytes.end(), [](char byte) { return static_cast<uchar>(byte) >= 0x80; });
    const qsizetype first = high - bytes.begin();
    const qsizetype start = std::clamp<qsizetype>(first - kSampleBytes / 2, 0, std::max<qsizetype>(bytes.size() - kSampleBytes, 0));
    return bytes.sliced(start, std::min(kSampleBytes, bytes.size() - start));
}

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
// Of a plausible reading's letters beyond ASCII, at most this share stands inside a word of
// another writing system.
constexpr double kForeignShare = 0.25;

struct Assessment {
    double bits = 0;
    bool possible = true;  // no character that no text holds
    double writingSystemShare = 1;
    double foreignShare = 0;

    bool plausible() const { return possible && writingSystemShare >= kConsistentShare && foreignShare <= kForeignShare; }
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

// What a character is to the shape of a word; white space ends one.
enum class Kind { other, space, letter, digit };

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
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r') return {kSpaceBits, Kind::space};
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
    case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK: {
        // Of the letter it sits on; points and vowel signs belong to their own writing system.
        UErrorCode status = U_ZERO_ERROR;
        return {kMarkBits, Kind::letter, wordSystem(uscript_getScript(scalar, &status))};
    }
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
        const auto inWord = [](Kind kind) { return kind == Kind::letter || kind == Kind::digit; };
        if (!inWord(previous.kind) || !inWord(current.kind)) return 0;
        const bool digitAmongLetters = previous.kind != current.kind;
        const bool systemChange = previous.system >= 0 && current.system >= 0 && previous.system != current.system;
        return digitAmongLetters || systemChange ? kWordShapeBits : 0;
    }

private:
    Character m_last;
};

// Finds the letters beyond ASCII that stand inside a word (what lies between white space) of
// another writing system: a letter or point after a letter of another writing system in the
// same word. Real text seldom has them (a Hebrew ending on a Latin name); text read in the wrong
// single-byte encoding has them for nearly every character beyond ASCII: UTF-8 read as
// Windows-1255 turns "we’ll" into "weג€™ll" and "können" into "kֳ¶nnen". The ASCII letters of a
// word that begins in another writing system (Hebrew prefixes before a Latin name) do not count,
// and Han, kana and Hangul follow Latin letters in the languages that write without spaces.
class ForeignLetters {
public:
    void add(char32_t c, const Character& character) {
        if (character.kind == Kind::space) {
            m_wordSystem = -1;
            return;
        }
        if (character.kind != Kind::letter || character.system < 0) return;
        if (c >= 0x80) {
            ++m_letters;
            const bool afterOther = m_wordSystem >= 0 && m_wordSystem != character.system;
            if (afterOther && character.system != USCRIPT_HAN) ++m_foreign;
        }
        m_wordSystem = character.system;
    }

    double share() const { return m_letters == 0 ? 0 : double(m_foreign) / double(m_letters); }

private:
    int m_wordSystem = -1;  // of the word's last letter
    qsizetype m_letters = 0;
    qsizetype m_foreign = 0;
};

// Charges the whole of `text`; with `limitBits`, a reading weighed against the detected one,
// only until it holds a character no text holds or costs more: it can no longer be taken.
Assessment assess(QStringView text, std::optional<double> limitBits = std::nullopt) {
    Assessment assessment;
    WritingSystems systems;
    WordShape word;
    ForeignLetters foreign;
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
        foreign.add(c, character);
    }
    assessment.writingSystemShare = systems.mainShare();
    assessment.foreignShare = foreign.share();
    return assessment;
}

// One way to read the bytes.
struct Encoding {
    enum class Form { utf8, icu, utf16LE, utf16BE, johab };
    Form form;
    QByteArray icuName = {};  // of the icu form
};
using Form = Encoding::Form;

std::optional<QString> decodeUtf16(QByteArrayView bytes, QStringConverter::Encoding order, bool atEnd) {
    QStringDecoder decoder(order, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    // The decoder passes on the first half of a pair whose second half follows the cut.
    if (!atEnd && !text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    return withoutNul(std::move(text));
}

// The text of `bytes` in `encoding`; none where the encoding does not read them or gives NUL.
// Where more bytes follow (`atEnd` false), the bytes may stop inside a character.
std::optional<QString> read(const Encoding& encoding, QByteArrayView bytes, bool atEnd) {
    switch (encoding.form) {
    case Form::utf8: return decodeUtf8(bytes, atEnd);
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

// How far bytes are UTF-8: wholly; but for stray bytes, where their characters clearly
// outnumber the stray pieces; in part, where they are at least as many; or hardly at all.
enum class Utf8Fit { whole, strayBytesAside, inPart, hardly };

Utf8Fit utf8Fit(QByteArrayView bytes) {
    if (bytes.isValidUtf8()) return Utf8Fit::whole;
    const Utf8Shape shape = utf8Shape(bytes);
    if (shape.characters >= kCharactersPerStray * shape.strays) return Utf8Fit::strayBytesAside;
    return shape.characters >= shape.strays ? Utf8Fit::inPart : Utf8Fit::hardly;
}

bool isUtf8(Utf8Fit fit) { return fit == Utf8Fit::whole || fit == Utf8Fit::strayBytesAside; }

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

// The encodings that may read bytes that are not UTF-8, in order: uchardet's guess (which knows
// the byte-order marks of UTF-16 and UTF-32) and the encoding that extends it, Windows-1255
// (Hebrew), and, where the bytes are UTF-8 in part, UTF-8 with each stray piece lost.
std::vector<Encoding> detectedEncodings(QByteArrayView bytes, Utf8Fit fit) {
    std::vector<Encoding> encodings;
    if (auto guessed = guessedEncoding(guessWindow(bytes))) {
        encodings.push_back({Form::icu, *guessed});
        if (const char* wider = widerEncoding(*guessed)) encodings.push_back({Form::icu, wider});
    }
    encodings.push_back({Form::icu, "windows-1255"});
    if (fit == Utf8Fit::inPart) encodings.push_back({Form::utf8});
    return encodings;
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

    // The detected reading: UTF-8 where the bytes are UTF-8, else the first of the detected
    // encodings that reads the sample as plausible text. It is weighed; the encodings after it
    // stay behind it, in case it fails further on.
    const Utf8Fit fit = utf8Fit(bytes);
    const bool utf8 = isUtf8(fit);
    std::optional<double> detectedBits;
    std::vector<Reading> detected;
    for (const Encoding& encoding : utf8 ? std::vector<Encoding>{{Form::utf8}} : detectedEncodings(bytes, fit)) {
        if (detectedBits) {
            detected.push_back({encoding, std::nullopt});
            continue;
        }
        auto text = read(encoding, sample, whole);
        if (!text) continue;
        const Assessment assessment = assess(*text);
        if (!utf8 && !assessment.plausible()) continue;
        detectedBits = assessment.bits;
        detected.push_back({encoding, whole ? std::move(text) : std::nullopt});
    }

    // Another reading must cost clearly less than the detected one; without a detected
    // reading, any plausible one will do. The cheapest is tried first.
    const double limitBits = detectedBits ? kClearlyCheaper * *detectedBits : std::numeric_limits<double>::infinity();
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
