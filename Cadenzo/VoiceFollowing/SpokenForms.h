#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The forms on which a written or recognised word is compared with another: its normalised
// spoken words, prefix-stripped keys, loose form, sound key, number value, the letter names of
// an acronym and an edit similarity. Pure functions over constant tables; safe on any thread.
namespace SpokenForms {

enum class NumberWordKind { units = 0, tens = 1, hundreds = 2, thousands = 3 };

struct NumberWord {
    qint64 value = 0;
    NumberWordKind kind = NumberWordKind::units;
    bool operator==(const NumberWord&) const = default;
};

struct NumberPhrase {
    qint64 value = 0;
    int count = 0;  // words used
    bool operator==(const NumberPhrase&) const = default;
};

// The seven one-letter Hebrew prefixes ו ה ב כ ל מ ש.
const QSet<QString>& prefixLetters();
// Number words keyed by their normalised form (final letters as ordinary letters).
const QHash<QString, NumberWord>& numberWords();
// The English name of each Latin letter written in Hebrew letters, keyed by the lower-case letter.
const QHash<QString, QString>& latinLetterNames();

// The spoken words of a text: dashes, slashes and the maqaf break words; points and quotation
// marks go; final letters become ordinary letters; lower case.
QStringList spokenWords(QStringView text);
// The spoken forms of one piece without spaces: the cleaned piece and the words of its
// percent, dollar or shekel sign.
QStringList wordForms(QStringView piece);
// The word, then the word without one to four leading prefix letters (two characters must remain).
QStringList keys(const QString& word);
// The word without the vowel letters vav and yod after its first character.
QString looseForm(const QString& word);
// A sound key written in Hebrew letters.
QString phoneticKey(QStringView word);

std::optional<QString> numberWordBase(const QString& word);
std::optional<NumberWord> numberWordValue(const QString& word);
// The word as a decimal integer, else as one number word.
std::optional<qint64> numberValue(const QString& word);
// The longest run of number words starting at `from`: its value and the number of words used.
// A run whose value would pass the 64-bit range ends before the word that would overflow it.
std::optional<NumberPhrase> numberPhrase(const QStringList& words, qsizetype from);
// The spoken letter names of an acronym of two to five capital Latin letters.
std::optional<QStringList> letterNames(QStringView word);
// 1 − Levenshtein distance ÷ the longer length, over characters.
double similarity(QStringView a, QStringView b);

}  // namespace SpokenForms
