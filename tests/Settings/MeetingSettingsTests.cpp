/*
 * Checks the section that switches auto-show on and pins a script to a span of time. The choice of
 * a new pin is tested as a plain function; the other tests build the section on fakes and compare
 * its rows and pickers with what is stored. Settings, library and pin have to be prepared before
 * the section is built, because the first state of its controls is checked right after. From then
 * on, clicks and picker changes go through the section, and the stored pin is loaded again to see
 * what was saved. The clock is a fake, so times can be compared exactly.
 */
#include "Settings/MeetingSettingsSection.h"

#include "SettingsFakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTimeEdit>

namespace {

// Counts back from a fixed 09:00 UTC, not from the current time, and uses the moment for both of
// the script's times. A larger number means an older script; a negative one gives a later time, so
// -5 means 09:05.
Script script(const QString& title, int minutesAgo) {
    const QDateTime at = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC).addSecs(-60 * minutesAgo);
    return Script{QUuid::createUuid(), title, QStringLiteral("text"), TextDirection::rtl, {}, at, at};
}

// The section is never shown, so isVisible() would be false for every row. isHidden() tells
// whether the row itself was hidden.
bool shown(QWidget* row) { return !row->isHidden(); }

}  // namespace

TEST(MeetingSettings, aNewPinTakesTheSelectionElseTheFirstScriptElseNoScriptForOneHourFromNow) {
    const QList<Script> scripts{script(QStringLiteral("newest"), 0), script(QStringLiteral("older"), 5)};
    // Takes the second script on purpose: a pin that ignored the selection would get the first one
    // and be noticed.
    const QUuid selected = scripts[1].id;
    const QDateTime now(QDate(2026, 3, 2), QTime(14, 5, 30), Qt::UTC);
    struct Case { const char* what; std::optional<QUuid> selection; QList<Script> scripts; std::optional<QUuid> pinned; };
    const Case cases[] = {
        {"selection", selected, scripts, selected},
        {"first script", std::nullopt, scripts, scripts[0].id},
        {"empty library", std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto pin = MeetingSettingsSection::newPin(true, c.selection, c.scripts, now);
        ASSERT_TRUE(pin.has_value()) << c.what;
        // With an empty library there is no identifier to compare with, so the pin just needs one
        // that is not null.
        if (c.pinned) EXPECT_EQ(pin->scriptID, *c.pinned) << c.what;
        else EXPECT_FALSE(pin->scriptID.isNull()) << "a fresh identifier that names no script";
        // The start keeps its seconds: 14:05:30 is not rounded, and the end is 15:05:30.
        EXPECT_EQ(pin->start, now) << c.what;
        EXPECT_EQ(pin->end, now.addSecs(3600)) << c.what;
    }
    // Switched off, there is no pin, even with a selection and scripts at hand.
    EXPECT_FALSE(MeetingSettingsSection::newPin(false, selected, scripts, now).has_value());
}

TEST(MeetingSettings, autoShowStartsAndStopsTheCamerasAndShowsThePinRowsOnlyWhileOn) {
    SettingsFakes fakes;
    // A stored pin does not show while auto-show is off.
    ScriptPin::save(ScriptPin{QUuid::createUuid(), fakes.clock->wallNow(), fakes.clock->wallNow().addSecs(600)});
    MeetingSettingsSection section(fakes.environment());
    EXPECT_FALSE(section.autoShowSwitch()->isChecked());
    EXPECT_FALSE(shown(section.pinRow()));
    for (QWidget* row : section.pinDetailRows()) EXPECT_FALSE(shown(row));
    // Both counters start at zero and only grow, so a sum of zero means neither a start nor a stop
    // was asked for.
    EXPECT_EQ(fakes.meetingStarts + fakes.meetingStops, 0) << "showing the section changes nothing";

    section.autoShowSwitch()->click();
    EXPECT_EQ(fakes.meetingStarts, 1);
    EXPECT_TRUE(QSettings().value(MeetingSettingsSection::kAutoShowKey).toBool());
    EXPECT_TRUE(shown(section.pinRow()));
    // The pin stored before the section was built is picked up once the row shows; nobody clicked
    // the pin switch.
    EXPECT_TRUE(section.pinSwitch()->isChecked());
    for (QWidget* row : section.pinDetailRows()) EXPECT_TRUE(shown(row));

    section.autoShowSwitch()->click();
    EXPECT_EQ(fakes.meetingStops, 1);
    EXPECT_FALSE(QSettings().value(MeetingSettingsSection::kAutoShowKey).toBool());
    EXPECT_FALSE(shown(section.pinRow()));
    EXPECT_TRUE(ScriptPin::load().has_value()) << "switching auto-show off keeps the pin";
}

TEST(MeetingSettings, thePinSwitchPinsAFreshHourAndSwitchingItOffRemovesThePin) {
    SettingsFakes fakes;
    QSettings().setValue(MeetingSettingsSection::kAutoShowKey, true);
    const Script first = script(QStringLiteral("first"), 0);
    const Script second = script(QStringLiteral("second"), 10);
    fakes.library.add(second);
    fakes.library.add(first);
    // Selects the older script, so the pin saved below shows that the selection goes ahead of the
    // library's first entry.
    fakes.library.setSelection(second.id);
    MeetingSettingsSection section(fakes.environment());
    EXPECT_FALSE(section.pinSwitch()->isChecked());
    for (QWidget* row : section.pinDetailRows()) EXPECT_FALSE(shown(row));

    section.pinSwitch()->click();
    // Read after the click, yet equal to the time the pin was made, because the fake clock moves
    // only when told to.
    const QDateTime now = fakes.clock->wallNow();
    EXPECT_EQ(ScriptPin::load(), (ScriptPin{second.id, now, now.addSecs(3600)}));
    for (QWidget* row : section.pinDetailRows()) EXPECT_TRUE(shown(row));
    // The picker keeps each script's identifier as text without braces, and the comparison has to
    // use the same form.
    EXPECT_EQ(section.scriptPicker()->currentData().toString(), second.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(section.scriptPicker()->count(), 2);
    EXPECT_EQ(section.scriptPicker()->itemText(0), QStringLiteral("first")) << "the library's order, newest first";

    section.pinSwitch()->click();
    // The key itself has to go; an empty value left behind would not count as removed.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("meeting.pin")));
    for (QWidget* row : section.pinDetailRows()) EXPECT_FALSE(shown(row));

    // On again later: a new hour from the new now, whatever was pinned before.
    fakes.clock->advance(7200);
    // Without a selection the newest script is taken, so this pin differs from the previous one in
    // script as well as in time.
    fakes.library.setSelection(std::nullopt);
    section.pinSwitch()->click();
    const QDateTime later = fakes.clock->wallNow();
    EXPECT_EQ(ScriptPin::load(), (ScriptPin{first.id, later, later.addSecs(3600)}));
}

// The steps build on one pin: first its script changes, then its start, then its end. Loading it
// after each step shows that the change was stored without a separate save, and the last
// comparison that the earlier changes survived.
TEST(MeetingSettings, everyPickerChangeIsSavedAtOnce) {
    SettingsFakes fakes;
    QSettings().setValue(MeetingSettingsSection::kAutoShowKey, true);
    const Script a = script(QStringLiteral("a"), 0);
    const Script b = script(QStringLiteral("b"), 3);
    fakes.library.add(b);
    fakes.library.add(a);
    const QDateTime start(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC);
    ScriptPin::save(ScriptPin{a.id, start, start.addSecs(3600)});
    MeetingSettingsSection section(fakes.environment());
    ASSERT_TRUE(section.pinSwitch()->isChecked());

    choose(section.scriptPicker(), b.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(ScriptPin::load()->scriptID, b.id);

    const QDateTime laterStart = start.addSecs(1800);
    // The pickers work in local time while the test's moments are in UTC. QDateTime compares
    // moments, so the check holds in whatever time zone it runs.
    section.fromPicker()->setDateTime(laterStart.toLocalTime());
    EXPECT_EQ(ScriptPin::load()->start, laterStart);
    EXPECT_EQ(section.toPicker()->minimumDateTime(), laterStart.toLocalTime()) << "the end offers moments from the start on";

    const QDateTime end = start.addSecs(7200);
    section.toPicker()->setDateTime(end.toLocalTime());
    EXPECT_EQ(ScriptPin::load(), (ScriptPin{b.id, laterStart, end}));

    // A script added to the library appears among the choices; the pin keeps its script.
    const Script c = script(QStringLiteral("c"), -5);
    fakes.library.add(c);
    EXPECT_EQ(section.scriptPicker()->count(), 3);
    EXPECT_EQ(section.scriptPicker()->currentData().toString(), b.id.toString(QUuid::WithoutBraces));
}

TEST(MeetingSettings, anUndecodablePinCountsAsNoneAndStaysStored) {
    SettingsFakes fakes;
    QSettings().setValue(MeetingSettingsSection::kAutoShowKey, true);
    // Cut off in the middle of the object, so it cannot be read as JSON. Building the section must
    // neither replace nor remove these bytes, which the last line compares one for one.
    QSettings().setValue(QStringLiteral("meeting.pin"), QByteArray("{\"scriptID\": 12"));
    MeetingSettingsSection section(fakes.environment());
    EXPECT_FALSE(section.pinSwitch()->isChecked());
    EXPECT_TRUE(shown(section.pinRow()));
    for (QWidget* row : section.pinDetailRows()) EXPECT_FALSE(shown(row));
    EXPECT_EQ(QSettings().value(QStringLiteral("meeting.pin")).toByteArray(), QByteArray("{\"scriptID\": 12"));
}

TEST(MeetingSettings, aPinWhoseScriptIsGoneSelectsNoScript) {
    SettingsFakes fakes;
    QSettings().setValue(MeetingSettingsSection::kAutoShowKey, true);
    fakes.library.add(script(QStringLiteral("kept"), 0));
    const QDateTime now = fakes.clock->wallNow();
    // Its identifier is newly made, so no script in the library can match it. The picker then
    // shows no choice at all instead of falling back to the first script, which would misstate the
    // stored pin.
    const ScriptPin gone{QUuid::createUuid(), now, now.addSecs(3600)};
    ScriptPin::save(gone);
    MeetingSettingsSection section(fakes.environment());
    EXPECT_EQ(section.scriptPicker()->currentIndex(), -1);
    EXPECT_EQ(ScriptPin::load(), gone);
}

TEST(MeetingSettings, thePinsTimesReadDayFirstFromTheLeftInAHebrewInterfaceToo) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // Applies to the whole application, so it is set before the section is built and put back
        // after the loop for the tests that follow. The checks inside the loop do not end the test
        // when they fail, so the reset is still reached.
        QApplication::setLayoutDirection(direction);
        SettingsFakes fakes;
        QSettings().setValue(MeetingSettingsSection::kAutoShowKey, true);
        // Day 13 cannot be taken for a month, which makes a swapped order visible, and 7:03 shows
        // whether the leading zeros are kept. Made from local time and stored as UTC, it has to
        // read 07:03 again in the picker.
        const QDateTime start = QDateTime(QDate(2026, 12, 13), QTime(7, 3)).toUTC();  // local time
        ScriptPin::save(ScriptPin{QUuid::createUuid(), start, start.addSecs(3600)});
        MeetingSettingsSection section(fakes.environment());
        EXPECT_EQ(section.fromPicker()->text(), QStringLiteral("13/12/2026  07:03")) << direction;
        EXPECT_EQ(section.toPicker()->text(), QStringLiteral("13/12/2026  08:03")) << direction;
        EXPECT_EQ(section.fromPicker()->layoutDirection(), Qt::LeftToRight);
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}
