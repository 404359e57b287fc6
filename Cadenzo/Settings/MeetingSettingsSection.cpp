/*
 * Edits two stored things, the auto-show setting and an optional pin, with m_pin as the working
 * copy of the latter. A user's edit reaches the pin through pinToggled() or writePin(), which save
 * it at once, while showPin() and listScripts() carry the pin back into the pickers. m_showing is
 * raised on that way back, so the date pickers' change signals are not taken for edits. Edited
 * moments are stored in UTC and shown in local time.
 */
#include "MeetingSettingsSection.h"

#include "SettingsForm.h"
#include "ToggleSwitch.h"

#include "Platform/Localization.h"
#include "Scripts/LibraryModel.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QSettings>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

QDateTimeEdit* makeDatePicker(QWidget* parent) {
    auto* picker = new QDateTimeEdit(parent);
    picker->setCalendarPopup(true);
    // Date and time of day, to the minute, day first, read left to right in both languages. The
    // direction comes first: an editor laid out from the right turns the format around.
    picker->setLocale(QLocale::c());
    picker->setLayoutDirection(Qt::LeftToRight);
    picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy  HH:mm"));
    picker->setTimeSpec(Qt::LocalTime);
    // The sample has the shape of the display format, so a full date and time fits.
    picker->setMinimumWidth(picker->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000  00:00")) + 48);
    return picker;
}

}  // namespace

MeetingSettingsSection::MeetingSettingsSection(SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), m_environment(std::move(environment)), m_pin(ScriptPin::load()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_section = new SettingsSection(text("meeting.section"), text("meeting.footer"), this);
    layout->addWidget(m_section);

    // Both switches get their stored state before a handler is connected, so opening the pane
    // neither saves anything nor starts meeting awareness.
    auto* autoShow = new ToggleSwitch;
    autoShow->setChecked(QSettings().value(kAutoShowKey, false).toBool());
    m_autoShow = autoShow;
    m_section->addRow(text("meeting.autoShow"), autoShow);
    auto* pinned = new ToggleSwitch;
    pinned->setChecked(m_pin.has_value());
    m_pinned = pinned;
    m_pinRow = m_section->addRow(text("meeting.pin"), pinned);

    m_script = new QComboBox;
    m_script->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_script->setMaximumWidth(240);
    m_scriptRow = m_section->addRow(text("meeting.pin.script"), m_script);
    m_from = makeDatePicker(this);
    m_fromRow = m_section->addRow(text("meeting.pin.from"), m_from);
    m_to = makeDatePicker(this);
    m_toRow = m_section->addRow(text("meeting.pin.to"), m_to);

    // The script list must be filled before showPin(), which looks the pinned script up in it.
    listScripts();
    showPin();
    showRows();

    connect(m_autoShow, &QAbstractButton::toggled, this, &MeetingSettingsSection::autoShowToggled);
    connect(m_pinned, &QAbstractButton::toggled, this, &MeetingSettingsSection::pinToggled);
    // activated fires only for the user's choice, so refilling the list never rewrites the pin.
    connect(m_script, &QComboBox::activated, this, [this](int index) {
        const QUuid id(m_script->itemData(index).toString());
        writePin([&](ScriptPin& pin) { pin.scriptID = id; });
    });
    connect(m_from, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& start) {
        // showPin() sets this picker too; without the guard that change would save again and call
        // showPin() from within itself.
        if (m_showing) return;
        writePin([&](ScriptPin& pin) { pin.start = start.toUTC(); });
        showPin();  // the end picker offers moments from the new start on
    });
    connect(m_to, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& end) {
        if (m_showing) return;
        writePin([&](ScriptPin& pin) { pin.end = end.toUTC(); });
    });
    if (m_environment.library)
        connect(m_environment.library, &LibraryModel::scriptsChanged, this, &MeetingSettingsSection::listScripts);
}

// The script is the selection, else the first in the list, else a new id that matches no entry, so
// the picker shows no choice. The pin runs from `now` for kPinSeconds.
std::optional<ScriptPin> MeetingSettingsSection::newPin(bool on, const std::optional<QUuid>& selection,
                                                        const QList<Script>& scripts, const QDateTime& now) {
    if (!on) return std::nullopt;
    QUuid id;
    if (selection) id = *selection;
    else if (!scripts.isEmpty()) id = scripts.first().id;
    else id = QUuid::createUuid();
    return ScriptPin{id, now, now.addSecs(kPinSeconds)};
}

// The choice is stored before meeting awareness starts or stops, and either callback may be
// absent. Switching off only hides the pin rows; the pin itself stays stored.
void MeetingSettingsSection::autoShowToggled(bool on) {
    QSettings().setValue(kAutoShowKey, on);
    if (on) {
        if (m_environment.startMeetingAwareness) m_environment.startMeetingAwareness();
    } else if (m_environment.stopMeetingAwareness) {
        m_environment.stopMeetingAwareness();
    }
    showRows();
}

void MeetingSettingsSection::pinToggled(bool on) {
    const QDateTime now = m_environment.now ? m_environment.now() : QDateTime::currentDateTimeUtc();
    const LibraryModel* library = m_environment.library;
    // Off yields an empty pin, which is saved as well; switching on again builds a fresh one
    // instead of restoring the earlier times.
    m_pin = newPin(on, library ? library->selection() : std::nullopt, library ? library->scripts() : QList<Script>{}, now);
    ScriptPin::save(m_pin);
    showPin();
    showRows();
}

void MeetingSettingsSection::writePin(const std::function<void(ScriptPin&)>& change) {
    if (!m_pin) return;
    ScriptPin changed = *m_pin;
    change(changed);
    m_pin = changed;
    ScriptPin::save(m_pin);
}

// Without a pin the pickers keep their old values, which is harmless to the user because
// showRows() hides them.
void MeetingSettingsSection::showPin() {
    if (!m_pin) return;
    m_showing = true;
    m_script->setCurrentIndex(m_script->findData(m_pin->scriptID.toString(QUuid::WithoutBraces)));
    m_from->setDateTime(m_pin->start.toLocalTime());
    // The minimum moves before the value: with a previous pin's later start still in force, an
    // earlier end would be pushed up to it.
    m_to->setMinimumDateTime(m_pin->start.toLocalTime());
    m_to->setDateTime(m_pin->end.toLocalTime());
    m_showing = false;
}

void MeetingSettingsSection::listScripts() {
    m_showing = true;
    // Clearing drops the choice, so the pinned script is found again by its id below, whatever its
    // new title or position.
    m_script->clear();
    if (m_environment.library)
        for (const Script& script : m_environment.library->scripts())
            m_script->addItem(script.displayTitle(), script.id.toString(QUuid::WithoutBraces));
    // A pin whose script is gone selects nothing.
    m_script->setCurrentIndex(m_pin ? m_script->findData(m_pin->scriptID.toString(QUuid::WithoutBraces)) : -1);
    m_showing = false;
}

void MeetingSettingsSection::showRows() {
    const bool autoShow = m_autoShow->isChecked();
    m_pinRow->setVisible(autoShow);
    // The details need both switches: with auto-show off they hide even while a pin is stored.
    for (QWidget* row : pinDetailRows()) row->setVisible(autoShow && m_pin.has_value());
}
