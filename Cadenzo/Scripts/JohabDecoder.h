#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Korean text in Johab (KS X 1001 annex 3, Windows code page 1361), which the system's
// converters do not know. Hangul syllables and jamo are three 5-bit fields of a 16-bit code,
// read by formula; symbols and hanja are the KS X 1001 rows rearranged, read through the
// Unified Hangul Code converter. Bytes below 0x80 are ASCII.
namespace JohabDecoder {

// Whether `byte` opens a two-byte character; the byte after it is its trail.
bool isLeadByte(unsigned char byte);

// Where `bytes` end: after their last character, or cut, so that a last lead byte may lack its
// trail, which then is left out.
enum class End { whole, cut };

// The text of `bytes`, or none at the first byte sequence Johab does not define.
std::optional<QString> decodeStrictly(QByteArrayView bytes, End end = End::whole);

// The text of `bytes` with U+FFFD for each sequence Johab does not define.
QString decode(QByteArrayView bytes);

}  // namespace JohabDecoder
