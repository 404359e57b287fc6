#pragma once

#include "Platform/GlobalShortcuts.h"

#include <QLineEdit>
#include <QPointer>

#include <optional>

// The field in which the user records the key combination of one global hotkey. It shows the
// combination in force, left to right in every interface language. A click (or Space or Return
// while it has the focus) makes it wait for keys: it clears its text, shows "hotkeys.press"
// and sets the hotkeys' process-wide recording flag, so no hotkey fires and every key reaches
// it, also one the window has a shortcut for. Then a combination with Ctrl, Alt or Meta (or a function key alone) is recorded for its
// name, taken away from any other hotkey that had it; Backspace or Delete leaves the name
// without a combination; Escape, a click elsewhere or leaving the window keeps the old one.
// Every recorder follows the recording flag: only the one waiting for keys says
// "hotkeys.press", all others "hotkeys.record".
class ShortcutRecorder final : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int kWidth = 130;

    ShortcutRecorder(GlobalShortcuts& shortcuts, const QString& name, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    const QString& name() const { return m_name; }
    // Whether this recorder is the one waiting for keys.
    bool isRecording() const { return m_recording; }
    void startRecording();
    void stopRecording();

    // The combination a key press records: the key with its Shift, Ctrl, Alt and Meta; none for
    // a lone modifier, and for a key without Ctrl, Alt or Meta unless it is a function key.
    static std::optional<KeyCombination> combinationFor(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The placeholder for the recording flag `active`.
    void updatePlaceholder(bool active);
    void showCombination();
    void record(const std::optional<KeyCombination>& combination);

    QPointer<GlobalShortcuts> m_shortcuts;
    QString m_name;
    bool m_recording = false;
};
