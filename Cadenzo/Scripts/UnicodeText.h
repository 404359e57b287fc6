#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

// User-perceived characters (extended grapheme clusters), the character properties the text
// tools ask of them, and text equality, from ICU's and Qt's Unicode data.
namespace UnicodeText {

// The characters of `text` in order, as views into it.
QList<QStringView> split(QStringView text);

// Calls `visit` with each character of `text` in order until it returns false.
void visit(QStringView text, const std::function<bool(QStringView)>& visit);

// The first Unicode scalar of a character (U+FFFD for an empty view).
char32_t firstScalar(QStringView character);

// Unicode Alphabetic property.
bool isAlphabetic(char32_t scalar);

// Unicode White_Space property (space separators, tab and the line breaks).
bool isWhiteSpace(char32_t scalar);

// Space separators (general category Zs) and the tab: the class that trimming uses, which
// leaves line breaks alone.
bool isSpaceOrTab(char32_t scalar);

// `text` without the space separators and tabs at both ends.
QStringView trimmedSpaces(QStringView text);

// Equality of Unicode text: canonically equivalent texts are equal.
bool equal(QStringView a, QStringView b);
// The canonical composition (NFC) of `text`: equal texts give the same result.
QString canonical(QStringView text);

}  // namespace UnicodeText
