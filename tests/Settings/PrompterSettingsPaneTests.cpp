/*
 * Drives the prompter pane through its own widgets and compares three things: what the widgets
 * show, what the user defaults hold, and how often the pane asked for the style to be applied.
 * Constructing SettingsFakes empties the defaults, so a test stores its starting values after the
 * fakes and before the pane. Changes from outside come in through the fakes, as a new screen list,
 * a mode signal or a dragged edge. The count of style calls separates a choice made in the pane
 * from a mere refresh of what it shows.
 */
#include "Settings/PrompterSettingsPane.h"

#include "SettingsFakes.h"

#include "Prompter/PrompterPlacement.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace {

// Expected texts go through the same localization keys as the pane's, so the tests hold in
// whichever language is set.
QString fontText(qint64 size) { return Localization::format(QStringLiteral("settings.fontSize %lld"), size); }
QString linesText(qint64 lines) { return Localization::format(QStringLiteral("settings.visibleLines %lld"), lines); }

}  // namespace

TEST(PrompterSettingsPane, withNothingStoredShowsTheDefaultsAndTheControllersMode) {
    SettingsFakes fakes;
    // Set before the pane is built, because the mode comes from the prompter and not from a stored
    // value.
    fakes.prompter.floating = true;
    PrompterSettingsPane pane(fakes.environment());
    EXPECT_EQ(pane.fontSlider()->value(), 18);
    EXPECT_EQ(pane.fontSizeText()->text(), fontText(18));
    EXPECT_EQ(pane.visibleLinesText()->text(), linesText(2));
    EXPECT_EQ(pane.countdownPicker()->currentData().toInt(), 3);
    // The data 0 stands for the automatic screen; the other options carry the number of a screen.
    EXPECT_EQ(pane.screenPicker()->currentData().toInt(), 0);
    EXPECT_EQ(pane.screenPicker()->currentText(), Localization::text(QStringLiteral("settings.screen.automatic")));
    EXPECT_TRUE(pane.modePicker()->currentData().toBool());
    EXPECT_FALSE(pane.saveBatterySwitch()->isChecked());
    EXPECT_FALSE(pane.resetSizeButton()->isEnabled());
    EXPECT_EQ(fakes.applyStyleCalls, 0);
    for (const QString& key : {PrompterSettingsPane::kFontSizeKey, PrompterSettingsPane::kVisibleLinesKey, PrompterSettingsPane::kCountdownKey})
        EXPECT_FALSE(QSettings().contains(key)) << "showing the pane writes nothing";
}

TEST(PrompterSettingsPane, labelsCutTheSizeAndRoundTheLines) {
    struct Case { double value; qint64 size; qint64 lines; };
    // The size is cut toward zero while the lines round with halves going away from zero: 17.6
    // gives size 17 but 18 lines, and -2.5 gives -2 and -3. The negative case tells cutting apart
    // from rounding down, which would give -3 for the size.
    const Case cases[] = {{17.6, 17, 18}, {2.5, 2, 3}, {2.4, 2, 2}, {31.99, 31, 32}, {-2.5, -2, -3}};
    for (const Case& c : cases) {
        EXPECT_EQ(PrompterSettingsPane::fontSizeLabel(c.value), fontText(c.size)) << c.value;
        EXPECT_EQ(PrompterSettingsPane::visibleLinesLabel(c.value), linesText(c.lines)) << c.value;
    }
    // Values another part of the program stored are shown that way.
    SettingsFakes fakes;
    // Stored after the fakes are constructed, since their constructor clears the defaults, and
    // before the pane reads them.
    QSettings().setValue(PrompterSettingsPane::kFontSizeKey, 17.6);
    QSettings().setValue(PrompterSettingsPane::kVisibleLinesKey, 2.5);
    PrompterSettingsPane pane(fakes.environment());
    EXPECT_EQ(pane.fontSizeText()->text(), fontText(17));
    EXPECT_EQ(pane.visibleLinesText()->text(), linesText(3));
    // The stepper goes on from the number shown.
    pane.moreLinesButton()->click();
    // The stored 2.5 shows as 3, so one more line stores 4.0. Adding to the raw value would store
    // 3.5, which also shows as 4, and only this check of the stored number would notice.
    EXPECT_EQ(QSettings().value(PrompterSettingsPane::kVisibleLinesKey).toDouble(), 4.0);
    EXPECT_EQ(pane.visibleLinesText()->text(), linesText(4));
}

// Size, lines, screen and width reach a visible prompter once per real change; the countdown
// and the battery switch are read by the prompter when it needs them.
TEST(PrompterSettingsPane, pushesTheStyleOnlyOnARealChangeOfSizeLinesScreenOrWidth) {
    SettingsFakes fakes;
    fakes.screens.list = {FakeScreenInfo::plain(11, 0, 1920, 1080), FakeScreenInfo::plain(22, 1920, 1280, 1024)};
    // A stored width gives the reset button something to reset. The seven lines below leave one
    // step to the limit of eight, so the first click on "more" counts and the second changes
    // nothing.
    QSettings().setValue(PrompterSettingsPane::kNotchWidthKey, 520.0);
    QSettings().setValue(PrompterSettingsPane::kVisibleLinesKey, 7.0);
    PrompterSettingsPane pane(fakes.environment());
    struct Step { const char* what; std::function<void()> act; int applied; };
    // The steps run in order on one pane and each builds on the state the earlier ones left: "that
    // screen again" needs 22 chosen just before. choose() emits activated even for the option
    // already selected, so in the repeated steps the pane has to notice by itself that nothing
    // changed.
    const Step steps[] = {
        {"slider to the same size", [&] { pane.fontSlider()->setValue(18); }, 0},
        {"slider one step up", [&] { pane.fontSlider()->setValue(19); }, 1},
        {"slider dragged over three steps", [&] { for (int size : {20, 21, 22}) pane.fontSlider()->setValue(size); }, 3},
        {"one line more", [&] { pane.moreLinesButton()->click(); }, 1},
        {"one more at the most lines", [&] { pane.moreLinesButton()->click(); }, 0},
        {"the automatic screen again", [&] { choose(pane.screenPicker(), 0); }, 0},
        {"another screen", [&] { choose(pane.screenPicker(), 22); }, 1},
        {"that screen again", [&] { choose(pane.screenPicker(), 22); }, 0},
        {"width reset", [&] { pane.resetSizeButton()->click(); }, 1},
        {"countdown", [&] { choose(pane.countdownPicker(), 5); }, 0},
        {"battery switch", [&] { pane.saveBatterySwitch()->click(); }, 0},
    };
    for (const Step& step : steps) {
        // Taking the difference keeps a wrong count in one step from failing the steps after it.
        const int before = fakes.applyStyleCalls;
        step.act();
        EXPECT_EQ(fakes.applyStyleCalls - before, step.applied) << step.what;
    }
    QSettings settings;
    EXPECT_EQ(settings.value(PrompterSettingsPane::kFontSizeKey).toDouble(), 22.0);
    EXPECT_EQ(settings.value(PrompterSettingsPane::kVisibleLinesKey).toDouble(), 8.0);
    EXPECT_FALSE(pane.moreLinesButton()->isEnabled());
    EXPECT_EQ(settings.value(PrompterSettingsPane::kScreenKey).toInt(), 22);
    // A width of 0 means automatic, and with it the reset button has nothing to do.
    EXPECT_EQ(settings.value(PrompterSettingsPane::kNotchWidthKey).toDouble(), 0.0);
    EXPECT_FALSE(pane.resetSizeButton()->isEnabled()) << "nothing left to reset";
    EXPECT_EQ(settings.value(PrompterSettingsPane::kCountdownKey).toInt(), 5);
    EXPECT_TRUE(settings.value(PrompterSettingsPane::kSaveOnBatteryKey).toBool());
}

TEST(PrompterSettingsPane, theScreenPickerListsTheConnectedScreensByTheirNumbers) {
    SettingsFakes fakes;
    fakes.screens.list = {FakeScreenInfo::plain(11, 0, 1920, 1080), FakeScreenInfo::plain(22, 1920, 1280, 1024)};
    QSettings().setValue(PrompterSettingsPane::kScreenKey, 33);  // no longer connected
    PrompterSettingsPane pane(fakes.environment());
    QComboBox* picker = pane.screenPicker();
    // The automatic option comes first, followed by the two connected screens, which is why their
    // indexes start at 1.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemData(1).toInt(), 11);
    EXPECT_EQ(picker->itemText(1), QStringLiteral("screen-11"));
    EXPECT_EQ(picker->itemData(2).toInt(), 22);
    EXPECT_EQ(picker->currentIndex(), -1) << "a screen that is gone matches no option";

    fakes.screens.list.append(FakeScreenInfo::plain(33, 3200, 1920, 1080));
    // The pane refills its list on this signal and selects again from the stored number, so 33
    // must have stayed stored while its screen was away. The refill is no choice by the user,
    // hence no style call below.
    fakes.screens.changed();
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->currentData().toInt(), 33) << "back when it is connected again";
    EXPECT_EQ(fakes.applyStyleCalls, 0);
}

TEST(PrompterSettingsPane, aCountdownNoOptionOffersSelectsNoneAndStaysStored) {
    SettingsFakes fakes;
    QSettings().setValue(PrompterSettingsPane::kCountdownKey, 10);
    PrompterSettingsPane pane(fakes.environment());
    EXPECT_EQ(pane.countdownPicker()->currentIndex(), -1);
    // Opening the pane must not replace a value it cannot show with one of its own options.
    EXPECT_EQ(QSettings().value(PrompterSettingsPane::kCountdownKey).toInt(), 10);
    QList<int> offered;
    for (int i = 0; i < pane.countdownPicker()->count(); ++i) offered.append(pane.countdownPicker()->itemData(i).toInt());
    EXPECT_EQ(offered, (QList<int>{0, 1, 2, 3, 5}));
}

TEST(PrompterSettingsPane, theModePickerSwitchesThePrompterAndFollowsIt) {
    SettingsFakes fakes;
    PrompterSettingsPane pane(fakes.environment());
    choose(pane.modePicker(), false);  // the mode it is in
    EXPECT_EQ(fakes.prompter.toggleModeCalls, 0);
    // The picker asks the prompter to toggle and does not decide the mode itself. The fake merely
    // counts the call and stays as it was, so the picker has to fall back to false.
    choose(pane.modePicker(), true);
    EXPECT_EQ(fakes.prompter.toggleModeCalls, 1);
    EXPECT_FALSE(pane.modePicker()->currentData().toBool()) << "the fake did not switch: the picker shows the prompter's mode";

    // Switched elsewhere (a hotkey, the menu, the control bar).
    fakes.prompter.floating = true;
    // The signal carries no mode, so the flag must be set before it is emitted for the pane to
    // read the new one.
    emit fakes.prompter.modeChanged();
    EXPECT_TRUE(pane.modePicker()->currentData().toBool());
}

// The prompter's edge dragged while the pane is open: the lines show as they are dragged, and
// what the drag changed shows when it ends, without the style pushed back. A drag of the bottom
// leaves the automatic width alone; a drag of a side brings the reset button to life.
TEST(PrompterSettingsPane, showsTheDraggedPrompterSizeWhileThePaneIsOpen) {
    SettingsFakes fakes;
    fakes.screens.list = {FakeScreenInfo::plain(11, 0, 1920, 1080)};
    PrompterSettingsPane pane(fakes.environment());
    pane.show();
    ASSERT_FALSE(pane.resetSizeButton()->isEnabled());
    ASSERT_EQ(pane.visibleLinesText()->text(), linesText(2));

    // The bottom, dragged down and let go (the automatic body width is 440 here).
    resizeNotch(fakes.screens, 440, 4.6, false, NotchDimension::lines);
    // The dragged height rounds like a stored one: 4.6 lines show as 5 here, and 3.4 show as 3
    // below.
    EXPECT_EQ(pane.visibleLinesText()->text(), linesText(5));
    EXPECT_FALSE(QSettings().contains(PrompterSettingsPane::kVisibleLinesKey)) << "nothing is stored while dragging";
    // The true marks the end of the drag, the false above a drag still going on.
    resizeNotch(fakes.screens, 440, 3.4, true, NotchDimension::lines);
    EXPECT_EQ(pane.visibleLinesText()->text(), linesText(3));
    EXPECT_FALSE(QSettings().contains(PrompterSettingsPane::kNotchWidthKey)) << "the width stays automatic";
    EXPECT_FALSE(pane.resetSizeButton()->isEnabled());

    // A side, dragged and let go.
    resizeNotch(fakes.screens, 620, 3, false, NotchDimension::width);
    // The button comes alive already during the drag, before the width is final.
    EXPECT_TRUE(pane.resetSizeButton()->isEnabled());
    resizeNotch(fakes.screens, 620, 3, true, NotchDimension::width);
    EXPECT_TRUE(pane.resetSizeButton()->isEnabled());
    EXPECT_EQ(pane.visibleLinesText()->text(), linesText(3));
    EXPECT_EQ(fakes.applyStyleCalls, 0) << "the prompter has already taken its new size";

    // Reset works on a width that came from a drag just as on one stored before the pane opened.
    pane.resetSizeButton()->click();
    EXPECT_FALSE(pane.resetSizeButton()->isEnabled());
    EXPECT_EQ(QSettings().value(PrompterSettingsPane::kNotchWidthKey).toDouble(), 0.0);
}
