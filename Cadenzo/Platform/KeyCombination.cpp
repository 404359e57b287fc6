/*
 * Turns a key with its modifiers into text and back through a QKeySequence of one combination.
 */
#include "KeyCombination.h"

namespace {

QKeySequence sequence(const KeyCombination& combination) {
    return QKeySequence(QKeyCombination(combination.modifiers, static_cast<Qt::Key>(combination.key)));
}

}  // namespace

QString KeyCombination::displayText() const { return sequence(*this).toString(QKeySequence::NativeText); }

QString KeyCombination::storageText() const { return sequence(*this).toString(QKeySequence::PortableText); }

std::optional<KeyCombination> KeyCombination::fromStorage(const QString& text) {
    const QKeySequence parsed = QKeySequence::fromString(text, QKeySequence::PortableText);
    // Empty text parses to a count of 0 and "Ctrl+K, Ctrl+C" to 2; a KeyCombination holds exactly
    // one, so both give none.
    if (parsed.count() != 1) return std::nullopt;
    const QKeyCombination first = parsed[0];
    if (first.key() == Qt::Key_unknown || first.key() == 0) return std::nullopt;
    return KeyCombination{first.key(), first.keyboardModifiers()};
}
