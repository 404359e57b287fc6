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

// How many ASCII bytes of `bytes` a reading in `encoding` takes into another character (the
// trail bytes of Shift JIS, Big5, GB 18030, or any byte of UTF-16), rather than reading as
// themselves; the escape sequences of ISO-2022 aside.
qsizetype asciiTaken(const Encoding& encoding, QByteArrayView bytes);

// Whether the encoding writes each character in one byte (a single-byte code page).
bool isSingleByte(const Encoding& encoding);

// A character no text holds: unassigned, for private use, a C1 control, half of a surrogate pair.
bool isImpossible(char32_t c);

// ---------------------------------------------------------------------------------------------
// UTF-8, unit by unit: an ASCII byte, a character of more than one byte, or a stray piece (the
// longest run that begins a character but does not finish it, or a byte that begins none, as
// Unicode's table of well-formed sequences has them).
enum class UnitKind { ascii, character, stray };

struct Unit {
    UnitKind kind;
    qsizetype end;
};

Unit unitAt(const uchar* data, qsizetype size, qsizetype i);

inline Unit unitAt(QByteArrayView bytes, qsizetype i) {
    return unitAt(reinterpret_cast<const uchar*>(bytes.data()), bytes.size(), i);
}

// The code point of one well-formed character of UTF-8.
char32_t codePointOf(QByteArrayView character);

}  // namespace TextEncodings
