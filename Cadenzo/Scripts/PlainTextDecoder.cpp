#include "PlainTextDecoder.h"

#include "JohabDecoder.h"
#include "TextPlausibility.h"

#include <QStringDecoder>

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace PlainTextDecoder {
namespace {

using TextPlausibility::Assessment;
using TextPlausibility::assess;
using TextPlausibility::Preference;

// A file longer than this is weighed on its first this many bytes (an even number, so the
// UTF-16 readings keep their pairs), and uchardet sees this many around the first byte outside
// ASCII; the encoding chosen there then reads the whole file. Scripts are seldom longer.
constexpr qsizetype kSampleBytes = 64 * 1024;

// UTF-8 with runs of stray bytes is plainly UTF-8 where its characters in words of their own
// outnumber the runs this many times; in part, where they are at least as many.
constexpr qsizetype kCharactersPerStrayRun = 3;

// A run of stray bytes in UTF-8 is read in a code page only where it holds at least this many
// bytes beyond ASCII: on fewer, no reading can tell one code page from another.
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

// The runs of stray bytes of a file are weighed together on about this many bytes of them.
constexpr qsizetype kRunsWeighed = 4 * 1024;

// Text read as UTF-8 with its runs is checked on this many characters of its opening.
constexpr qsizetype kCheckedCharacters = 16 * 1024;

// A reading no detector finds replaces the detected one where it costs at most this share of
// its bits.
constexpr double kClearlyCheaper = 0.75;

// Of the letters of UTF-8 read with its runs of stray bytes, at most this share may stay
// unread, one U+FFFD a byte.
constexpr double kUnreadShare = 0.25;

bool isHigh(char byte) { return static_cast<uchar>(byte) >= 0x80; }

bool holdsHighBytes(QByteArrayView bytes) { return std::any_of(bytes.begin(), bytes.end(), isHigh); }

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

std::optional<QString> decodeWithICU(UConverter* converter, QByteArrayView bytes, bool atEnd) {
    auto text = convert(converter, bytes, atEnd);
    if (!text) return std::nullopt;
    keepPCControls(converter, *text);
    return withoutNul(std::move(*text));
}

std::optional<QString> decodeWithICU(QByteArrayView bytes, const char* encoding, bool atEnd) {
    const Converter converter = openConverter(encoding);
    if (!converter) return std::nullopt;
    return decodeWithICU(converter.get(), bytes, atEnd);
}

// Bytes that are UTF-8, without byte-order marks wherever they stand.
std::optional<QString> decodeUtf8(QByteArrayView bytes) {
    QString text = QString::fromUtf8(bytes);
    text.remove(QChar(0xFEFF));
    return withoutNul(std::move(text));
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

// ---------------------------------------------------------------------------------------------
// UTF-8 with runs of stray bytes: a script written in UTF-8 with text pasted in from a program
// that wrote a code page.

// What stands at a place in bytes that are UTF-8 in part: an ASCII byte, a character of more
// than one byte, or a stray piece (the longest run that begins a character but does not
// finish it, or a byte that begins none, as Unicode's table of well-formed sequences has them).
enum class UnitKind { ascii, character, stray };

struct Unit {
    UnitKind kind;
    qsizetype end;
};

inline Unit unitAt(const uchar* data, qsizetype size, qsizetype i) {
    const uchar lead = data[i++];
    if (lead < 0x80) return {UnitKind::ascii, i};
    if (lead >= 0xC2 && lead <= 0xDF && i < size && (data[i] & 0xC0) == 0x80) return {UnitKind::character, i + 1};  // the most frequent
    int following = 0;
    uchar low = 0x80;  // the range of the byte after the lead
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) following = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) following = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) following = 3;
    if (lead == 0xE0) low = 0xA0;
    else if (lead == 0xED) high = 0x9F;  // no surrogates
    else if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    int got = 0;
    while (got < following && i < size && data[i] >= low && data[i] <= high) {
        ++i;
        ++got;
        low = 0x80;
        high = 0xBF;
    }
    return {following > 0 && got == following ? UnitKind::character : UnitKind::stray, i};
}

// The code point of one well-formed character of UTF-8.
char32_t codePointOf(QByteArrayView character) {
    const auto* data = reinterpret_cast<const uchar*>(character.data());
    char32_t c = data[0];
    if (c < 0x80) return c;
    const int following = int(character.size()) - 1;
    c &= 0x3F >> following;
    for (int k = 1; k <= following; ++k) c = c << 6 | (data[k] & 0x3F);
    return c;
}

// Appends well-formed UTF-8 to `out`, leaving out byte-order marks; returns past what it wrote.
QChar* appendUtf8(QChar* out, QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const auto* const end = data + bytes.size();
    while (data < end) {
        char32_t c = *data++;
        if (c < 0x80) {
            *out++ = QChar(char16_t(c));
            continue;
        }
        if (c < 0xE0) {  // two bytes, the most frequent beyond ASCII
            *out++ = QChar(char16_t((c & 0x1F) << 6 | (*data++ & 0x3F)));
            continue;
        }
        const int following = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        c &= 0x3F >> following;
        for (int k = 0; k < following; ++k) c = c << 6 | (*data++ & 0x3F);
        if (c == 0xFEFF) continue;
        if (c >= 0x10000) {
            *out++ = QChar(QChar::highSurrogate(c));
            c = QChar::lowSurrogate(c);
        }
        *out++ = QChar(char16_t(c));
    }
    return out;
}

// Whether a byte is an ASCII letter or digit.
bool isAsciiWordByte(uchar byte) {
    static constexpr auto kWordBytes = [] {
        std::array<bool, 256> word{};
        for (int b = 0; b < 256; ++b) word[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        return word;
    }();
    return kWordBytes[byte];
}

// Where UTF-8 breaks off: a run of bytes pasted in another encoding, from its first stray piece
// (or a character that came of it by chance) to its last, the ASCII among them included.
struct StrayRun {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool lost = false;  // bytes lost from UTF-8, which no code page reads
};

// The runs of stray bytes in UTF-8, and how many of its characters beyond ASCII stand in words
// that are evidence for UTF-8 (TextPlausibility::isWordOfOneWritingSystem).
//
// A character that a pasted run forms by chance belongs to the run: one between its stray
// pieces, one beside them that does not make a word of one writing system with the letters it
// touches (KOI8-R "счёт" is not "сޣт"), and a word between two runs, or beside one, that is no
// evidence (French "Fraternité »" in Windows-1252 is no "Fraternit頻"). A word of one writing
// system ends a run; a letter alone (Russian "и", French "à") neither ends nor joins one.
struct Utf8Runs {
    qsizetype evidence = 0;
    qsizetype characters = 0;   // of more than one byte, all of them
    qsizetype strayPieces = 0;
    std::vector<StrayRun> runs;
};

// What a word of UTF-8 without stray bytes is to a run: evidence for UTF-8, a letter alone
// (Russian "и", French "à"), which neither ends nor joins a run, or one that came of a run's
// bytes by chance.
enum class WordClass : std::uint8_t { evidence, letterAlone, chance };

// Whether a word of UTF-8 is one character beyond ASCII, with its marks.
bool isLetterAlone(QByteArrayView word) {
    const auto* const data = reinterpret_cast<const uchar*>(word.data());
    qsizetype i = unitAt(data, word.size(), 0).end;
    while (i < word.size()) {
        const qsizetype end = unitAt(data, word.size(), i).end;
        if (!QChar::isMark(codePointOf(word.sliced(i, end - i)))) return false;
        i = end;
    }
    return data[0] >= 0x80;
}

// The class of each word, kept for short words: a text says its words again and again.
class WordClasses {
public:
    WordClass classOf(QByteArrayView word) {
        if (word.size() > kLongest) return classify(word);
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (const char byte : word) hash = (hash ^ uchar(byte)) * 16777619u;
        Entry& entry = m_entries[hash % kEntries];
        if (entry.size == word.size() && std::equal(word.begin(), word.end(), entry.bytes.begin())) return entry.wordClass;
        entry.size = std::uint8_t(word.size());
        std::copy(word.begin(), word.end(), entry.bytes.begin());
        entry.wordClass = classify(word);
        return entry.wordClass;
    }

private:
    static constexpr qsizetype kLongest = 24;
    static constexpr std::size_t kEntries = 512;

    static WordClass classify(QByteArrayView word) {
        if (TextPlausibility::isWordOfOneWritingSystemInUtf8(word)) return WordClass::evidence;
        return isLetterAlone(word) ? WordClass::letterAlone : WordClass::chance;
    }

    struct Entry {
        std::uint8_t size = 0;  // none kept
        WordClass wordClass = WordClass::chance;
        std::array<char, kLongest> bytes{};
    };
    std::vector<Entry> m_entries = std::vector<Entry>(kEntries);
};

class Utf8RunFinder {
public:
    explicit Utf8RunFinder(QByteArrayView bytes) : m_bytes(bytes), m_data(reinterpret_cast<const uchar*>(bytes.data())) {}

    Utf8Runs find() {
        const qsizetype size = m_bytes.size();
        qsizetype i = 0;
        while (i < size) {
            if (m_data[i] < 0x80 && !isAsciiWordByte(m_data[i])) {
                ++i;
                continue;
            }
            i = word(i);
        }
        closeSegment();
        return std::move(m_result);
    }

private:
    enum class TokenKind { letters, characters, strays };
    struct Token {
        TokenKind kind;
        qsizetype begin;
        qsizetype end;
    };

    // Reads the word (ASCII letters and digits and whatever lies beyond ASCII) at `begin`;
    // returns where it ends.
    qsizetype word(qsizetype begin) {
        const qsizetype size = m_bytes.size();
        qsizetype i = begin;
        while (i < size && m_data[i] < 0x80 && isAsciiWordByte(m_data[i])) ++i;
        if (i == size || m_data[i] < 0x80) return i;  // ASCII alone
        // Most words hold no stray piece: they are looked at whole.
        qsizetype characters = 0;
        qsizetype strays = 0;
        for (; i < size && (m_data[i] >= 0x80 || isAsciiWordByte(m_data[i]));) {
            if (m_data[i] < 0x80) {
                ++i;
                continue;
            }
            const Unit unit = unitAt(m_data, size, i);
            ++(unit.kind == UnitKind::character ? characters : strays);
            i = unit.end;
        }
        m_result.characters += characters;
        m_result.strayPieces += strays;
        if (strays == 0) {
            cleanWord(begin, i, characters);
            return i;
        }
        m_tokens.clear();
        qsizetype strayBytes = 0;
        qsizetype characterBytes = 0;
        for (qsizetype k = begin; k < i;) {
            const Unit unit = unitAt(m_data, size, k);
            const TokenKind kind = unit.kind == UnitKind::ascii ? TokenKind::letters
                                   : unit.kind == UnitKind::character ? TokenKind::characters : TokenKind::strays;
            if (kind == TokenKind::strays) strayBytes += unit.end - k;
            if (kind == TokenKind::characters) characterBytes += unit.end - k;
            if (!m_tokens.empty() && m_tokens.back().kind == kind) m_tokens.back().end = unit.end;
            else m_tokens.push_back({kind, k, unit.end});
            k = unit.end;
        }
        if (characterBytes > strayBytes && !betweenStraysAlone() && keptIsWord()) damagedWord();
        else dirtyWord();
        return i;
    }

    void cleanWord(qsizetype begin, qsizetype end, qsizetype characters) {
        const QByteArrayView word = m_bytes.sliced(begin, end - begin);
        switch (m_words.classOf(word)) {
        case WordClass::evidence:
            closeSegment();
            m_result.evidence += characters;
            break;
        case WordClass::chance: chance(begin, end); break;
        case WordClass::letterAlone: break;
        }
    }

    // A word with stray pieces: they belong to a run, and so do the characters among them and
    // those that do not make a word of one writing system with the ASCII letters beside them.
    void dirtyWord() {
        for (std::size_t k = 0; k < m_tokens.size(); ++k) {
            const Token& token = m_tokens[k];
            if (token.kind == TokenKind::strays) {
                m_segmentHasStrays = true;
                chanceInWord(k);
                continue;
            }
            if (token.kind != TokenKind::characters) continue;
            const bool lettersBefore = k > 0 && m_tokens[k - 1].kind == TokenKind::letters;
            const bool lettersAfter = k + 1 < m_tokens.size() && m_tokens[k + 1].kind == TokenKind::letters;
            const bool strayBefore = k > 0 && !lettersBefore;
            const bool strayAfter = k + 1 < m_tokens.size() && !lettersAfter;
            bool makesWord = false;
            if (!(strayBefore && strayAfter)) {
                const qsizetype begin = m_tokens[lettersBefore ? k - 1 : k].begin;
                const qsizetype end = m_tokens[lettersAfter ? k + 1 : k].end;
                // Punctuation glued to stray bytes makes no word.
                makesWord = TextPlausibility::isWordOfOneWritingSystemInUtf8(m_bytes.sliced(begin, end - begin),
                                                                             TextPlausibility::Punctuation::doesNotCount);
            }
            // It stays, but is no evidence: bytes of a code page glued to ASCII letters form such
            // words by chance (Shift JIS "\x82\xC4\x90i" holds "Đi").
            if (!makesWord) chanceInWord(k);
        }
    }

    // Whether the word begins and ends with stray pieces and holds no ASCII letter: its characters
    // stand between stray bytes alone, as bytes of a code page form them (EUC-KR "바다에" holds
    // "ٴٿ" between two).
    bool betweenStraysAlone() const {
        return m_tokens.front().kind == TokenKind::strays && m_tokens.back().kind == TokenKind::strays &&
               std::none_of(m_tokens.begin(), m_tokens.end(), [](const Token& token) { return token.kind == TokenKind::letters; });
    }

    // Whether the word without its stray pieces is a word of one writing system, with no sign of
    // a wrong reading and nothing text seldom holds: characters that bytes of a code page form
    // by chance are mostly ideographs outside common use.
    bool keptIsWord() const {
        QByteArray kept;
        for (const Token& token : m_tokens) {
            if (token.kind != TokenKind::strays) kept += m_bytes.sliced(token.begin, token.end - token.begin);
        }
        const QString word = QString::fromUtf8(kept);
        if (!TextPlausibility::isWordOfOneWritingSystem(word, TextPlausibility::Punctuation::doesNotCount)) return false;
        const Assessment assessment = assess(word);
        return assessment.signs == 0 && assessment.rare == 0;
    }

    // A word whose characters of UTF-8 hold more of its bytes than its stray pieces, and make a
    // word of one writing system without them, is UTF-8 that lost bytes (a damaged file, not a
    // paste): its characters stay, and each stray piece is a run of its own that no code page
    // reads.
    void damagedWord() {
        for (const Token& token : m_tokens) {
            if (token.kind == TokenKind::characters) {
                closeSegment();
                m_result.evidence += characterCount(token.begin, token.end);
            } else if (token.kind == TokenKind::strays) {
                closeSegment();
                m_segmentHasStrays = true;
                m_lost = true;
                chance(token.begin, token.end);
                closeSegment();
            }
        }
    }

    // A chance piece of a word, with the ASCII letters and digits right beside it, which a
    // code page may read together with it (the digits inside GB 18030's four-byte characters).
    void chanceInWord(std::size_t k) {
        const bool lettersBefore = k > 0 && m_tokens[k - 1].kind == TokenKind::letters;
        const bool lettersAfter = k + 1 < m_tokens.size() && m_tokens[k + 1].kind == TokenKind::letters;
        chance(m_tokens[lettersBefore ? k - 1 : k].begin, m_tokens[lettersAfter ? k + 1 : k].end);
    }

    qsizetype characterCount(qsizetype begin, qsizetype end) const {
        return std::count_if(m_data + begin, m_data + end, [](uchar byte) { return byte >= 0xC2 && byte <= 0xF4; });
    }

    void chance(qsizetype begin, qsizetype end) {
        if (m_chanceBegin < 0) m_chanceBegin = begin;
        m_chanceEnd = end;
    }

    // Ends the words between two of evidence: their stray pieces and chance characters make a run.
    void closeSegment() {
        if (m_segmentHasStrays) m_result.runs.push_back({m_chanceBegin, m_chanceEnd, m_lost});
        m_segmentHasStrays = false;
        m_lost = false;
        m_chanceBegin = -1;
    }

    QByteArrayView m_bytes;
    const uchar* m_data;
    std::vector<Token> m_tokens;
    WordClasses m_words;
    Utf8Runs m_result;
    qsizetype m_chanceBegin = -1;
    qsizetype m_chanceEnd = -1;
    bool m_segmentHasStrays = false;
    bool m_lost = false;
};

// How far bytes that are not wholly UTF-8 are: plainly, but for runs of stray bytes; in part,
// to be weighed against the code pages; or hardly at all.
enum class Utf8Fit { strayRunsAside, inPart, hardly };

Utf8Fit fitOf(const Utf8Runs& found) {
    const auto runs = qsizetype(found.runs.size());
    if (found.evidence > 0 && found.evidence >= kCharactersPerStrayRun * runs) return Utf8Fit::strayRunsAside;
    return found.evidence >= runs ? Utf8Fit::inPart : Utf8Fit::hardly;
}

// One way to read the bytes. UTF-8 is read with each run of stray bytes in the code page the
// runs show, or lost, one U+FFFD a byte beyond ASCII (utf8WithRuns).
struct Encoding {
    enum class Form { utf8WithRuns, icu, utf16LE, utf16BE, johab };
    Form form;
    QByteArray icuName = {};  // of the icu form
    bool operator==(const Encoding&) const = default;
};
using Form = Encoding::Form;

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
        if (charset == "UTF-16LE" || bytes.startsWith("\xFF\xFE")) return Encoding{Form::utf16LE};
        if (charset == "UTF-16BE" || bytes.startsWith("\xFE\xFF")) return Encoding{Form::utf16BE};
    }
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

// The encodings that extend one uchardet names, for text that reads as text only in the wider
// one: Big5 with characters of the Hong Kong supplement (for private use in Big5), the ISO 8859
// parts whose Windows code pages put punctuation where they have C1 control characters, and
// KOI8-R with the Ukrainian letters of KOI8-U where it has box drawing.
const char* widerEncoding(QByteArrayView named) {
    static constexpr std::pair<const char*, const char*> kWider[] = {
        {"BIG5", "Big5-HKSCS"}, {"ISO-8859-9", "windows-1254"}, {"ISO-8859-13", "windows-1257"}, {"KOI8-R", "KOI8-U"}};
    for (const auto& [narrow, wide] : kWider) {
        if (named.compare(narrow, Qt::CaseInsensitive) == 0) return wide;
    }
    return nullptr;
}

// Code pages of one writing system that uchardet takes for one another on short texts, by
// the names ICU and uchardet give them: where it names one, the others are weighed beside it.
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
        {{"GB18030", "GB18030"}, {"Big5-HKSCS", "BIG5"}, {"Shift_JIS", "SHIFT_JIS"}, {"EUC-JP", "EUC-JP"},
         {"windows-949", "EUC-KR"}, {"EUC-TW", "EUC-TW"}},
    };
    return kFamilies;
}

// A code page of each writing system, weighed where uchardet saw too few bytes to tell; Latin
// has two, whose letters beyond ASCII differ (Romanian ă and ş are Portuguese ã and º in the other).
constexpr const char* kEveryWritingSystem[] = {"windows-1251", "windows-1252", "windows-1250", "windows-1253", "windows-1256", "windows-874",
                                               "IBM850", "GB18030", "Big5-HKSCS", "EUC-TW", "Shift_JIS", "EUC-JP",
                                               "windows-949"};

// The code pages weighed where uchardet names `guessed`: it, the one that extends it, and
// Windows-1255 (Hebrew) for every text; where uchardet saw few bytes, the others of its family,
// and after them a code page of every writing system (for pasted runs) or every code page of
// the families too (for a file, whose word or two uchardet may take for another writing system).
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

// A reading of the bytes (or of a run of them), and what the check makes of it.
struct Weighed {
    Encoding encoding;
    QString text;
    Assessment assessment;
};

// Whether two readings of the same bytes differ only in one letter, each a letter of one
// writing system ("mañana" and "maņana", Spanish and Latvian): the bytes say nothing of which
// alphabet has it, and the detector, which guesses a language from the letters around it,
// takes one for the other. Where the readings differ in two letters or more, what stands
// around them tells the detector more.
bool differInOneLetterOfOneWritingSystem(QStringView first, QStringView second) {
    if (first.size() != second.size()) return false;
    std::optional<std::pair<QChar, QChar>> differing;
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (first[i] == second[i]) continue;
        if (!first[i].isLetter() || !second[i].isLetter() || first[i].script() != second[i].script()) return false;
        if (differing && *differing != std::pair(first[i], second[i])) return false;
        differing = std::pair(first[i], second[i]);
    }
    return differing.has_value();
}

// Whether the detector's guess settles every tie, or none between readings that differ in one
// letter of one writing system (above).
enum class Ties { toFavoured, notInOneLetter };

// How the detector's guess for a pasted run settles ties: every one where it saw as many bytes
// beyond ASCII as it needs to guess on them alone, else none in one letter (a Spanish sentence
// whose only letter beyond ASCII is ñ reads as Latvian in ISO-8859-10, and uchardet names that).
Ties tiesOfARun(QByteArrayView bytes) {
    return std::count_if(bytes.begin(), bytes.end(), isHigh) >= kHighBytesOfARunToGuessOn ? Ties::toFavoured : Ties::notInOneLetter;
}

// Of plausible readings, the one every other reading loses to; where none does, `favoured` (the
// detector's guess) unless another is preferred to it or, as `ties` has it, ties with it; none
// where none is plausible, or where two that differ stay plausible and nothing tells them apart.
std::optional<std::size_t> preferred(const std::vector<Weighed>& readings, std::optional<std::size_t> favoured = std::nullopt,
                                     Ties ties = Ties::toFavoured) {
    const auto beats = [&](std::size_t i, Preference needed) {
        return std::all_of(readings.begin(), readings.end(), [&](const Weighed& other) {
            if (!other.assessment.plausible() || other.text == readings[i].text) return true;
            const Preference preference = TextPlausibility::prefer(readings[i].assessment, other.assessment);
            if (preference == Preference::neither && ties == Ties::notInOneLetter &&
                differInOneLetterOfOneWritingSystem(readings[i].text, other.text))
                return false;
            return preference == Preference::first || preference == needed;
        });
    };
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (readings[i].assessment.plausible() && beats(i, Preference::first)) return i;
    }
    if (favoured && readings[*favoured].assessment.plausible() && beats(*favoured, Preference::neither)) return favoured;
    return std::nullopt;
}

std::optional<QString> read(const Encoding& encoding, QByteArrayView bytes, bool atEnd);

// Whether every word of `text` that holds letters beyond ASCII is evidence for the encoding that
// read it.
bool isEvidence(QStringView text) {
    for (const QStringView word : text.tokenize(u' ', Qt::SkipEmptyParts)) {
        const QString trimmed = word.trimmed().toString();
        if (std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.unicode() >= 0x80 && c.isLetter(); }) &&
            !TextPlausibility::isWordOfOneWritingSystem(trimmed))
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

// Reads the runs of stray bytes in UTF-8 in the code page they were written in, chosen on the
// runs together among uchardet's guess and the code pages weighed beside it, or on a long run
// alone (below); where none is preferred, or a run does not read as plausible text in it, the
// run is lost, one U+FFFD a byte beyond ASCII.
class RunReader {
public:
    RunReader(QByteArrayView bytes, const std::vector<StrayRun>& runs) {
        QByteArray together;
        bool cut = false;      // whether the runs weighed end inside one
        bool longest = false;  // whether a run is long enough for uchardet's guess to count
        for (const StrayRun& run : runs) {
            if (run.lost) continue;
            const QByteArrayView runBytes = bytes.sliced(run.begin, run.end - run.begin);
            longest = longest || runBytes.size() >= kBytesOfARunToGuessOn ||
                      std::count_if(runBytes.begin(), runBytes.end(), isHigh) >= kHighBytesOfARunToGuessOn;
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
        std::vector<Weighed> readings;
        for (const Encoding& encoding : m_encodings) {
            auto text = PlainTextDecoder::read(encoding, together, !cut);
            if (!text) continue;
            const Assessment assessment = assess(*text);
            readings.push_back({encoding, std::move(*text), assessment});
        }
        // The guess is the first reading where uchardet named a code page.
        const bool guessCounts = guessed && guessed->form == Form::icu && !readings.empty() &&
                                 readings.front().encoding.icuName == guessed->icuName;
        // Shorter runs are read only where the plausible readings agree: a word or two may read
        // as well in a code page of another writing system, whatever costs less.
        // Each of their words beyond ASCII must be evidence for the code page, in a writing system
        // of its own.
        const auto firstPlausible = std::find_if(readings.begin(), readings.end(), [](const Weighed& r) { return r.assessment.plausible(); });
        // and the code page be one uchardet named, or one of those weighed beside it.
        const bool agree = firstPlausible != readings.end() && isEvidence(firstPlausible->text) &&
                           std::find(beside.begin(), beside.end(), firstPlausible->encoding.icuName) != beside.end() &&
                           std::all_of(readings.begin(), readings.end(), [&](const Weighed& reading) {
                               return !reading.assessment.plausible() || reading.text == firstPlausible->text;
                           });
        const auto taken = longest ? preferred(readings, guessCounts ? std::optional<std::size_t>(0) : std::nullopt,
                                                 tiesOfARun(together))
                           : agree ? preferred(readings) : std::nullopt;
        if (taken) {
            m_encoding = readings[*taken].encoding;
            if (m_encoding->form == Form::icu) m_converter = openConverter(m_encoding->icuName.constData());
        }
    }

    // The run read in its code page; none where it is lost, one U+FFFD a byte beyond ASCII.
    std::optional<QString> read(QByteArrayView run, bool fromUtf8, bool atEnd) const {
        if (fromUtf8 || std::count_if(run.begin(), run.end(), isHigh) < kFewestBytesOfARun) return std::nullopt;
        const std::optional<Encoding>& encoding = codePageOf(run);
        if (!encoding) return std::nullopt;
        return encoding == m_encoding && m_converter ? decodeWithICU(m_converter.get(), run, atEnd)
                                                     : PlainTextDecoder::read(*encoding, run, atEnd);
    }

private:
    std::optional<Encoding> m_encoding;
    Converter m_converter;
    std::vector<Encoding> m_encodings;  // weighed on the runs together
    // What codePageOf found for a run's bytes, looked up without copying them: a file pastes the
    // same few words again and again.
    struct BytesHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>()(bytes); }
    };
    mutable std::unordered_map<std::string, std::optional<Encoding>, BytesHash, std::equal_to<>> m_codePages;
    mutable const std::pair<const std::string, std::optional<Encoding>>* m_last = nullptr;  // the run looked up last

    // The code page of `run`, which may come from another program than the other runs. A long
    // run is weighed alone, with uchardet's guess for it, as a file is (KOI8-R pasted after a
    // paragraph in Windows-1251 reads in KOI8-R, not as capitals in Windows-1251). A short one is
    // read in the runs' code page only where it reads as plausible text there and its other
    // plausible readings all cost clearly more.
    const std::optional<Encoding>& codePageOf(QByteArrayView run) const {
        const std::string_view bytes(run.data(), std::size_t(run.size()));
        if (m_last && m_last->first == bytes) return m_last->second;
        if (const auto found = m_codePages.find(bytes); found != m_codePages.end()) {
            m_last = &*found;
            return found->second;
        }
        std::optional<Encoding> codePage;
        if (run.size() >= kBytesOfARunToGuessOn || std::count_if(run.begin(), run.end(), isHigh) >= kHighBytesOfARunToGuessOn) {
            // A run as long as a file is weighed on its opening, as a file is.
            const QByteArrayView opening = run.first(std::min(run.size(), kSampleBytes));
            const bool whole = opening.size() == run.size();
            const std::optional<Encoding> guessed = guessedEncoding(opening);
            // What the check cannot tell apart, uchardet's guess for the run settles, or the runs'
            // code page where the guess is of its family: uchardet takes those for one another.
            const std::optional<Encoding> favourite = guessed && m_encoding && ofOneFamily(*guessed, *m_encoding) ? m_encoding : guessed;
            std::vector<Encoding> encodings = m_encodings;
            if (favourite) encodings.insert(encodings.begin(), *favourite);
            if (guessed && favourite != guessed) encodings.insert(encodings.begin() + 1, *guessed);
            std::vector<Weighed> readings;
            std::optional<std::size_t> favoured;
            for (std::size_t i = 0; i < encodings.size(); ++i) {
                auto text = PlainTextDecoder::read(encodings[i], opening, whole);
                if (!text) continue;
                if (favourite && i == 0) favoured = readings.size();
                const Assessment assessment = assess(*text);
                readings.push_back({encodings[i], std::move(*text), assessment});
            }
            if (const auto taken = preferred(readings, favoured, tiesOfARun(opening))) codePage = readings[*taken].encoding;
        } else if (m_encoding) {
            const std::optional<QString> text = PlainTextDecoder::read(*m_encoding, run, true);
            const Assessment assessment = text ? assess(*text) : Assessment{};
            const bool alone = text && std::all_of(m_encodings.begin(), m_encodings.end(), [&](const Encoding& encoding) {
                const std::optional<QString> other = PlainTextDecoder::read(encoding, run, true);
                if (!other || *other == *text) return true;
                const Assessment otherAssessment = assess(*other);
                return !otherAssessment.plausible() || TextPlausibility::prefer(assessment, otherAssessment) == Preference::first;
            });
            if (alone) codePage = m_encoding;
        }
        return checked(run, codePage);
    }

    // `codePage`, kept for the run's bytes, where the run reads in it as plausible text without
    // control characters (pasted text holds none), on its opening where it is long; else none.
    const std::optional<Encoding>& checked(QByteArrayView run, std::optional<Encoding> codePage) const {
        if (codePage) {
            const QByteArrayView opening = run.first(std::min(run.size(), kSampleBytes));
            const std::optional<QString> text = PlainTextDecoder::read(*codePage, opening, opening.size() == run.size());
            const Assessment assessment = text ? assess(*text) : Assessment{};
            if (!text || !assessment.plausible() || assessment.controls != 0) codePage.reset();
        }
        m_last = &*m_codePages.emplace(std::string(run.data(), std::size_t(run.size())), std::move(codePage)).first;
        return m_last->second;
    }
};

// Where bytes that more bytes follow stop inside a character of UTF-8: before that character.
qsizetype beforeCutCharacter(QByteArrayView bytes) {
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const qsizetype at = bytes.size() - back;
        if (data[at] < 0xC2) continue;
        const Unit unit = unitAt(data, bytes.size(), at);
        return unit.kind == UnitKind::stray && unit.end == bytes.size() ? at : bytes.size();
    }
    return bytes.size();
}

std::optional<QString> decodeUtf8WithRuns(QByteArrayView bytes, bool atEnd) {
    if (!atEnd) bytes = bytes.first(beforeCutCharacter(bytes));
    const Utf8Runs found = Utf8RunFinder(bytes).find();
    const RunReader reader(bytes, found.runs);
    // UTF-8 and runs lost give at most a unit a byte; a run's code page may give more.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    qsizetype done = 0;
    for (const StrayRun& run : found.runs) {
        out = appendUtf8(out, bytes.sliced(done, run.begin - done));
        const QByteArrayView runBytes = bytes.sliced(run.begin, run.end - run.begin);
        if (const auto read = reader.read(runBytes, run.lost, atEnd || run.end < bytes.size())) {
            const qsizetype written = out - text.constData();
            if (written + read->size() > text.size()) {
                text.resize(written + read->size() + (bytes.size() - run.end));
                out = text.data() + written;
            }
            out = std::copy(read->begin(), read->end(), out);
        } else {
            out = std::transform(runBytes.begin(), runBytes.end(), out, [](char byte) {
                return isHigh(byte) ? QChar(QChar::ReplacementCharacter) : QChar(uchar(byte));
            });
        }
        done = run.end;
    }
    out = appendUtf8(out, bytes.sliced(done));
    text.truncate(out - text.constData());
    return withoutNul(std::move(text));
}

// The runs of stray bytes around the first byte beyond ASCII, and the evidence for UTF-8 there.
Utf8Runs utf8RunsAround(QByteArrayView bytes) {
    QByteArrayView window = windowAroundHighBytes(bytes, kSampleBytes);
    const bool toTheEnd = window.end() == bytes.end();
    // A window that begins inside a character begins after it.
    for (int k = 0; k < 3 && window.data() != bytes.data() && !window.isEmpty() && (uchar(window.front()) & 0xC0) == 0x80; ++k)
        window = window.sliced(1);
    // One that ends inside the file ends with a whole line, where its lines are shorter than half
    // of it: a run it cut would count without the words after it. Else it ends before a
    // character it cuts.
    if (!toTheEnd) {
        const qsizetype lineEnd = window.lastIndexOf('\n');
        window = lineEnd >= window.size() / 2 ? window.first(lineEnd + 1) : window.first(beforeCutCharacter(window));
    }
    return Utf8RunFinder(window).find();
}

// The text of `bytes` in `encoding`; none where the encoding does not read them or gives NUL.
// Where more bytes follow (`atEnd` false), the bytes may stop inside a character.
std::optional<QString> read(const Encoding& encoding, QByteArrayView bytes, bool atEnd) {
    switch (encoding.form) {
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

// UTF-8 read with its runs of stray bytes is plausible where few of its letters stay unread.
bool fewUnread(const Assessment& assessment) { return double(assessment.unread) <= kUnreadShare * double(assessment.letters); }

// UTF-8 with each byte of its stray pieces one U+FFFD.
std::optional<QString> decodeUtf8Repaired(QByteArrayView bytes) {
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    QString text;
    text.reserve(bytes.size());
    qsizetype done = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const Unit unit = unitAt(data, bytes.size(), i);
        if (unit.kind == UnitKind::stray) {
            text += QString::fromUtf8(bytes.sliced(done, i - done));
            text += QString(unit.end - i, QChar(QChar::ReplacementCharacter));
            done = unit.end;
        }
        i = unit.end;
    }
    text += QString::fromUtf8(bytes.sliced(done));
    text.remove(QChar(0xFEFF));
    return withoutNul(std::move(text));
}

// Whether control characters (NUL among them) make up a quarter of the bytes that are not white
// space: UTF-16 of ASCII or of one block of letters, whose other bytes are all ASCII too.
bool mostlyControls(QByteArrayView bytes) {
    qsizetype controls = 0;
    qsizetype visible = 0;
    for (const char byte : bytes) {
        const auto b = uchar(byte);
        if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f') continue;
        ++visible;
        if ((b < 0x20 && b != 0x1A) || b == 0x7F) ++controls;
    }
    return 4 * controls > visible;
}

// The bytes without a UTF-8 byte-order mark where what follows it is not UTF-8 (a file begun as
// UTF-8 and written on in another encoding): the mark then tells nothing, and read in that
// encoding it would be letters of its own.
QByteArrayView withoutStrayMark(QByteArrayView bytes) {
    const QByteArrayView mark("\xEF\xBB\xBF");
    if (!bytes.startsWith(mark)) return bytes;
    const QByteArrayView rest = bytes.sliced(mark.size());
    if (rest.isValidUtf8()) return bytes;
    return fitOf(utf8RunsAround(rest)) == Utf8Fit::strayRunsAside ? bytes : rest;
}

// The detected readings of bytes that are not plainly UTF-8: uchardet's guess (which knows the
// byte-order marks of UTF-16 and UTF-32) and the code pages weighed beside it, and, where the
// bytes are UTF-8 in part, UTF-8 with its runs; then, where uchardet saw few bytes, a code page
// of every other writing system (`weighedBeside` of them come before these).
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
    const bool fewBytes = std::count_if(sample.begin(), sample.end(), isHigh) < kFewBytesForTheDetector;
    const std::vector<QByteArray> beside = codePagesBeside(guessed, Beside::guessAlone);
    for (const QByteArray& name : beside) encodings.push_back({Form::icu, name});
    if (fit == Utf8Fit::inPart) encodings.push_back({Form::utf8WithRuns});
    detected.weighedBeside = encodings.size();
    if (fewBytes) {
        for (QByteArray& name : codePagesBeside(guessed, Beside::everyCodePage)) {
            if (std::find(beside.begin(), beside.end(), name) == beside.end()) encodings.push_back({Form::icu, std::move(name)});
        }
    }
    return detected;
}

// The readings no detector finds: UTF-16 without a byte-order mark and Johab.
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
    const bool validUtf8 = bytes.isValidUtf8();
    if (validUtf8 && !mostlyControls(bytes.first(std::min(bytes.size(), kSampleBytes)))) return decodeUtf8(bytes);

    // The readings are weighed on the sample; where it is the whole file, its texts are kept.
    const bool whole = bytes.size() <= kSampleBytes;
    const QByteArrayView sample = bytes.first(std::min(bytes.size(), kSampleBytes));
    const Utf8Runs around = validUtf8 ? Utf8Runs{} : utf8RunsAround(bytes);
    const Utf8Fit fit = validUtf8 ? Utf8Fit::hardly : fitOf(around);
    if (fit == Utf8Fit::strayRunsAside) {
        // Checked on its opening before a long file is read whole.
        auto text = read({Form::utf8WithRuns}, whole ? bytes : sample, whole);
        if (text && assess(QStringView(*text).first(std::min(text->size(), kCheckedCharacters))).plausible()) {
            if (!whole) text = read({Form::utf8WithRuns}, bytes, true);
            if (text) return text;
        }
    }

    struct Reading {
        Encoding encoding;
        std::optional<QString> text;  // of the whole file, once read
    };

    // The detected reading, and the other plausible ones behind it in case it fails further on.
    const Detected candidates = detectedEncodings(bytes, sample, fit);
    const std::optional<Encoding>& guessed = candidates.guessed;
    std::vector<Weighed> weighed;
    std::size_t weighedBeside = 0;  // of the readings, those of uchardet's guess and the code pages beside it
    for (std::size_t i = 0; i < candidates.encodings.size(); ++i) {
        const Encoding& encoding = candidates.encodings[i];
        auto text = read(encoding, sample, whole);
        if (!text) continue;
        Assessment assessment = assess(*text);
        if (encoding.form == Form::utf8WithRuns && !fewUnread(assessment)) assessment.possible = false;
        weighed.push_back({encoding, std::move(*text), assessment});
        if (i < candidates.weighedBeside) weighedBeside = weighed.size();
    }
    // What the check cannot tell apart, uchardet's guess settles (or the encoding that extends
    // it, where the guess does not read the bytes plausibly), or where it made none, UTF-8.
    const char* wider = guessed && guessed->form == Form::icu ? widerEncoding(guessed->icuName) : nullptr;
    std::optional<std::size_t> favoured;
    for (std::size_t i = 0; i < weighed.size() && !favoured; ++i) {
        const Encoding& encoding = weighed[i].encoding;
        const bool isGuess = guessed && encoding.form == guessed->form &&
                             (encoding.icuName == guessed->icuName || (wider && encoding.icuName == wider));
        if ((guessed ? isGuess : encoding.form == Form::utf8WithRuns) && weighed[i].assessment.plausible()) favoured = i;
    }
    const std::optional<std::size_t> taken = preferred(weighed, favoured);
    std::vector<Reading> detected;
    if (taken) {
        detected.push_back({weighed[*taken].encoding, whole ? std::optional(weighed[*taken].text) : std::nullopt});
        for (std::size_t i = 0; i < weighed.size(); ++i) {
            if (i != *taken && weighed[i].assessment.plausible()) detected.push_back({weighed[i].encoding, std::nullopt});
        }
    }
    // What bounds the readings no detector finds: the reading taken, where uchardet's guess or a
    // code page beside it gave it, else the cheapest of those.
    std::optional<double> boundBits;
    if (taken && *taken < weighedBeside) {
        boundBits = weighed[*taken].assessment.bits;
    } else {
        for (std::size_t i = 0; i < weighedBeside; ++i)
            boundBits = std::min(boundBits.value_or(weighed[i].assessment.bits), weighed[i].assessment.bits);
    }

    // Another reading must be consistent (plausible, its letters in one writing system) and
    // cost clearly less than the detected one, or than the detected readings the check
    // rejected; where no detected encoding reads the bytes at all, consistent is enough. The
    // cheapest is tried first.
    const double limitBits = boundBits ? kClearlyCheaper * *boundBits : std::numeric_limits<double>::infinity();
    std::vector<std::pair<double, Reading>> cheaper;
    for (const Encoding& encoding : otherEncodings(bytes, sample)) {
        auto text = read(encoding, sample, whole);
        if (!text) continue;
        const Assessment assessment = assess(*text, limitBits);
        if (!assessment.consistent() || assessment.bits > limitBits) continue;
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
    // Where no reading is text, UTF-8 that lost many bytes still shows what it kept, where its
    // characters in words are at least as many as its stray pieces.
    if (around.evidence > 0 && around.evidence >= around.strayPieces) return decodeUtf8Repaired(bytes);
    return std::nullopt;
}

bool holdsUtf8(const QByteArray& file) {
    const QByteArrayView bytes = withoutStrayMark(file);
    return !bytes.isValidUtf8() && utf8RunsAround(bytes).evidence >= kCharactersPerStrayRun;
}

}  // namespace PlainTextDecoder
