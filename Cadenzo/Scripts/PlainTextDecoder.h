#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text of a plain-text file, in the encoding its bytes show; none when no encoding reads
// them as text. Every reading it puts out passes the check of TextPlausibility, which also
// decides between readings. A decoding that yields NUL is never taken: no text file holds it.
//
// - 7-bit text with the escape sequences of ISO-2022 (Japanese, Korean, Chinese) is read in that
//   form; UTF-8 is taken as it is, unless control characters make up a quarter of it (UTF-16 of
//   ASCII or of one block of letters).
// - UTF-8 with runs of stray bytes: text pasted in from a program that wrote a code page, or
//   bytes a damaged file lost. A character of UTF-8 that the pasted bytes form by chance belongs
//   to their run (so do characters of a word that begins and ends with stray bytes and holds no
//   ASCII letter); a word of one writing system is evidence for UTF-8 (TextPlausibility). Where
//   the evidence is three times the runs, the file is UTF-8, its runs read each in its code
//   page where that reading is plausible: a long run (32 bytes, or 16 beyond ASCII) in the one
//   preferred when it is weighed alone with uchardet's guess for it (a tie going to that guess,
//   or to the runs' code page where the guess is of its family, save one between readings that
//   differ in one letter of one alphabet where the run holds fewer than 16 bytes beyond ASCII:
//   Spanish ñ is Latvian ņ in ISO-8859-10); a shorter one in the code
//   page chosen on all the runs together (with uchardet's guess where one is long, else only
//   where every plausible reading of them agrees), where every other plausible reading of it
//   costs clearly more. Else each byte beyond ASCII of a run is one U+FFFD; stray bytes inside
//   words of UTF-8 are lost so.
// - Otherwise the readings are weighed: uchardet's guess (byte-order marks among its evidence),
//   the encoding that extends it, Windows-1255 (Hebrew) for every text, UTF-8 with its runs
//   where the evidence is at least the runs, and, where uchardet saw fewer than 1024 bytes
//   beyond ASCII, every code page of every writing system the decoder knows. Of the plausible
//   ones, the one preferred to all others is taken; where none is, uchardet's guess (else
//   UTF-8); where that is not plausible either, none.
// - Two readings no detector finds replace the one taken where they are consistent text (its
//   letters in one writing system) and cost at most three quarters as much (or as the cheapest
//   of uchardet's guess and the code pages beside it, where none of those is taken): UTF-16
//   without a byte-order mark, in either byte order, and Korean Johab.
// - Where nothing reads as text, UTF-8 that lost many bytes still shows what it kept, one
//   U+FFFD a lost byte, where its characters in words are at least as many as its stray pieces.
//
// A UTF-8 byte-order mark before bytes that are not UTF-8 is left out; half of a surrogate pair
// alone in UTF-16 is one U+FFFD. A long file is weighed on its first 64 KiB, and the reading
// chosen there reads it whole (or, where it cannot, the next plausible one); so is a pasted run
// as long. A character of UTF-8 glued to stray bytes may stay, but is no evidence for UTF-8.
namespace PlainTextDecoder {

std::optional<QString> decode(const QByteArray& bytes);

// Whether bytes that are not UTF-8 hold words of UTF-8 nonetheless (three characters of them at
// least): a file in UTF-8 that lost bytes, where decode finds no text, is one.
bool holdsUtf8(const QByteArray& bytes);

}  // namespace PlainTextDecoder
