#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text of a plain-text file, in the encoding its bytes show; none when no encoding reads
// them. A decoding that yields NUL is never taken: no text file holds that character.
//
// 7-bit text with the escape sequences of ISO-2022 (Japanese, Korean, Chinese) is read in that
// form. Otherwise the detected reading comes first: UTF-8 where the bytes are UTF-8, stray
// bytes aside where its characters clearly outnumber them (each stray piece one U+FFFD), else
// the encoding uchardet names (byte-order marks among its evidence), else Windows-1255. Two
// kinds of reading no detector finds are weighed against it: UTF-16 without a byte-order mark,
// in either byte order, and Korean Johab. Each reading is charged, character by character,
// about the bits a text spends on such a character; another reading replaces the detected one
// only where it is plausible text (no unassigned, private-use or C1 control character, most
// letters in one writing system) and costs at most three quarters as much. A long file is
// weighed on its first 64 KiB, and the reading chosen there reads it whole (or, where it
// cannot, the next one).
namespace PlainTextDecoder {

std::optional<QString> decode(const QByteArray& bytes);

}  // namespace PlainTextDecoder
