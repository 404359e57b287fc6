#pragma once

#include <QList>
#include <QVarLengthArray>
#include <QString>
#include <QStringView>

#include <optional>

// Character-level helpers shared by the spoken forms and the tokens. "Character" means a
// user-perceived character (an extended grapheme cluster); the letter and number tests look at
// one Unicode scalar by its Unicode properties (Alphabetic, Numeric_Type).
namespace TextCharacters {

bool isLetter(char32_t scalar);
bool isNumber(char32_t scalar);

// The first Unicode scalar of a non-empty text (a lone surrogate counts as itself).
char32_t firstScalar(QStringView text);

// The characters of `text`, in order, as views into it (kept on the stack for short words).
using Characters = QVarLengthArray<QStringView, 24>;
Characters characters(QStringView text);
qsizetype characterCount(QStringView text);

// True when every character of `text` is a single UTF-16 unit, so that characters and
// code units coincide (the common case of plain Hebrew and ASCII words).
bool isSimple(QStringView text);

// ASCII digits with an optional leading "+" or "-", within the 64-bit signed range.
std::optional<qint64> decimalInteger(QStringView text);

inline bool isAsciiLetter(QChar c) {
    return (c.unicode() >= u'a' && c.unicode() <= u'z') || (c.unicode() >= u'A' && c.unicode() <= u'Z');
}
// Whether a character is an ASCII letter: one unit, not a letter with a combining mark.
inline bool isAsciiLetter(QStringView character) { return character.size() == 1 && isAsciiLetter(character[0]); }

// Whether any character of `text` is an ASCII letter.
bool containsAsciiLetter(QStringView text);

}  // namespace TextCharacters
