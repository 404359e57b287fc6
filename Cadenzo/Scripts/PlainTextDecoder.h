#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text of a plain-text file, in the encoding its bytes show; none when no encoding reads
// them. A decoding that yields NUL is never taken: no text file holds that character.
//
// 7-bit text with the escape sequences of ISO-2022 (Japanese, Korean, Chinese) is read in that
// form. Otherwise the detected reading comes first: UTF-8 where the bytes are UTF-8, stray bytes
// aside where its characters clearly outnumber them (each stray piece one U+FFFD); else the first
// plausible reading (below) of the encoding uchardet names (byte-order marks among its evidence)
// or the one that extends it, of Windows-1255, and, where the bytes hold at least as many
// characters of UTF-8 as stray pieces, of UTF-8 with those pieces lost. A UTF-8 byte-order mark
// before bytes that are not UTF-8 is left out. Two kinds of reading no detector finds are weighed
// against the detected one: UTF-16 without a byte-order mark, in either byte order, and Korean
// Johab. Each reading is charged, character by character, about the bits a text spends on such a
// character; another reading replaces the detected one only where it is plausible too and costs at
// most three quarters as much. A reading is plausible text where it holds no unassigned,
// private-use or C1 control character, most of its letters are of one writing system, and few
// stand inside words of another; where no reading is, there is no text. A long file is weighed
// on its first 64 KiB, and the reading chosen there reads it whole (or, where it cannot, the
// next one).
namespace PlainTextDecoder {

std::optional<QString> decode(const QByteArray& bytes);

}  // namespace PlainTextDecoder
