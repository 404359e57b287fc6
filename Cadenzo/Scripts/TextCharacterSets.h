#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

// Three fixed sets of single characters, built once on first use.
namespace TextCharacterSets {

// + $ € £ # @ — in a right-to-left paragraph they join the core of the word they precede.
const QSet<QString>& leadingSymbols();
// % ° ‰ — in a right-to-left paragraph they join the core of the word they follow.
const QSet<QString>& trailingSymbols();
// . , ; : ! ? … - – — ) — a wrapped line prefers to end after one of these.
const QSet<QString>& breakPunctuation();

// Whether one user-perceived character is in `set`.
inline bool contains(const QSet<QString>& set, QStringView character) { return set.contains(character.toString()); }

}  // namespace TextCharacterSets
