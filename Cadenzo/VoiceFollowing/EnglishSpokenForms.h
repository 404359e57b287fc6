#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// How an English reader says what a script writes in digits and symbols: numbers as their
// number words (cardinal, year-style, decimals, ordinals, decades), percent and currency signs
// as words, and letters by their names. Each form is English words separated by single spaces,
// lower case; a word of one letter in a form stands for that letter's name. Pure functions.
namespace EnglishSpokenForms {

// The number words of a value from 0 up to 10^15 − 1: "one hundred forty nine"; with `withAnd`
// the British "and" after hundred and before a last group under a hundred ("one hundred and
// forty nine", "two thousand and eight"). Empty outside that range.
QString cardinal(qint64 value, bool withAnd = false);
// "twenty first", "one hundredth".
QString ordinal(qint64 value);

// The ways a run of ASCII digits is said, the most usual first: cardinal (with and without
// "and"), year-style pairs for four digits ("twenty twenty one", "nineteen oh five", "sixty five
// hundred", "nineteen hundred ninety eight"), "one forty nine" for three, digit by digit when it
// begins with a zero.
QStringList integerForms(QStringView digits);
// The same for a number with digit-group commas and an optional decimal part ("2.3" → "two
// point three"). Empty when `number` is not such a number.
QStringList numberForms(QStringView number);

// The ways a piece of a script word (no spaces, no hyphens) is said when it holds digits or a
// currency or percent sign: "$149", "40%", "2021", "2.3", "21st", "1990s", "H100", "4K".
// Empty for a piece without digits: it is said as it is spelt.
QStringList forms(QStringView piece);

// The letters of an acronym spelt out, its digits as numbers and "&" as "and": "R&D" → "r and d",
// "MP3" → "m p three".
QStringList spelledForms(QStringView acronym);

}  // namespace EnglishSpokenForms
