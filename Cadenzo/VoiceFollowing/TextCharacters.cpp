#include "TextCharacters.h"

#include "Scripts/UnicodeText.h"

#include <unicode/uchar.h>

#include <limits>

namespace TextCharacters {

bool isLetter(char32_t scalar) {
    if (scalar < 0x80) return (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z');
    if (scalar >= 0x05D0 && scalar <= 0x05EA) return true;
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC);
}

bool isNumber(char32_t scalar) {
    if (scalar < 0x80) return scalar >= U'0' && scalar <= U'9';
    if (scalar >= 0x05D0 && scalar <= 0x05EA) return false;
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

char32_t firstScalar(QStringView text) {
    if (text.isEmpty()) return 0;
    const QChar first = text.front();
    if (first.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[1]);
    return first.unicode();
}

bool isSimple(QStringView text) {
    // No unit here can join its neighbour into one character: printable Latin-1 and Latin
    // Extended (combining marks begin at U+0300), the Hebrew letters and marks of abbreviation,
    // and the shekel sign.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x20 && u < 0x300) || (u >= 0x05D0 && u <= 0x05F4) || u == 0x20AA) continue;
        return false;
    }
    return true;
}

Characters characters(QStringView text) {
    Characters result;
    if (isSimple(text)) {
        result.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) result.append(text.mid(i, 1));
        return result;
    }
    // The same extended grapheme clusters (ICU's) as the script side's text tools.
    UnicodeText::visit(text, [&result](QStringView character) {
        result.append(character);
        return true;
    });
    return result;
}

qsizetype characterCount(QStringView text) {
    return isSimple(text) ? text.size() : characters(text).size();
}

std::optional<qint64> decimalInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
        if (__builtin_sub_overflow(value, static_cast<qint64>(u - u'0'), &value)) return std::nullopt;
    }
    if (negative) return value;
    if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
    return -value;
}

bool containsAsciiLetter(QStringView text) {
    if (isSimple(text)) {
        for (const QChar c : text)
            if (isAsciiLetter(c)) return true;
        return false;
    }
    for (const QStringView c : characters(text))
        if (isAsciiLetter(c)) return true;
    return false;
}

}  // namespace TextCharacters
