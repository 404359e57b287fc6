#pragma once

#include <QString>

#include <optional>

class GlobalShortcuts;

// The tooltip of a control-bar button: the localised label; then, when the named global shortcut
// has a key combination, two spaces and its display text inside a left-to-right isolate
// (U+2066 … U+2069) so that it keeps its order in a right-to-left interface, marked unavailable
// when another program holds it (GlobalShortcuts::shownText()); then, when there is
// a status, a line feed and the status verbatim.
QString tooltipText(const QString& labelKey, const std::optional<QString>& hotkey, const std::optional<QString>& status,
                    const GlobalShortcuts* shortcuts);
