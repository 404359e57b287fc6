/*
 * Decides which combination is in force for each declared name: the one stored in QSettings, or
 * else the declared default. A new or reset combination is stored first, then
 * combinationsChanged() lets the implementation listen afresh, and the signals go out last, so
 * receivers read the new state. Key releases come back through fireKeyUp(), which runs the
 * registered action unless a recording is under way.
 */
#include "GlobalShortcuts.h"

#include "Localization.h"

#include <QSettings>

GlobalShortcuts::GlobalShortcuts(QObject* parent) : QObject(parent) {}

GlobalShortcuts::~GlobalShortcuts() = default;

QString GlobalShortcuts::settingsKey(const QString& name) { return QStringLiteral("hotkeys.") + name; }

void GlobalShortcuts::declare(const QString& name, std::optional<KeyCombination> defaultCombination) {
    if (!m_order.contains(name)) m_order.append(name);
    m_defaults.insert(name, defaultCombination);
    combinationsChanged();
}

std::optional<KeyCombination> GlobalShortcuts::defaultCombination(const QString& name) const {
    return m_defaults.value(name, std::nullopt);
}

std::optional<KeyCombination> GlobalShortcuts::combination(const QString& name) const {
    const QSettings settings;
    const QVariant stored = settings.value(settingsKey(name));
    // A missing key means the default. A stored empty text is a cleared shortcut: fromStorage()
    // gives none for it, so the default does not come back.
    if (!stored.isValid()) return defaultCombination(name);
    return KeyCombination::fromStorage(stored.toString());
}

void GlobalShortcuts::setCombination(const QString& name, std::optional<KeyCombination> combination) {
    // An equal combination is still written when nothing is stored: recording the default itself
    // pins it, so declaring another default later leaves it in force.
    if (this->combination(name) == combination && QSettings().contains(settingsKey(name))) return;
    QSettings().setValue(settingsKey(name), combination ? combination->storageText() : QString());
    combinationsChanged();
    emit combinationChanged(name);
}

void GlobalShortcuts::reset(const QStringList& names) {
    QSettings settings;
    for (const QString& name : names) settings.remove(settingsKey(name));
    combinationsChanged();
    for (const QString& name : names) emit combinationChanged(name);
}

void GlobalShortcuts::onKeyUp(const QString& name, std::function<void()> action) { m_actions.insert(name, std::move(action)); }

QString GlobalShortcuts::displayText(const QString& name) const {
    const auto current = combination(name);
    return current ? current->displayText() : QString();
}

QString GlobalShortcuts::shownText(const QString& name) const {
    const QString keys = displayText(name);
    if (keys.isEmpty()) return keys;
    const QString isolated = isolatedLeftToRight(keys);
    return isTaken(name) ? Localization::format(QStringLiteral("hotkey.taken %@"), isolated) : isolated;
}

void GlobalShortcuts::setTaken(const QSet<QString>& names) {
    if (names == m_taken) return;
    // Names in exactly one of the two sets: from {a, b} to {b, c}, a and c have changed. m_taken
    // is replaced before the signals, so isTaken() already gives the new answer.
    const QSet<QString> changed = (names - m_taken) + (m_taken - names);
    m_taken = names;
    for (const QString& name : m_order)
        if (changed.contains(name)) emit combinationChanged(name);
}

QString isolatedLeftToRight(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

void GlobalShortcuts::setRecording(bool recording) {
    if (recording == m_recording) return;
    m_recording = recording;
    combinationsChanged();
    emit recordingChanged(recording);
}

void GlobalShortcuts::fireKeyUp(const QString& name) {
    // While the user records a new combination the keys belong to the recorder.
    if (m_recording) return;
    const auto action = m_actions.constFind(name);
    if (action != m_actions.constEnd() && *action) (*action)();
}

std::optional<QString> GlobalShortcuts::nameFor(const KeyCombination& combination) const {
    // Names may share a combination; the one declared first wins. A name without a combination
    // matches nothing.
    for (const QString& name : m_order)
        if (this->combination(name) == combination) return name;
    return std::nullopt;
}
