#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One comparable token of a transcript. The word is always in the normalised form of
// SpokenForms::spokenWords().
struct SpokenToken {
    QStringList keys;
    QString loose;
    std::optional<qint64> number;   // a merged number phrase, or the word read as a decimal integer
    bool isFiller = false;          // one of Aligner::fillerWords()
    bool isLatin = false;           // the word contains an ASCII letter
    QStringList sounds;
    QStringList alike;

    SpokenToken() = default;
    // The token of a normalised word; without a number the word's decimal value (if any) is used.
    explicit SpokenToken(const QString& word, std::optional<qint64> number = std::nullopt);

    friend bool operator==(const SpokenToken&, const SpokenToken&) = default;
};
