#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

// The encodings plain-text import reads, and the reading of bytes in one of them: what the
// decoder weighs and the gate puts out are both read here.
namespace TextEncodings {

struct Encoding {
    // UTF-8 (with whatever runs of other bytes it holds, see TextDecodingGate), a code page of
    // ICU's, UTF-16 and UTF-32 in either byte order, and Korean Johab, which ICU lacks.
    enum class Form { utf8, icu, utf16LE, utf16BE, utf32LE, utf32BE, johab };
    Form form = Form::utf8;
    QByteArray icuName = {};  // of the icu form

    bool operator==(const Encoding&) const = default;
    bool isUnicode() const { return form != Form::icu && form != Form::johab; }
    // Whether it is a 7-bit ISO-2022 form, which switches character sets by escape sequences.
    bool isIso2022() const { return form == Form::icu && icuName.startsWith("ISO-2022"); }
    QByteArray name() const;
};

// The byte-order mark the bytes begin with, and its length: UTF-32 before UTF-16 (whose mark
// begins UTF-32's little-endian one), where the length allows it.
struct Mark {
    Encoding encoding;
    qsizetype size = 0;
};
std::optional<Mark> byteOrderMark(QByteArrayView bytes);

// How a reading takes a byte sequence its encoding does not define: it stops (none), or reads one
// U+FFFD for it. A code page's reading also takes a character no text holds (below) that its
// table gives for a byte for one U+FFFD, so a lenient reading holds none.
enum class Undefined { stop, replace };

// The text of `bytes` in `encoding`; none where it does not read them (Undefined::stop), or
// where the text would hold NUL: no text file holds it. Where more bytes follow (`atEnd`
// false), the bytes may stop inside a character, which is left out. UTF-8 is read as it is
// valid, each byte of a stray piece one U+FFFD; its byte-order marks are left out wherever they stand.
std::optional<QString> read(const Encoding& encoding, QByteArrayView bytes, Undefined undefined, bool atEnd = true);

// Whether a reading in `encoding` takes ASCII bytes of `bytes` into other characters (the
// trail bytes of Shift JIS, Big5, GB 18030, or any byte of UTF-16), rather than reading them as
// themselves; the escape sequences of ISO-2022 aside. `text` is their reading in `encoding`
// (`read`, where more bytes may follow, or not).
bool takesAscii(const Encoding& encoding, QByteArrayView bytes, QStringView text);

// A copy of the encoding that lasts as long as the program, one for all that are alike.
const Encoding* lasting(const Encoding& encoding);

// Whether the encoding writes each character in one byte (a single-byte code page).
bool isSingleByte(const Encoding& encoding);

// A character no text holds: unassigned, for private use, a C1 control, half of a surrogate pair.
bool isImpossible(char32_t c);

// Whether `text` holds such a character.
bool holdsImpossible(QStringView text);

// Each such character of `text` one U+FFFD.
void replaceImpossible(QString& text);

// ---------------------------------------------------------------------------------------------
// UTF-8, unit by unit: an ASCII byte, a character of more than one byte, or a stray piece (the
// longest run that begins a character but does not finish it, or a byte that begins none, as
// Unicode's table of well-formed sequences has them).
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

inline Unit unitAt(QByteArrayView bytes, qsizetype i) {
    return unitAt(reinterpret_cast<const uchar*>(bytes.data()), bytes.size(), i);
}

// The code point of one well-formed character of UTF-8.
inline char32_t codePointOf(QByteArrayView character) {
    const auto* data = reinterpret_cast<const uchar*>(character.data());
    char32_t c = data[0];
    if (c < 0x80) return c;
    const int following = int(character.size()) - 1;
    c &= 0x3F >> following;
    for (int k = 1; k <= following; ++k) c = c << 6 | (data[k] & 0x3F);
    return c;
}

}  // namespace TextEncodings
