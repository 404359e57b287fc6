#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text of a plain-text file, in the encoding its bytes show; none when no encoding reads them.
// A decoding that yields NUL is never taken: no text file holds that character.
//
// 7-bit text with the escape sequences of ISO-2022 (Japanese, Korean, Chinese) is read in that
// form. Otherwise the detected reading comes first: UTF-8 where the bytes are UTF-8, or plainly
// UTF-8 but for runs of stray bytes (a paragraph pasted from a program that wrote a code page);
// each such run is read in the code page the detector guesses on the run alone where that reading
// is plausible, else lost one U+FFFD a stray piece. Else the detected reading is the cheapest, its
// signs of a wrong reading charged, of the plausible readings (below) of the encoding uchardet
// names (byte-order marks among its evidence) or the one that extends it, of UTF-8 in part (as
// above, where its characters are plausible text of their own and few pieces stay unread), and of
// Windows-1255, weighed beside the guess for every text. A UTF-8 byte-order mark before bytes that
// are not UTF-8 is left out; half of a surrogate pair alone in UTF-16 is one U+FFFD. Two kinds of
// reading no detector finds are weighed against the detected one: UTF-16 without a byte-order mark,
// in either byte order, and Korean Johab. Each reading is charged, character by character, about
// the bits a text spends on such a character; another reading replaces the detected one only where
// it is plausible too and costs at most three quarters as much; where the check rejected every
// detected reading, three quarters of the cheapest of them, or there is no text. A reading is
// plausible text where it holds no unassigned, private-use or C1 control character and few signs of
// a wrong reading: letters of another writing system inside a word (which white space and
// punctuation end; full-width and other compatibility forms of Latin belong with any text),
// combining marks not on a letter of their writing system, capitals after small letters inside a
// word of an alphabet other than Latin. Points and vowel signs on their letters cost less than
// letters. A reading no detector found must also have most of its letters in one writing system; a
// detected one may quote others at length. Where no reading is plausible, there is no text. A long
// file is weighed on its first 64 KiB, and the reading chosen there reads it whole (or, where it
// cannot, the next plausible one).
namespace PlainTextDecoder {

std::optional<QString> decode(const QByteArray& bytes);

}  // namespace PlainTextDecoder
