#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text of a plain-text file, in the encoding its bytes show; none when no encoding reads
// them as text. The decoder only chooses a reading; TextDecodingGate makes the text from it and
// holds it to the rules no guess may break (a byte-order mark decides, valid UTF-8 stays UTF-8,
// words of UTF-8 and ASCII stay as written, nothing no text holds comes out of a code page).
// TextPlausibility weighs the readings.
//
// - A byte-order mark is the encoding. 7-bit text with the escape sequences of ISO-2022
//   (Japanese, Korean, Chinese) is read in that form where it reads so. Bytes that are plainly
//   UTF-16 without a mark are UTF-16; other valid UTF-8 is taken as it is.
// - UTF-8 with runs of stray bytes: text pasted in from a program that wrote a code page, or
//   bytes a damaged file lost. A run holds the stray pieces, the ASCII between them and the
//   characters of UTF-8 that touch them without making a word of UTF-8 (formed by chance). Where
//   the characters of UTF-8 standing apart are three times the runs, the file is UTF-8, its runs
//   read each in its code page where that reading is plausible: a long run (32 bytes, or 16
//   beyond ASCII) in the one preferred when it is weighed alone with uchardet's guess for it (a
//   tie going to that guess, or to the runs' code page where the guess is of its family, save one
//   between readings that differ in one letter of one alphabet where the run holds fewer than 16
//   bytes beyond ASCII: Spanish ñ is Latvian ņ in ISO-8859-10); a shorter one in the code page
//   chosen on all the runs together (with uchardet's guess where one is long, else only where
//   every plausible reading of them agrees), where every other plausible reading of it costs
//   clearly more. Else the run is lost, one U+FFFD a byte beyond ASCII.
// - Otherwise the readings are weighed: uchardet's guess, the encoding that extends it, the code
//   pages of its family (Latin ones among them), Windows-1255 (Hebrew) for every text, UTF-8
//   with its runs where the characters standing apart are at least the runs, and, where uchardet
//   saw fewer than 1024 bytes beyond ASCII, every code page of every writing system the decoder
//   knows. A code page reads a byte it does not define as one U+FFFD, a few of which a reading
//   may hold. Of the plausible ones, the one preferred to all others is taken; where none is,
//   uchardet's guess (else UTF-8); where that is not plausible either, none.
// - Two readings no detector finds replace the one taken where they are consistent text (its
//   letters in one writing system) and cost at most three quarters as much (or as the cheapest
//   of uchardet's guess and the code pages beside it, where none of those is taken): UTF-16
//   without a byte-order mark, in either byte order, and Korean Johab.
//
// A long file is weighed on its first 64 KiB, and the reading chosen there reads it whole (or,
// where it leaves too many bytes undefined, the next plausible one); so is a pasted run as long.
namespace PlainTextDecoder {

std::optional<QString> decode(const QByteArray& bytes);

// Whether bytes that are not UTF-8 hold UTF-8 nonetheless (three characters of it at least,
// standing apart from stray bytes, or bytes beyond ASCII that are all lead and trail bytes of
// one script's UTF-8): a file in UTF-8 that lost bytes, where decode finds no text, is one.
bool holdsUtf8(const QByteArray& bytes);

}  // namespace PlainTextDecoder
