#pragma once

#include "SpeechLanguage.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The speech engines the user can pick to follow the voice, stored by raw value under
// "voice.trackingEngine" (the empty text meaning automatic), and the order in which they are
// tried for each script language.
class TrackingEngineChoice {
public:
    enum Value : unsigned char { whisperHebrew, whisperTurbo, whisperSmall, apple, dictation };

    constexpr TrackingEngineChoice(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // "ivrit-turbo", "large-v3-turbo", "small", "apple", "dictation"; also the identity.
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Exactly one of the five raw values (case-sensitive); none for any other text.
    static std::optional<TrackingEngineChoice> fromRawValue(QStringView raw);

    static const std::array<TrackingEngineChoice, 5>& allCases();
    static const std::array<TrackingEngineChoice, 5>& hebrewOrder();
    static const std::array<TrackingEngineChoice, 5>& englishOrder();

    // The candidates to try for a language: the preferred choice first, then the rest of the
    // language's order.
    static QList<TrackingEngineChoice> order(SpeechLanguage language, std::optional<TrackingEngineChoice> preferred);

private:
    Value m_value;
};

inline size_t qHash(TrackingEngineChoice choice, size_t seed = 0) { return qHash(choice.rawValue(), seed); }
