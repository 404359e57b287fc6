#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text of a plain-text file, in the encoding its bytes show; none when no encoding reads
// them. A decoding that yields NUL is never taken: no text file holds that character.
//
// The detected reading comes first: UTF-8 where the bytes are valid UTF-8, else the encoding
// uchardet names (byte-order marks among its evidence), else Windows-1255. Two kinds of
// reading no detector finds are weighed against it: UTF-16 without a byte-order mark, in
// either byte order, and Korean Johab. Each reading is charged, character by character, about
// the bits a text spends on such a character over the whole text; another reading replaces
// the detected one only where it is plausible text (no unassigned, private-use or C1 control
// character, most letters in one writing system) and costs at most three quarters as much.
namespace PlainTextDecoder {

std::optional<QString> decode(const QByteArray& bytes);

}  // namespace PlainTextDecoder
