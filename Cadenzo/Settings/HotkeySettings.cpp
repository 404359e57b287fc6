/*
 * Fills the pane from the environment's hotkey list around one shared `shortcuts` object: the
 * recorders are built on it, the notes under the rows read from it, and the reset button hands it
 * the listed names. The notes learn of a reset, as of other changes, through combinationChanged.
 * Without that object the list stays empty and the button has no effect.
 */
#include "HotkeySettings.h"

#include "SettingsForm.h"
#include "ShortcutRecorder.h"

#include "Platform/Localization.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HotkeySettings::HotkeySettings(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);

    SettingsSection* list = form->addSection(QString(), Localization::text(QStringLiteral("settings.hotkeys.footer")));
    if (m_environment.shortcuts) {
        for (const HotkeyListEntry& entry : m_environment.hotkeys) {
            auto* recorder = new ShortcutRecorder(*m_environment.shortcuts, entry.name);
            recorder->setObjectName(entry.name);
            list->addRow(Localization::text(entry.titleKey), recorder);
            m_recorders.append(recorder);
            // A combination another program holds never reaches us: the row says so, in the words
            // of the menus and the control bar.
            QLabel* note = list->addNote(recorder);
            // Captured by value because the lambda runs long after this loop iteration. A hotkey
            // without a combination shows no note, even if isTaken says yes.
            const auto showTaken = [shortcuts = m_environment.shortcuts, name = entry.name, note] {
                const bool taken = shortcuts->isTaken(name) && shortcuts->combination(name);
                note->setText(taken ? shortcuts->shownText(name) : QString());
                note->setVisible(taken);
            };
            // The signal names the changed hotkey, so a row skips the others; with the note as
            // context the connection ends when the note is destroyed.
            connect(m_environment.shortcuts, &GlobalShortcuts::combinationChanged, note,
                    [showTaken, name = entry.name](const QString& changed) {
                        if (changed == name) showTaken();
                    });
            // Shows a combination that was already taken before the pane opened, since the signal
            // tells only of later changes.
            showTaken();
        }
    }
    m_reset = new QPushButton(Localization::text(QStringLiteral("settings.hotkeys.reset")));
    form->addItem(m_reset, Qt::AlignLeading);
    connect(m_reset, &QPushButton::clicked, this, &HotkeySettings::resetAll);
}

SettingsTab HotkeySettings::tab(const SettingsEnvironment& environment) {
    return {kTag, QStringLiteral("settings.hotkeys"), QStringLiteral("keyboard"),
            [environment](QWidget* parent) { return new HotkeySettings(environment, parent); }};
}

void HotkeySettings::resetAll() {
    if (!m_environment.shortcuts) return;
    QStringList names;
    for (const HotkeyListEntry& entry : m_environment.hotkeys) names.append(entry.name);
    m_environment.shortcuts->reset(names);
}

// Null when no row carries the name.
ShortcutRecorder* HotkeySettings::recorder(const QString& name) const {
    for (ShortcutRecorder* recorder : m_recorders)
        if (recorder->name() == name) return recorder;
    return nullptr;
}
