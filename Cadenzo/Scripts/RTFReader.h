#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A small reader of Rich Text Format that keeps only the plain text: groups, control words
// and symbols, Unicode escapes (\uN with the \ucN skip count), ignorable and non-text
// destinations (\*, colour tables, style sheets, document information, pictures, headers,
// footers, footnotes, the fallback text of nested tables), paragraphs (\par), line breaks
// (\line) and table cells and rows (tabs and line breaks).
//
// Bytes of the text, written directly or as \'hh escapes, are decoded run by run in the code
// page of the run's font: its \cpgN, else the code page its \fcharsetN stands for (as Word
// maps character sets to Windows code pages, double-byte ones included), else the document's
// \ansicpgN (Windows-1252 when absent); Johab (code page 1361) by JohabDecoder. Two symbol
// fonts are read by their glyphs: Symbol as Greek letters and signs, Wingdings' list bullets
// as bullets (its other glyphs are dropped).
// Returns none for data that is not RTF or whose groups do not balance.
namespace RTFReader {

std::optional<QString> plainText(const QByteArray& rtf);

}  // namespace RTFReader
