#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A small reader of Rich Text Format that keeps only the plain text: groups, control words
// and symbols, Unicode escapes (\uN with the \ucN skip count), hexadecimal bytes (\'hh) in the
// document's ANSI code page (\ansicpgN), ignorable and non-text destinations (\*, font and
// colour tables, style sheets, document information, pictures, headers, footers, footnotes),
// paragraphs (\par) and line breaks (\line). Returns none for data that is not RTF or whose
// groups do not balance.
namespace RTFReader {

std::optional<QString> plainText(const QByteArray& rtf);

}  // namespace RTFReader
