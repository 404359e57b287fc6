/*
 * Records the key combination of one named global hotkey in a read-only field. A click or a plain
 * Space, Return or Enter starts the wait, which sets both this field's m_recording and the
 * recording flag shared through GlobalShortcuts. The next key press then cancels, clears, stores
 * or is refused, and losing the focus or being hidden cancels too. Outside a recording the field
 * shows what GlobalShortcuts holds for its name and follows its signals.
 */
#include "ShortcutRecorder.h"

#include "InterfaceKit/ModifierKeys.h"
#include "Platform/Localization.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// Shift is left out because Shift with a letter is ordinary typing; it is recorded only beside one
// of these or with a function key.
constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
constexpr Qt::KeyboardModifiers kRecordedModifiers = kCommandModifiers | Qt::ShiftModifier;

}  // namespace

ShortcutRecorder::ShortcutRecorder(GlobalShortcuts& shortcuts, const QString& name, QWidget* parent)
    : QLineEdit(parent), m_shortcuts(&shortcuts), m_name(name) {
    setReadOnly(true);
    setFixedWidth(kWidth);
    setAlignment(Qt::AlignCenter);
    // Key combinations read left to right, also in a Hebrew interface.
    setLayoutDirection(Qt::LeftToRight);
    setContextMenuPolicy(Qt::NoContextMenu);
    setCursor(Qt::PointingHandCursor);
    updatePlaceholder(false);
    showCombination();
    connect(&shortcuts, &GlobalShortcuts::recordingChanged, this, &ShortcutRecorder::updatePlaceholder);
    connect(&shortcuts, &GlobalShortcuts::combinationChanged, this, [this](const QString& changed) {
        // While recording the field must stay empty for its prompt to show; stopRecording() brings
        // the text up to date afterwards.
        if (changed == m_name && !m_recording) showCombination();
    });
}

ShortcutRecorder::~ShortcutRecorder() {
    // The flag belongs to the whole process: a recorder that goes away must not leave it set.
    if (m_recording && m_shortcuts) m_shortcuts->setRecording(false);
}

// Returns nothing for a key that cannot be a hotkey by itself: Ctrl+K and a bare F5 pass, while K,
// Shift+K and a lone Ctrl do not. Other modifier bits, such as the keypad's, are masked off before
// the combination is built.
std::optional<KeyCombination> ShortcutRecorder::combinationFor(int key, Qt::KeyboardModifiers modifiers) {
    if (isModifierKey(key)) return std::nullopt;
    modifiers &= kRecordedModifiers;
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    if (!(modifiers & kCommandModifiers) && !functionKey) return std::nullopt;
    return KeyCombination{key, modifiers};
}

void ShortcutRecorder::startRecording() {
    if (m_recording || !m_shortcuts) return;
    // Focus moves first: another recorder that was waiting loses it and lowers the shared flag
    // before this one raises it.
    setFocus(Qt::MouseFocusReason);
    // Set before the shared flag, because recordingChanged leads to updatePlaceholder(), which
    // reads it.
    m_recording = true;
    clear();
    m_shortcuts->setRecording(true);
    // Reads the flag back, so the prompt for keys appears only if recording is really on.
    updatePlaceholder(m_shortcuts->isRecording());
}

void ShortcutRecorder::stopRecording() {
    // The focus and hide handlers call this at any time, so an idle field must leave the shared
    // flag alone: another recorder may be using it.
    if (!m_recording) return;
    m_recording = false;
    if (m_shortcuts) m_shortcuts->setRecording(false);
    showCombination();
}

bool ShortcutRecorder::event(QEvent* event) {
    // While waiting, the keys are the combination being recorded, not the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride && m_recording) {
        // Accepting the override makes Qt deliver the key as a normal press. Otherwise Escape or
        // Ctrl+W would close the settings window.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void ShortcutRecorder::mousePressEvent(QMouseEvent* event) {
    event->accept();
    startRecording();
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kRecordedModifiers;
    if (!m_recording) {
        if (modifiers == Qt::NoModifier && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            startRecording();
            return;
        }
        // Goes past QLineEdit to the plain widget handling, which ignores the key and so lets it
        // travel on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Only the bare key cancels, and likewise only bare Backspace or Delete clears; Ctrl+Backspace
    // is recorded like any other combination.
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        record(std::nullopt);
        return;
    }
    if (const auto combination = combinationFor(key, event->modifiers())) {
        record(*combination);
    } else if (!isModifierKey(key)) {
        // A refused key beeps and the wait goes on. A modifier pressed alone is silent, since the
        // rest of the combination may follow.
        QApplication::beep();
    }
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    stopRecording();
    QLineEdit::focusOutEvent(event);
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    stopRecording();
    QLineEdit::hideEvent(event);
}

void ShortcutRecorder::record(const std::optional<KeyCombination>& combination) {
    // The flag comes down first: the new combination is then listened for at once.
    stopRecording();
    if (!m_shortcuts) return;
    // Clearing skips the search, as any number of names may be without a combination.
    if (combination) {
        // One combination, one hotkey: another name that had it is left without one.
        for (const QString& other : m_shortcuts->names())
            if (other != m_name && m_shortcuts->combination(other) == combination) m_shortcuts->setCombination(other, std::nullopt);
    }
    m_shortcuts->setCombination(m_name, combination);
    showCombination();
}

void ShortcutRecorder::updatePlaceholder(bool active) {
    // The signal reaches every recorder, so m_recording is checked too: only the field that is
    // waiting changes its prompt.
    const bool waiting = active && m_recording;
    setPlaceholderText(Localization::text(waiting ? QStringLiteral("hotkeys.press") : QStringLiteral("hotkeys.record")));
}

void ShortcutRecorder::showCombination() {
    setText(m_shortcuts ? m_shortcuts->displayText(m_name) : QString());
    // A combination another program holds shows in red, and says why when pointed at.
    const bool taken = m_shortcuts && m_shortcuts->isTaken(m_name) && !text().isEmpty();
    setToolTip(taken ? m_shortcuts->shownText(m_name) : QString());
    QPalette colours = palette();
    // The normal colour comes from the application's palette, because this field's own may still
    // hold the red of an earlier combination.
    colours.setColor(QPalette::Text, taken ? QColor(Qt::red) : QApplication::palette(this).color(QPalette::Text));
    setPalette(colours);
}
