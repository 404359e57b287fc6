/*
 * Drives the hotkey pane and its recorder fields, first on fake shortcuts and finally through the
 * system's layer on a real X server. A recorder that starts waiting sets a recording state on the
 * shared shortcuts object, and a key press then stores a combination, clears it or is ignored. The
 * fields follow that object, so the tests change it from either side and compare the two. The
 * expected names, order and defaults come from testHotkeys().
 */
#include "Settings/HotkeySettings.h"
#include "Settings/ShortcutRecorder.h"

#include "OwnXServer.h"
#include "SettingsFakes.h"
#include "XTestKeyboard.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

constexpr Qt::KeyboardModifiers kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;
const QString kStartStop = QStringLiteral("startStop");
const QString kPauseResume = QStringLiteral("pauseResume");

// Functions instead of constants, so the text is looked up while a test runs and not during static
// initialisation, before main().
QString record() { return Localization::text(QStringLiteral("hotkeys.record")); }
QString press() { return Localization::text(QStringLiteral("hotkeys.press")); }

}  // namespace

TEST(HotkeySettings, listsTheEightHotkeysInOrderWithTheirCombinationsLeftToRight) {
    SettingsFakes fakes;
    // The direction is set for the whole application before the pane is built. The recorders would
    // inherit it, so finding them left to right shows that they set their own. It is put back at
    // the end because later tests share the application.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    HotkeySettings pane(fakes.environment());
    ASSERT_EQ(pane.recorders().size(), 8);
    for (int i = 0; i < 8; ++i) {
        const auto& [entry, combination] = testHotkeys()[i];
        ShortcutRecorder* recorder = pane.recorders()[i];
        EXPECT_EQ(recorder->name(), entry.name);
        EXPECT_EQ(recorder->text(), combination.displayText());
        EXPECT_EQ(recorder->placeholderText(), record());
        EXPECT_EQ(recorder->width(), ShortcutRecorder::kWidth);
        EXPECT_EQ(recorder->layoutDirection(), Qt::LeftToRight) << "combinations read left to right in Hebrew too";
        const auto* label = qobject_cast<QLabel*>(recorder->parentWidget()->findChild<QLabel*>());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), Localization::text(entry.titleKey));
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

// A combination another program holds never reaches Cadenzo: its row says so, in the words the
// menus and the control bar's tooltips use, until the program lets it go.
TEST(HotkeySettings, aCombinationAnotherProgramHoldsIsMarkedUnavailableInItsRow) {
    SettingsFakes fakes;
    HotkeySettings pane(fakes.environment());
    // The notes are found by isVisible(), which is true only for labels inside a window that is
    // shown.
    pane.show();
    const QString lineBack = QStringLiteral("lineBack");
    // Collects the visible labels that mention lineBack's combination, which is entry 6 of the
    // table. The combination is searched for in its isolated left-to-right form, as the message
    // contains it, so the title labels do not match.
    const auto notes = [&] {
        QStringList shown;
        for (QLabel* label : pane.findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(isolatedLeftToRight(testHotkeys()[6].second.displayText())))
                shown.append(label->text());
        return shown;
    };
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_TRUE(pane.recorder(lineBack)->toolTip().isEmpty());

    // The list given to take() is the full set of combinations held elsewhere: the empty list
    // further down frees this one again.
    fakes.shortcuts.take({lineBack});
    const QString taken = fakes.shortcuts.shownText(lineBack);
    EXPECT_EQ(taken, Localization::format(QStringLiteral("hotkey.taken %@"), isolatedLeftToRight(testHotkeys()[6].second.displayText())));
    EXPECT_EQ(notes(), QStringList{taken});
    EXPECT_EQ(pane.recorder(lineBack)->toolTip(), taken);
    // The mark belongs to a single hotkey; the other recorders must stay without a tooltip.
    for (ShortcutRecorder* recorder : pane.recorders())
        if (recorder->name() != lineBack) {
            EXPECT_TRUE(recorder->toolTip().isEmpty()) << recorder->name().toStdString();
        }

    fakes.shortcuts.take({});
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_TRUE(pane.recorder(lineBack)->toolTip().isEmpty());
}

TEST(HotkeySettings, onlyTheRecorderWaitingForKeysAsksForThemAndItHoldsTheHotkeysMeanwhile) {
    SettingsFakes fakes;
    HotkeySettings pane(fakes.environment());
    ShortcutRecorder* waiting = pane.recorder(QStringLiteral("speedUp"));
    QTest::mouseClick(waiting, Qt::LeftButton);
    EXPECT_TRUE(waiting->isRecording());
    EXPECT_TRUE(fakes.shortcuts.isRecording()) << "no hotkey may fire while keys are being recorded";
    EXPECT_TRUE(waiting->text().isEmpty());
    for (ShortcutRecorder* recorder : pane.recorders())
        EXPECT_EQ(recorder->placeholderText(), recorder == waiting ? press() : record()) << recorder->name().toStdString();

    QTest::keyClick(waiting, Qt::Key_Escape);  // keeps the old combination
    EXPECT_FALSE(fakes.shortcuts.isRecording());
    EXPECT_EQ(waiting->text(), testHotkeys()[2].second.displayText());
    for (ShortcutRecorder* recorder : pane.recorders()) EXPECT_EQ(recorder->placeholderText(), record());

    // The flag belongs to the whole process: a recorder that goes away while waiting clears it.
    auto* doomed = new ShortcutRecorder(fakes.shortcuts, kStartStop);
    doomed->startRecording();
    EXPECT_TRUE(fakes.shortcuts.isRecording());
    delete doomed;
    EXPECT_FALSE(fakes.shortcuts.isRecording());
}

TEST(HotkeySettings, recordsACombinationClearsWithBackspaceAndTakesACombinationAwayFromAnotherHotkey) {
    SettingsFakes fakes;
    HotkeySettings pane(fakes.environment());
    ShortcutRecorder* startStop = pane.recorder(kStartStop);

    startStop->startRecording();
    QTest::keyClick(startStop, Qt::Key_K);  // no Ctrl, Alt or Meta: not a hotkey, keeps waiting
    // Ctrl arrives as a key press of its own on the way to a combination. Taking it as the final
    // key would end the recording before K is pressed.
    QTest::keyClick(startStop, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(startStop->isRecording());
    QTest::keyClick(startStop, Qt::Key_K, kCtrlAlt);
    EXPECT_FALSE(startStop->isRecording());
    EXPECT_FALSE(fakes.shortcuts.isRecording());
    EXPECT_EQ(fakes.shortcuts.combination(kStartStop), (KeyCombination{Qt::Key_K, kCtrlAlt}));
    EXPECT_EQ(startStop->text(), QStringLiteral("Ctrl+Alt+K"));

    startStop->startRecording();
    // While recording, Backspace is a command and not a key to record: it leaves the hotkey with
    // no combination and ends the waiting. Escape, in contrast, keeps the old one.
    QTest::keyClick(startStop, Qt::Key_Backspace);
    EXPECT_FALSE(fakes.shortcuts.combination(kStartStop).has_value());
    EXPECT_TRUE(startStop->text().isEmpty());
    EXPECT_EQ(startStop->placeholderText(), record());

    // Pause/resume's combination moves to start/stop: one combination, one hotkey.
    startStop->startRecording();
    // Ctrl+Alt+P is the default of pause/resume. Its field must empty itself although nobody
    // touched it, since both fields follow the same shortcuts object.
    QTest::keyClick(startStop, Qt::Key_P, kCtrlAlt);
    EXPECT_EQ(fakes.shortcuts.combination(kStartStop), (KeyCombination{Qt::Key_P, kCtrlAlt}));
    EXPECT_FALSE(fakes.shortcuts.combination(kPauseResume).has_value());
    EXPECT_TRUE(pane.recorder(kPauseResume)->text().isEmpty());
}

TEST(ShortcutRecorder, aCombinationNeedsCtrlAltOrMetaUnlessItIsAFunctionKey) {
    struct Case { int key; Qt::KeyboardModifiers modifiers; std::optional<KeyCombination> recorded; };
    // Shift alone is not enough, as Shift+K is ordinary typing. The keypad flag, which can come
    // with arrow keys, is dropped so that Ctrl+Up is stored as plain Ctrl+Up. A modifier as the
    // key itself gives nothing, even with Ctrl and Alt held.
    const Case cases[] = {
        {Qt::Key_K, kCtrlAlt, KeyCombination{Qt::Key_K, kCtrlAlt}},
        {Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier, KeyCombination{Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier}},
        {Qt::Key_Up, Qt::ControlModifier | Qt::KeypadModifier, KeyCombination{Qt::Key_Up, Qt::ControlModifier}},
        {Qt::Key_F5, Qt::NoModifier, KeyCombination{Qt::Key_F5, Qt::NoModifier}},
        {Qt::Key_K, Qt::NoModifier, std::nullopt},
        {Qt::Key_K, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Control, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Alt, kCtrlAlt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortcutRecorder::combinationFor(c.key, c.modifiers), c.recorded) << c.key;
}

TEST(HotkeySettings, resetAllGivesEveryHotkeyItsDefaultBack) {
    SettingsFakes fakes;
    HotkeySettings pane(fakes.environment());
    // Changed directly on the shortcuts object, behind the pane's back: one hotkey gets another
    // combination and one gets none, so the reset has to undo both kinds of change.
    fakes.shortcuts.setCombination(kStartStop, KeyCombination{Qt::Key_K, kCtrlAlt});
    fakes.shortcuts.setCombination(QStringLiteral("lineBack"), std::nullopt);
    EXPECT_EQ(pane.recorder(kStartStop)->text(), QStringLiteral("Ctrl+Alt+K")) << "the field follows the change";

    pane.resetButton()->click();
    for (const auto& [entry, combination] : testHotkeys()) {
        EXPECT_EQ(fakes.shortcuts.combination(entry.name), combination) << entry.name.toStdString();
        EXPECT_EQ(pane.recorder(entry.name)->text(), combination.displayText()) << entry.name.toStdString();
        // Reset removes the stored entry instead of storing the default's value, so the hotkey
        // goes back to whatever default is declared.
        EXPECT_FALSE(QSettings().contains(GlobalShortcuts::settingsKey(entry.name)));
    }
}

// The whole road on a real X server: the recorder gets the keys from the X server while the
// hotkeys let go of them, the recorded combination is grabbed and fires from any window, and
// "reset all" brings the defaults back into force. Key grabs belong to the whole X server, so
// the test runs again in a process on an X server of its own, where no other program (another
// test, a running Cadenzo) holds or takes the same keys.
TEST(HotkeysOnX11, aRecordedShortcutFiresThroughTheX11LayerAndResetAllRestoresTheDefaults) {
    // The body runs in two processes. The one that called start() only judges the other's result
    // and returns; the child, on its own server, goes on below.
    const OwnXServer run = OwnXServer::start();
    if (!run.inChild) {
        // A skip is passed on as a skip and not as a failure, with the child's output as the
        // reason.
        if (run.skipped()) GTEST_SKIP() << run.output.toStdString();
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
        return;
    }
    // On another platform plugin the window would not get its keys from the X server, and the
    // steps below would test something else.
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));

    // Combinations stored by an earlier run would take the place of the defaults the test counts
    // on.
    TestSupport::clearSettings();
    QStringList logged;
    const std::unique_ptr<GlobalShortcuts> shortcuts = makeSystemGlobalShortcuts([&](const QString& line) { logged.append(line); });
    if (!shortcuts->isAvailable()) GTEST_SKIP() << logged.join(' ').toStdString();
    QMap<QString, int> fired;
    for (const auto& [entry, combination] : testHotkeys()) {
        // Declaring comes before the pane is built, so that its recorders find a combination for
        // their names.
        shortcuts->declare(entry.name, combination);
        // The name is copied into the handler, which runs long after this loop's reference is
        // gone. The counters tell both which hotkey fired and how often.
        shortcuts->onKeyUp(entry.name, [&fired, name = entry.name] { ++fired[name]; });
    }
    SettingsEnvironment environment;
    environment.shortcuts = shortcuts.get();
    for (const auto& hotkey : testHotkeys()) environment.hotkeys.append(hotkey.first);
    HotkeySettings pane(environment);
    pane.show();
    pane.activateWindow();
    // Typed keys go to the window with the focus. Without this wait they could be sent before the
    // pane has it, and the recorder would get nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));

    XTestKeyboard keyboard;
    // For Latin letters the X keysym equals the character code. The small letter is used because
    // Shift is not held.
    constexpr xcb_keysym_t kP = 'p';
    ShortcutRecorder* startStop = pane.recorder(kStartStop);
    QTest::mouseClick(startStop, Qt::LeftButton);
    ASSERT_TRUE(startStop->isRecording());
    // Ctrl+Alt+P is pause/resume's, grabbed until the recorder began to wait.
    ASSERT_TRUE(keyboard.type({XTestKeyboard::kControl, XTestKeyboard::kAlt, kP}));
    // The keys travel through the X server and come back as events, so the test waits for the
    // result with a limit of ten seconds instead of expecting it at once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !startStop->isRecording(); }, 10000)) << "the recorder never got the keys";
    EXPECT_EQ(shortcuts->combination(kStartStop), (KeyCombination{Qt::Key_P, kCtrlAlt}));
    EXPECT_TRUE(fired.isEmpty()) << "no hotkey fires while recording";

    // The same keys as before, now outside recording: they have to reach start/stop, which took
    // them over, and no longer pause/resume.
    keyboard.type({XTestKeyboard::kControl, XTestKeyboard::kAlt, kP});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fired.value(kStartStop) == 1; }, 10000));
    EXPECT_EQ(fired.value(kPauseResume), 0);

    QTest::mouseClick(pane.resetButton(), Qt::LeftButton);
    // Ctrl+Alt+Return is the default of start/stop, so this second firing, from 1 to 2, shows that
    // the reset grabbed the old keys again and did not merely change the field.
    keyboard.type({XTestKeyboard::kControl, XTestKeyboard::kAlt, XTestKeyboard::kReturn});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fired.value(kStartStop) == 2; }, 10000));
    keyboard.type({XTestKeyboard::kControl, XTestKeyboard::kAlt, kP});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fired.value(kPauseResume) == 1; }, 10000));
    // Pause/resume has its keys back, and start/stop must have let go of them: its count stays at
    // 2 after Ctrl+Alt+P.
    EXPECT_EQ(fired.value(kStartStop), 2);
    EXPECT_TRUE(logged.isEmpty()) << logged.join(' ').toStdString();
}
