/*
 * Converts engine choices to and from their stored text and builds the list to try for a language.
 * fromRawValue() searches allCases() by rawValue(), so a new engine needs a case in the switch and
 * an entry in allCases() to be read back, and a place in both orders to be tried without being
 * preferred.
 */
#include "TrackingEngineChoice.h"

QString TrackingEngineChoice::rawValue() const {
    switch (m_value) {
    case whisperHebrew: return QStringLiteral("ivrit-turbo");
    case whisperTurbo: return QStringLiteral("large-v3-turbo");
    case whisperSmall: return QStringLiteral("small");
    case apple: return QStringLiteral("apple");
    case dictation: return QStringLiteral("dictation");
    }
    return QString();
}

std::optional<TrackingEngineChoice> TrackingEngineChoice::fromRawValue(QStringView raw) {
    for (const TrackingEngineChoice choice : allCases())
        if (choice.rawValue() == raw) return choice;
    return std::nullopt;
}

const std::array<TrackingEngineChoice, 5>& TrackingEngineChoice::allCases() {
    static const std::array<TrackingEngineChoice, 5> cases{whisperHebrew, whisperTurbo, whisperSmall, apple, dictation};
    return cases;
}

const std::array<TrackingEngineChoice, 5>& TrackingEngineChoice::hebrewOrder() {
    static const std::array<TrackingEngineChoice, 5> order{whisperHebrew, whisperTurbo, apple, dictation, whisperSmall};
    return order;
}

const std::array<TrackingEngineChoice, 5>& TrackingEngineChoice::englishOrder() {
    static const std::array<TrackingEngineChoice, 5> order{apple, dictation, whisperHebrew, whisperTurbo, whisperSmall};
    return order;
}

QList<TrackingEngineChoice> TrackingEngineChoice::order(SpeechLanguage language, std::optional<TrackingEngineChoice> preferred) {
    // Any language other than English takes the Hebrew order.
    const auto& base = language == SpeechLanguage::english ? englishOrder() : hebrewOrder();
    QList<TrackingEngineChoice> result;
    if (preferred) result.append(*preferred);
    // The preferred engine is skipped here so that it appears once: Hebrew with apple preferred
    // gives apple, whisperHebrew, whisperTurbo, dictation, whisperSmall.
    for (const TrackingEngineChoice choice : base)
        if (!preferred || choice != *preferred) result.append(choice);
    return result;
}
