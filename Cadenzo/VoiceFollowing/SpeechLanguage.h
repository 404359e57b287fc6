#pragma once

#include "Scripts/FormattedLine.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The language a script is read in: Hebrew ("he") or English ("en").
class SpeechLanguage {
public:
    enum Value : unsigned char { hebrew, english };

    constexpr SpeechLanguage(Value value = hebrew) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // Exactly "he" or "en"; none for any other text.
    static std::optional<SpeechLanguage> fromRawValue(QStringView raw);

    // English when the text has at least one ASCII letter and ASCII letters make up at least
    // 0.7 of its ASCII and Hebrew letters (U+05D0–U+05EA); Hebrew otherwise.
    static SpeechLanguage detect(QStringView text);
    // The language of a script's text lines (the end line is skipped).
    static SpeechLanguage detect(const QList<FormattedLine>& script);

private:
    Value m_value;
};

inline size_t qHash(SpeechLanguage language, size_t seed = 0) { return qHash(int(SpeechLanguage::Value(language)), seed); }
