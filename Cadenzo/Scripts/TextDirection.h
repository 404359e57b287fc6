#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

// The reading direction of a text: right to left or left to right, stored as "rtl" or
// "ltr". Used like an enumeration (TextDirection::rtl, switch, ==) and carries the small
// direction tools every subsystem shares.
class TextDirection {
public:
    enum Value : unsigned char { rtl, ltr };

    constexpr TextDirection(Value value = rtl) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // "rtl" or "ltr".
    QString rawValue() const;
    // The direction named exactly "rtl" or "ltr" (case-sensitive); none for any other text.
    static std::optional<TextDirection> fromRawValue(QStringView raw);

    // The first strong letter decides: a right-to-left letter gives rtl, any other letter
    // (Unicode Alphabetic) ltr; a text without letters gives `fallback`. A combining mark
    // that begins a character on its own is skipped like punctuation.
    static TextDirection detectDirection(QStringView text, TextDirection fallback);

    // Whether one user-perceived character is a right-to-left letter, judged by its first
    // scalar: Hebrew letters (U+05D0–U+05EA, U+05EF–U+05F2), Hebrew presentation forms
    // (U+FB1D–U+FB4F) or Arabic letters (U+0620–U+064A).
    static bool isRTL(QStringView character);
    static bool isRTLScalar(char32_t scalar);

    // `text` without the isolates U+2066, U+2067 and the pop U+2069; U+2068 stays.
    static QString stripBidiIsolates(QStringView text);

private:
    Value m_value;
};

inline size_t qHash(TextDirection direction, size_t seed = 0) { return qHash(int(TextDirection::Value(direction)), seed); }
