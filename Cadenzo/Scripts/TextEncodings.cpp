#include "TextEncodings.h"

#include "JohabDecoder.h"

#include <QMutex>
#include <QStringDecoder>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>

namespace TextEncodings {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Reads one U+FFFD for each sequence the encoding does not define (ICU's own substitute is
// U+001A in some tables, which a DOS file holds as its end-of-file mark).
void replaceWithFffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                     UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to read
    *status = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// A converter of the encoding each thread keeps, reset for each reading: a file is weighed in
// dozens of them, and a paste in each of its runs.
UConverter* converterOf(const QByteArray& name, Undefined undefined) {
    struct Kept {
        QByteArray name;
        Undefined undefined;
        Converter converter;
    };
    thread_local std::vector<Kept> kept;
    for (Kept& k : kept) {
        if (k.undefined == undefined && k.name == name) return k.converter.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.constData(), &status));
    if (U_FAILURE(status)) return nullptr;
    if (undefined == Undefined::stop) {
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    } else {
        ucnv_setToUCallBack(converter.get(), replaceWithFffd, nullptr, nullptr, nullptr, &status);
    }
    if (U_FAILURE(status)) return nullptr;
    return kept.emplace_back(Kept{name, undefined, std::move(converter)}).converter.get();
}

// The text of `bytes` from the converter's initial state. The buffer is not cleared first: the
// converter writes every unit that is kept.
std::optional<QString> convert(UConverter* converter, QByteArrayView bytes, bool atEnd) {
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
    ucnv_reset(converter);
    UChar swapped = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (ucnv_toUChars(converter, &swapped, 1, "\x1A", 1, &status) != 1 || swapped != 0x1C) return;
    // Text seldom holds them: each is looked for first at the speed of a search.
    const auto holds = [&](char16_t control) { return text.contains(QChar(control)); };
    if (!holds(u'\u001A') && !holds(u'\u001C') && !holds(u'\u007F')) return;
    for (QChar& c : text) {
        if (c == u'\u001C') c = u'\u001A';
        else if (c == u'\u007F') c = u'\u001C';
        else if (c == u'\u001A') c = u'\u007F';
    }
}

bool impossibleByICU(char32_t c) {
    if (c >= 0x80 && c < 0xA0) return true;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_UNASSIGNED: case U_PRIVATE_USE_CHAR: case U_SURROGATE: return true;
    default: return false;
    }
}

// The characters of the first plane no text holds, looked up once: texts are read a character at a time.
// A byte a character rather than a bit: the scan below reads eight at a time.
using FirstPlane = std::array<bool, 0x10000>;

const FirstPlane& impossibleInFirstPlane() {
    static const FirstPlane impossible = [] {
        FirstPlane set{};
        for (char32_t c = 0; c < 0x10000; ++c) set[c] = impossibleByICU(c);
        return set;
    }();
    return impossible;
}

// The first unit of `text` where a character no text holds stands (or half of a pair, which
// may be one), its size where none does. No character of ASCII is one.
qsizetype firstPossiblyImpossible(QStringView text) {
    const FirstPlane& firstPlane = impossibleInFirstPlane();
    const char16_t* const units = text.utf16();
    const qsizetype size = text.size();
    constexpr qsizetype kBlock = 8;  // the units written out below
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return unsigned(firstPlane[units[k]]); };
    for (; i + kBlock <= size; i += kBlock) {
        // Written out, a load and an or a unit.
        if ((at(i) | at(i + 1) | at(i + 2) | at(i + 3) | at(i + 4) | at(i + 5) | at(i + 6) | at(i + 7)) != 0) break;
    }
    while (i < size && !firstPlane[units[i]]) ++i;
    return i;
}

}  // namespace

// A code page's characters that no text holds (the C1 controls of the ISO 8859 parts, the
// private-use codes some tables give bytes they do not define) read as U+FFFD.
void replaceImpossible(QString& text) {
    qsizetype i = firstPossiblyImpossible(text);
    if (i == text.size()) return;
    char16_t* const units = reinterpret_cast<char16_t*>(text.data());
    const qsizetype size = text.size();
    qsizetype kept = i;  // a pair read as one U+FFFD shortens the text: it is written anew in place
    while (i < size) {
        // A character no text holds, or half of a pair.
        if (QChar::isHighSurrogate(units[i]) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            if (impossibleByICU(QChar::surrogateToUcs4(units[i], units[i + 1]))) {
                units[kept++] = QChar::ReplacementCharacter;
            } else {
                units[kept++] = units[i];
                units[kept++] = units[i + 1];
            }
            i += 2;
        } else {
            units[kept++] = QChar::ReplacementCharacter;
            ++i;
        }
        // What follows up to the next such is kept as it is.
        const qsizetype clean = firstPossiblyImpossible(QStringView(units + i, size - i));
        if (kept != i) std::memmove(units + kept, units + i, std::size_t(clean) * sizeof(char16_t));
        kept += clean;
        i += clean;
    }
    text.truncate(kept);
}

namespace {

std::optional<QString> withoutNul(QString text) {
    if (text.contains(QChar(u'\0'))) return std::nullopt;
    return text;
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

// UTF-16 in one byte order. Half of a surrogate pair without its other half is one U+FFFD, as a
// stray byte of UTF-8 is; so is a last byte without its pair.
std::optional<QString> readUtf16(QByteArrayView bytes, QStringConverter::Encoding order, bool atEnd) {
    const bool oddByte = atEnd && bytes.size() % 2 != 0;
    if (!atEnd) bytes = bytes.first(bytes.size() & ~qsizetype(1));
    QStringDecoder decoder(order, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes.first(bytes.size() & ~qsizetype(1)));
    // The decoder passes on the first half of a pair whose second half follows the cut.
    if (!atEnd && !text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    if (holdsSurrogates(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!text[i].isSurrogate()) continue;
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
            else text[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    if (oddByte) text += QChar(QChar::ReplacementCharacter);
    return withoutNul(std::move(text));
}

// UTF-32 in one byte order; a code beyond Unicode, or half of a surrogate pair, is one U+FFFD.
std::optional<QString> readUtf32(QByteArrayView bytes, bool littleEndian, Undefined undefined) {
    QString text;
    text.reserve(bytes.size() / 2);
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        const char32_t c = littleEndian ? char32_t(data[i]) | char32_t(data[i + 1]) << 8 | char32_t(data[i + 2]) << 16 | char32_t(data[i + 3]) << 24
                                        : char32_t(data[i + 3]) | char32_t(data[i + 2]) << 8 | char32_t(data[i + 1]) << 16 | char32_t(data[i]) << 24;
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            if (undefined == Undefined::stop) return std::nullopt;
            text += QChar(QChar::ReplacementCharacter);
        } else {
            text += QString::fromUcs4(&c, 1);
        }
    }
    if (bytes.size() % 4 != 0) {
        if (undefined == Undefined::stop) return std::nullopt;
        text += QChar(QChar::ReplacementCharacter);
    }
    return withoutNul(std::move(text));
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
        const int following = c >= 0xF0 ? 3 : 2;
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

// UTF-8 as it is valid, each byte of a stray piece one U+FFFD (none where `stop`), byte-order
// marks left out.
std::optional<QString> readUtf8(QByteArrayView bytes, Undefined undefined, bool atEnd) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    qsizetype done = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        // ASCII, the most of nearly every file, is passed over eight bytes at a time.
        if (i + 8 <= bytes.size()) {
            std::uint64_t block;
            std::memcpy(&block, data + i, 8);
            if ((block & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const Unit unit = unitAt(data, bytes.size(), i);
        if (unit.kind == UnitKind::stray) {
            // A character cut where more bytes follow is left for them.
            if (!atEnd && unit.end == bytes.size() && data[i] >= 0xC2 && data[i] <= 0xF4) {
                bytes = bytes.first(i);
                break;
            }
            if (undefined == Undefined::stop) return std::nullopt;
            out = appendUtf8(out, bytes.sliced(done, i - done));
            out = std::fill_n(out, unit.end - i, QChar(QChar::ReplacementCharacter));
            done = unit.end;
        }
        i = unit.end;
    }
    out = appendUtf8(out, bytes.sliced(done));
    text.truncate(out - text.constData());
    return withoutNul(std::move(text));
}

}  // namespace

QByteArray Encoding::name() const {
    switch (form) {
    case Form::utf8: return "UTF-8";
    case Form::icu: return icuName;
    case Form::utf16LE: return "UTF-16LE";
    case Form::utf16BE: return "UTF-16BE";
    case Form::utf32LE: return "UTF-32LE";
    case Form::utf32BE: return "UTF-32BE";
    case Form::johab: return "Johab";
    }
    return {};
}

std::optional<Mark> byteOrderMark(QByteArrayView bytes) {
    using Form = Encoding::Form;
    if (bytes.startsWith("\xEF\xBB\xBF")) return Mark{{Form::utf8}, 3};
    if (bytes.size() % 4 == 0 && bytes.startsWith(QByteArrayView("\xFF\xFE\0\0", 4))) return Mark{{Form::utf32LE}, 4};
    if (bytes.size() % 4 == 0 && bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4))) return Mark{{Form::utf32BE}, 4};
    if (bytes.startsWith("\xFF\xFE")) return Mark{{Form::utf16LE}, 2};
    if (bytes.startsWith("\xFE\xFF")) return Mark{{Form::utf16BE}, 2};
    return std::nullopt;
}

namespace {

// What `find` tells of the bytes of the code page `name`, found once a code page and thread.
template <std::size_t N, class Find>
const std::bitset<N>& keptOfCodePage(const QByteArray& name, Find&& find) {
    struct Kept {
        QByteArray name;
        std::bitset<N> bytes;
    };
    thread_local std::deque<Kept> kept;  // what was handed out stays where it is
    for (const Kept& k : kept) {
        if (k.name == name) return k.bytes;
    }
    return kept.emplace_back(Kept{name, find()}).bytes;
}

// The bytes a code page of a byte a character reads as characters no text holds (the C1
// controls of the ISO 8859 parts); none for other encodings.
std::optional<std::bitset<256>> bytesReadImpossible(const Encoding& encoding, UConverter* converter) {
    if (ucnv_getMaxCharSize(converter) != 1) return std::nullopt;
    return keptOfCodePage<256>(encoding.icuName, [&] {
        std::bitset<256> impossible;
        for (int b = 0x80; b < 0x100; ++b) {
            const char byte = char(b);
            const std::optional<QString> text = convert(converter, QByteArrayView(&byte, 1), true);
            impossible[std::size_t(b)] = text && holdsImpossible(*text);
        }
        return impossible;
    });
}

bool holdsAnyOf(QByteArrayView bytes, const std::bitset<256>& set) {
    if (set.none()) return false;
    // A code page has a byte or two such: each is looked for at the speed of memchr.
    if (set.count() <= 4) {
        for (int b = 0x80; b < 0x100; ++b) {
            if (set[std::size_t(b)] && std::memchr(bytes.data(), b, std::size_t(bytes.size()))) return true;
        }
        return false;
    }
    return std::any_of(bytes.begin(), bytes.end(), [&](char b) { return set[uchar(b)]; });
}

}  // namespace

std::optional<QString> read(const Encoding& encoding, QByteArrayView bytes, Undefined undefined, bool atEnd) {
    using Form = Encoding::Form;
    switch (encoding.form) {
    case Form::utf8: return readUtf8(bytes, undefined, atEnd);
    case Form::utf16LE: return readUtf16(bytes, QStringConverter::Utf16LE, atEnd);
    case Form::utf16BE: return readUtf16(bytes, QStringConverter::Utf16BE, atEnd);
    case Form::utf32LE: return readUtf32(atEnd ? bytes : bytes.first(bytes.size() & ~qsizetype(3)), true, undefined);
    case Form::utf32BE: return readUtf32(atEnd ? bytes : bytes.first(bytes.size() & ~qsizetype(3)), false, undefined);
    case Form::johab: {
        const JohabDecoder::End end = atEnd ? JohabDecoder::End::whole : JohabDecoder::End::cut;
        std::optional<QString> text = undefined == Undefined::stop ? JohabDecoder::decodeStrictly(bytes, end)
                                                                   : std::optional(JohabDecoder::decode(bytes));
        if (!text) return std::nullopt;
        if (undefined == Undefined::replace) replaceImpossible(*text);
        return withoutNul(std::move(*text));
    }
    case Form::icu: {
        UConverter* const converter = converterOf(encoding.icuName, undefined);
        if (!converter) return std::nullopt;
        std::optional<QString> text = convert(converter, bytes, atEnd);
        if (!text) return std::nullopt;
        keepPCControls(converter, *text);
        if (undefined == Undefined::replace) {
            // A code page of a byte a character reads characters no text holds from a few bytes only.
            const std::optional<std::bitset<256>> impossibleBytes = bytesReadImpossible(encoding, converter);
            if (!impossibleBytes || holdsAnyOf(bytes, *impossibleBytes)) replaceImpossible(*text);
        }
        // ICU's tables read NUL from a zero byte alone: the bytes are searched at memchr's speed.
        if (!bytes.contains('\0')) return text;
        return withoutNul(std::move(*text));
    }
    }
    return std::nullopt;
}

namespace {

// The ASCII bytes a single-byte code page reads as other characters, looked up once a code page.
const std::bitset<128>& asciiReadAsOthers(const Encoding& encoding) {
    return keptOfCodePage<128>(encoding.icuName, [&] {
        QByteArray ascii;
        for (int b = 1; b < 0x80; ++b) ascii += char(b);
        std::bitset<128> others;
        const std::optional<QString> text = read(encoding, ascii, Undefined::replace);
        for (int b = 1; b < 0x80; ++b) others[std::size_t(b)] = !text || text->size() != ascii.size() || text->at(b - 1).unicode() != b;
        return others;
    });
}

// The units of ASCII among `size`, counted a block at a time in counts as wide as a unit, which
// the compiler reads in vectors.
template <typename Unit>
qsizetype asciiIn(const Unit* units, qsizetype size) {
    constexpr qsizetype kBlock = 64;
    qsizetype ascii = 0;
    qsizetype i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        Unit inBlock = 0;
        for (qsizetype k = 0; k < kBlock; ++k) inBlock += Unit(units[i + k] < 0x80);
        ascii += inBlock;
    }
    for (; i < size; ++i) ascii += units[i] < 0x80 ? 1 : 0;
    return ascii;
}

}  // namespace

bool takesAscii(const Encoding& encoding, QByteArrayView bytes, QStringView text) {
    using Form = Encoding::Form;
    const auto* const data = reinterpret_cast<const uchar*>(bytes.data());
    const auto* const end = data + bytes.size();
    const auto isAscii = [](uchar byte) { return byte < 0x80; };
    switch (encoding.form) {
    case Form::utf8: return false;
    case Form::utf16LE: case Form::utf16BE: case Form::utf32LE: case Form::utf32BE: return std::any_of(data, end, isAscii);
    case Form::johab:
        // A Johab trail byte may be ASCII (0x41 to 0x7E): each lead byte beyond ASCII takes one.
        for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
            if (JohabDecoder::isLeadByte(data[i])) {
                if (data[i + 1] < 0x80) return true;
                ++i;
            }
        }
        return false;
    case Form::icu: {
        if (encoding.isIso2022()) return false;
        if (isSingleByte(encoding)) {
            // Each byte reads alone.
            const std::bitset<128>& others = asciiReadAsOthers(encoding);
            return others.any() && std::any_of(data, end, [&](uchar byte) { return byte < 0x80 && others[byte]; });
        }
        // No table ICU keeps reads a byte beyond ASCII, alone or with others, as an ASCII
        // character, nor an ASCII byte as another one (once the PC controls are kept): every
        // ASCII character of the text is the byte it stands for.
        return asciiIn(data, bytes.size()) != asciiIn(text.utf16(), text.size());
    }
    }
    return false;
}

const Encoding* lasting(const Encoding& encoding) {
    static QMutex guard;
    static std::deque<Encoding> kept;
    const QMutexLocker locker(&guard);
    const auto alike = std::find(kept.begin(), kept.end(), encoding);
    return alike != kept.end() ? &*alike : &kept.emplace_back(encoding);
}

bool isSingleByte(const Encoding& encoding) {
    if (encoding.form != Encoding::Form::icu) return false;
    UConverter* const converter = converterOf(encoding.icuName, Undefined::replace);
    return converter && ucnv_getMaxCharSize(converter) == 1;
}

bool isImpossible(char32_t c) { return c < 0x10000 ? impossibleInFirstPlane()[c] : impossibleByICU(c); }

bool holdsImpossible(QStringView text) {
    const char16_t* const units = text.utf16();
    const qsizetype size = text.size();
    // The scan stops only at a character no text holds or at half of a pair: a pair goes on.
    for (qsizetype i = firstPossiblyImpossible(text); i < size; i += firstPossiblyImpossible(text.sliced(i))) {
        if (!QChar::isHighSurrogate(units[i]) || i + 1 == size || !QChar::isLowSurrogate(units[i + 1])) return true;
        if (impossibleByICU(QChar::surrogateToUcs4(units[i], units[i + 1]))) return true;
        i += 2;
    }
    return false;
}

}  // namespace TextEncodings
