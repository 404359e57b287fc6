#pragma once

#include "SettingsEnvironment.h"
#include "SettingsView.h"

#include <QWidget>

class QPushButton;
class ShortcutRecorder;

// The hotkey pane: one row per global hotkey, in the list's order, with its title and a
// recorder for its combination; below them a button that gives all of them back their default
// combinations at once, without asking.
class HotkeySettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTag = 5;

    explicit HotkeySettings(SettingsEnvironment environment, QWidget* parent = nullptr);

    static SettingsTab tab(const SettingsEnvironment& environment);

    // Every hotkey of the list back to its default combination.
    void resetAll();

    QList<ShortcutRecorder*> recorders() const { return m_recorders; }
    ShortcutRecorder* recorder(const QString& name) const;
    QPushButton* resetButton() const { return m_reset; }

private:
    SettingsEnvironment m_environment;
    QList<ShortcutRecorder*> m_recorders;
    QPushButton* m_reset;
};
