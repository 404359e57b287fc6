/*
 * Direction is settled by scalar ranges: detectDirection walks the characters of a text and
 * applies the same range test that isRTL uses for one character.
 */
#include "TextDirection.h"

#include "UnicodeText.h"

#include <unicode/uchar.h>

// Gives the two spellings fromRawValue accepts, so a stored value reads back as the same
// direction.
QString TextDirection::rawValue() const { return m_value == rtl ? QStringLiteral("rtl") : QStringLiteral("ltr"); }

std::optional<TextDirection> TextDirection::fromRawValue(QStringView raw) {
    if (raw == u"rtl") return TextDirection(rtl);
    if (raw == u"ltr") return TextDirection(ltr);
    return std::nullopt;
}

bool TextDirection::isRTLScalar(char32_t scalar) {
    return (scalar >= 0x05D0 && scalar <= 0x05EA) || (scalar >= 0x05EF && scalar <= 0x05F2)
        || (scalar >= 0xFB1D && scalar <= 0xFB4F) || (scalar >= 0x0620 && scalar <= 0x064A);
}

bool TextDirection::isRTL(QStringView character) { return isRTLScalar(UnicodeText::firstScalar(character)); }

TextDirection TextDirection::detectDirection(QStringView text, TextDirection fallback) {
    TextDirection found = fallback;
    UnicodeText::visit(text, [&found](QStringView character) {
        // This test comes before both letter tests: the point U+FB1E lies inside the Hebrew
        // presentation range, and U+05B0 counts as Alphabetic, so it would give ltr.
        const char32_t scalar = UnicodeText::firstScalar(character);
        // A combining mark standing on its own (text extraction that puts a point before its
        // letter) belongs to a letter elsewhere and decides nothing.
        if ((U_GET_GC_MASK(UChar32(scalar)) & U_GC_M_MASK) != 0) return true;
        if (isRTLScalar(scalar)) {
            found = rtl;
            return false;
        }
        // Hebrew and Arabic letters are Alphabetic too, so they must be ruled out first. Digits
        // and spaces pass both tests: "12 a" gives ltr at the "a".
        if (UnicodeText::isAlphabetic(scalar)) {
            found = ltr;
            return false;
        }
        return true;
    });
    return found;
}

QString TextDirection::stripBidiIsolates(QStringView text) {
    QString out;
    out.reserve(text.size());
    // Each isolate is a single UTF-16 unit, so going unit by unit leaves surrogate pairs whole.
    for (QChar c : text) {
        if (c.unicode() != 0x2066 && c.unicode() != 0x2067 && c.unicode() != 0x2069) out.append(c);
    }
    return out;
}
