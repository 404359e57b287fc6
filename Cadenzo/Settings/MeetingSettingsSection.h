#pragma once

#include "SettingsEnvironment.h"

#include "Scripts/Script.h"
#include "Scripts/ScriptPin.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QComboBox;
class QDateTimeEdit;
class SettingsSection;

// The meeting section of the general pane. "meeting.autoShow" (off when absent) lets the
// prompter open by itself when a camera starts; switching it starts or stops watching the
// cameras. While it is on, the pin switch pins one script to a time window ("meeting.pin"),
// and while a pin exists its script and its start and end can be changed; every change is
// saved at once. Switching auto-show off only hides the pin rows; the stored pin stays.
class MeetingSettingsSection final : public QWidget {
    Q_OBJECT

public:
    static inline const QString kAutoShowKey = QStringLiteral("meeting.autoShow");
    static constexpr int kPinSeconds = 3600;

    explicit MeetingSettingsSection(SettingsEnvironment environment, QWidget* parent = nullptr);

    // The pin that switching the pin toggle gives: none when it was turned off; otherwise the
    // selected script, else the first of `scripts`, else (an empty library) a new identifier
    // that names no script, from `now` for one hour.
    static std::optional<ScriptPin> newPin(bool on, const std::optional<QUuid>& selection, const QList<Script>& scripts,
                                           const QDateTime& now);

    const std::optional<ScriptPin>& pin() const { return m_pin; }

    SettingsSection* section() const { return m_section; }
    QAbstractButton* autoShowSwitch() const { return m_autoShow; }
    QAbstractButton* pinSwitch() const { return m_pinned; }
    QComboBox* scriptPicker() const { return m_script; }
    QDateTimeEdit* fromPicker() const { return m_from; }
    QDateTimeEdit* toPicker() const { return m_to; }
    // The rows that come and go: the pin switch, then the script, start and end pickers.
    QWidget* pinRow() const { return m_pinRow; }
    QList<QWidget*> pinDetailRows() const { return {m_scriptRow, m_fromRow, m_toRow}; }

private:
    void autoShowToggled(bool on);
    void pinToggled(bool on);
    // Copies the pin with one field changed and saves it; nothing without a pin.
    void writePin(const std::function<void(ScriptPin&)>& change);
    void showPin();
    void listScripts();
    void showRows();

    SettingsEnvironment m_environment;
    std::optional<ScriptPin> m_pin;
    bool m_showing = false;  // controls are being set from the pin: their signals write nothing
    SettingsSection* m_section;
    QAbstractButton* m_autoShow;
    QAbstractButton* m_pinned;
    QComboBox* m_script;
    QDateTimeEdit* m_from;
    QDateTimeEdit* m_to;
    QWidget* m_pinRow;
    QWidget* m_scriptRow;
    QWidget* m_fromRow;
    QWidget* m_toRow;
};
