/*
 * Checks the prompter's control bar: speed stepper, tooltips, label widths, sections menu and the
 * hold-to-slow control. Widgets are driven by clicks, mouse events and direct calls, and the
 * results are read from the engine or from fakes that record commands and stand for shortcuts and
 * the prompter. Most tests come down to two rules: a control follows state changed elsewhere, and
 * a hold that has begun is ended by exactly one release command.
 */
#include "Prompter/ControlButton.h"
#include "PrompterLines.h"
#include "Prompter/ControlLabel.h"
#include "Prompter/ControlTooltip.h"
#include "Prompter/HoldToSlow.h"
#include "Prompter/IconButton.h"
#include "Prompter/SectionsMenu.h"
#include "Prompter/SpeedStepper.h"
#include "Platform/Localization.h"

#include "FakeCommandRouting.h"
#include "FakeGlobalShortcuts.h"
#include "FakePrompterControls.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {


Cue cue(qint64 id, const QString& name) {
    Cue c;
    c.id = id;
    c.name = name;
    return c;
}

// Builds the expected entries for the list of commands that FakeCommandRouting records: true
// starts the slow-down, false ends it.
RemoteCommand hold(bool on) { return RemoteCommand::HoldSlow{on}; }

TEST(SpeedStepper, speedLabels) {
    // The labels stand in the order of the speed indexes 0 to 8, with normal speed at 3. Each
    // starts with U+200E, the left-to-right mark, which keeps the sign before the number in
    // right-to-left text.
    const QString kExpected[] = {"×0.36", "×0.55", "×0.76", "×1", "×1.3", "×1.6", "×2", "×2.4", "×3"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(SpeedStepper::speedText(i), QChar(0x200E) + kExpected[i]) << i;
}

TEST(SpeedStepper, stepsTheEngineWithinItsEnds) {
    PrompterEngine engine;
    FakeGlobalShortcuts shortcuts;
    SpeedStepper stepper(engine, &shortcuts);
    // One click leads to index 4, so a new engine starts at 3, the normal speed.
    stepper.plusButton()->click();
    EXPECT_EQ(engine.speedIndex(), 4);
    EXPECT_EQ(stepper.valueText(), SpeedStepper::speedText(4));
    // The engine is changed directly, not through the stepper, so the buttons must follow the
    // engine by themselves. At either end only the button leading further out is disabled.
    engine.setSpeedIndex(0);
    EXPECT_FALSE(stepper.minusButton()->isEnabled());
    EXPECT_TRUE(stepper.plusButton()->isEnabled());
    engine.setSpeedIndex(8);
    EXPECT_FALSE(stepper.plusButton()->isEnabled());
    stepper.minusButton()->click();
    EXPECT_EQ(engine.speedIndex(), 7);
}

TEST(ControlTooltip, labelShortcutAndStatus) {
    FakeGlobalShortcuts shortcuts;
    shortcuts.declare(QStringLiteral("pauseResume"), KeyCombination{Qt::Key_P, Qt::ControlModifier | Qt::AltModifier});
    // Declared without a combination, so the tooltip must be the bare label, with no empty
    // brackets or trailing spaces.
    shortcuts.declare(QStringLiteral("nextCue"), std::nullopt);
    const QString label = Localization::text(QStringLiteral("remote.pause"));
    const QString keys = shortcuts.displayText(QStringLiteral("pauseResume"));
    // An empty key text would make the expected strings below meaningless, so the test stops here.
    ASSERT_FALSE(keys.isEmpty());
    struct Case {
        std::optional<QString> hotkey;
        std::optional<QString> status;
        QString expected;
    };
    // The parts are the label, two spaces and the keys, then the status on its own line. U+2066
    // and U+2069 isolate the keys as left-to-right text, so that their order survives inside a
    // right-to-left label.
    const Case kCases[] = {
        {QStringLiteral("pauseResume"), QStringLiteral("Paused"),
         label + QStringLiteral("  ") + QChar(0x2066) + keys + QChar(0x2069) + QStringLiteral("\nPaused")},
        {QStringLiteral("pauseResume"), std::nullopt, label + QStringLiteral("  ") + QChar(0x2066) + keys + QChar(0x2069)},
        {QStringLiteral("nextCue"), std::nullopt, label},  // no combination assigned
        {std::nullopt, QStringLiteral("Paused"), label + QStringLiteral("\nPaused")},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(tooltipText(QStringLiteral("remote.pause"), c.hotkey, c.status, &shortcuts), c.expected) << c.expected.toStdString();

    // A combination another program holds is shown as unavailable.
    shortcuts.take({QStringLiteral("pauseResume")});
    EXPECT_EQ(tooltipText(QStringLiteral("remote.pause"), QStringLiteral("pauseResume"), std::nullopt, &shortcuts),
              label + QStringLiteral("  ") + Localization::format(QStringLiteral("hotkey.taken %@"), QChar(0x2066) + keys + QChar(0x2069)));
    // Frees the combination again, because the button below is compared with the plain form of the
    // tooltip.
    shortcuts.take({});

    // The buttons show it, and follow a recorded change at their next render.
    ControlButton button(&shortcuts, {});
    button.setValues({QStringLiteral("remote.pause"), QStringLiteral("pause.fill"), QStringLiteral("pauseResume"),
                      QStringLiteral("remote.pause"), std::nullopt, true, true, {}});
    EXPECT_EQ(button.toolTip(), kCases[1].expected);
    EXPECT_EQ(button.accessibleName(), label);
    EXPECT_EQ(button.accessibleDescription(), QString());
    IconButton icon(&shortcuts, {});
    // The combination is removed after the icon button is created but before its values are set,
    // so setValues() must look the shortcut up afresh.
    shortcuts.setCombination(QStringLiteral("pauseResume"), std::nullopt);
    icon.setValues(QStringLiteral("chevron.up"), QStringLiteral("pauseResume"), QStringLiteral("remote.pause"), false);
    EXPECT_EQ(icon.toolTip(), label);
}

TEST(ControlLabel, minimumWidthsAndReservedCaptions) {
    ControlLabel label;
    label.symbol = QStringLiteral("list.bullet");
    label.caption = QStringLiteral("remote.cue.next");
    label.captions = false;
    EXPECT_GE(label.size().width(), 32);
    label.captions = true;
    EXPECT_GE(label.size().width(), 46);

    label.caption = QStringLiteral("remote.notch.open");
    // With reserved captions the width is that of the widest one, so switching between them does
    // not shift the neighbouring controls. Once the list is cleared, the width shrinks to the
    // short caption alone.
    label.reserving = {QStringLiteral("remote.notch.open"), QStringLiteral("remote.studio.long.caption.key.that.is.wide")};
    const double reserved = label.size().width();
    label.caption = QStringLiteral("remote.studio.long.caption.key.that.is.wide");
    EXPECT_DOUBLE_EQ(label.size().width(), reserved);
    label.reserving.clear();
    label.caption = QStringLiteral("remote.notch.open");
    EXPECT_LT(label.size().width(), reserved);

    FakeCommandRouting commands;
    HoldToSlow holdControl(commands);
    holdControl.setCaptions(false);
    EXPECT_GE(holdControl.sizeHint().width(), 34);
}

TEST(SectionsMenu, checkMarkFollowsTheReadingPosition) {
    const QList<Cue> cues{cue(0, QStringLiteral("Intro")), cue(1, QStringLiteral("Main"))};
    // Keeps the marks of cue entries only, since the list also holds the divider and the return
    // item.
    auto checked = [&](double offset) {
        QList<bool> marks;
        for (const auto& entry : SectionsMenu::entries(cues, {0, 3}, offset, false))
            if (entry.kind == SectionsMenu::Entry::Kind::cue) marks.append(entry.checked);
        return marks;
    };
    EXPECT_EQ(checked(2.6), (QList<bool>{false, true}));
    EXPECT_EQ(checked(2.4), (QList<bool>{true, false}));

    // Two cues on one line: only the later can be current. Nothing at or before the reading mark: none.
    EXPECT_EQ(SectionsMenu::currentCue({0, 4, 4}, 4), 2);
    EXPECT_FALSE(SectionsMenu::currentCue({2, 5}, 1.4).has_value());
    EXPECT_FALSE(SectionsMenu::currentCue({}, 3).has_value());
}

TEST(SectionsMenu, itemsTitlesAndReturnItem) {
    using Kind = SectionsMenu::Entry::Kind;
    // An empty name is replaced by the untitled text, but a name of two spaces is kept as it is.
    const auto entries = SectionsMenu::entries({cue(0, QString()), cue(1, QStringLiteral("  "))}, {0, 5}, 0, false);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].title, Localization::text(QStringLiteral("cue.untitled")));
    EXPECT_EQ(entries[1].title, QStringLiteral("  "));
    EXPECT_EQ(entries[2].kind, Kind::divider);
    EXPECT_EQ(entries[3].kind, Kind::returnFromJump);
    EXPECT_FALSE(entries[3].enabled);

    // Without cues the divider and the return item remain, and the last argument decides whether
    // the return item is enabled.
    const auto empty = SectionsMenu::entries({}, {}, 0, true);
    ASSERT_EQ(empty.size(), 2);
    EXPECT_EQ(empty[0].kind, Kind::divider);
    EXPECT_TRUE(empty[1].enabled);

    // The live menu: choosing a cue jumps there; the return item comes alive after the jump.
    FakePrompterControls prompter;
    prompter.scrollEngine.load(makeLines(20), {0, 3, 8});
    prompter.setCues({cue(0, QStringLiteral("A")), cue(1, QStringLiteral("B")), cue(2, QStringLiteral("C"))});
    SectionsMenu menu(prompter);
    QList<QAction*> actions = menu.menu()->actions();
    // Three cues, the divider and the return item; the indexes used below rely on this order.
    ASSERT_EQ(actions.size(), 5);
    // The check mark is drawn as an icon, so an entry without a mark has a null icon.
    EXPECT_FALSE(actions[0]->icon().isNull());
    EXPECT_TRUE(actions[1]->icon().isNull());
    EXPECT_FALSE(actions[4]->isEnabled());
    actions[2]->trigger();
    EXPECT_DOUBLE_EQ(prompter.scrollEngine.target(), 8);
    // The actions are fetched again after each change, as pointers from an earlier call may belong
    // to entries that have been replaced.
    actions = menu.menu()->actions();
    EXPECT_TRUE(actions[4]->isEnabled());
    prompter.scrollEngine.setOffset(8);
    actions = menu.menu()->actions();
    EXPECT_FALSE(actions[2]->icon().isNull());
    EXPECT_TRUE(actions[0]->icon().isNull());
    // Returning uses up the stored offset, which disables the item again.
    actions[4]->trigger();
    EXPECT_FALSE(prompter.scrollEngine.returnOffset().has_value());
    EXPECT_FALSE(menu.menu()->actions()[4]->isEnabled());
}

// The window owns the control and deletes it. Because commands is declared before window, it is
// destroyed after it, so the control's reference stays valid even if it sends a release while
// going away.
struct HoldFixture {
    FakeCommandRouting commands;
    QWidget window;
    HoldToSlow* control = new HoldToSlow(commands, &window);
    HoldFixture() {
        window.resize(200, 100);
        control->move(20, 20);
        // The window has to be visible, or hiding the control in a later test would change
        // nothing.
        window.show();
    }
    QPoint centre() const { return control->rect().center(); }
};

TEST(HoldToSlow, pressSlowsAndReleaseRestores) {
    HoldFixture f;
    QTest::mousePress(f.control, Qt::LeftButton, {}, f.centre());
    EXPECT_TRUE(f.control->holding());
    EXPECT_EQ(f.commands.handled, QList<RemoteCommand>{hold(true)});
    QTest::mouseRelease(f.control, Qt::LeftButton, {}, f.centre());
    EXPECT_FALSE(f.control->holding());
    EXPECT_EQ(f.commands.handled, (QList<RemoteCommand>{hold(true), hold(false)}));
}

TEST(HoldToSlow, driftBeyondFortyPointsEndsTheHold) {
    HoldFixture f;
    const QPoint start = f.centre();
    QTest::mousePress(f.control, Qt::LeftButton, {}, start);
    // Built by hand so that the move reports the left button as still held. At (40, 0) the
    // distance is exactly 40, which is still within the limit.
    QMouseEvent near(QEvent::MouseMove, QPointF(start + QPoint(40, 0)), f.control->mapToGlobal(QPointF(start + QPoint(40, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(f.control, &near);
    EXPECT_TRUE(f.control->holding());
    // Neither axis moves more than 30, but the straight distance is about 42.4, so the limit
    // applies to the distance and not to each axis.
    QMouseEvent far(QEvent::MouseMove, QPointF(start + QPoint(30, 30)), f.control->mapToGlobal(QPointF(start + QPoint(30, 30))),
                    Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(f.control, &far);
    EXPECT_FALSE(f.control->holding());
    EXPECT_EQ(f.commands.handled, (QList<RemoteCommand>{hold(true), hold(false)}));
    // The hold has already ended, so the real release must not send a second command.
    QTest::mouseRelease(f.control, Qt::LeftButton, {}, start + QPoint(30, 30));
    EXPECT_EQ(f.commands.handled.size(), 2);
}

TEST(HoldToSlow, disabledControlSendsNothing) {
    HoldFixture f;
    f.control->setEnabled(false);
    // Called directly, so that the control's own check is tested and not just Qt withholding mouse
    // events from disabled widgets.
    f.control->pressing(true);
    f.control->pressing(false);
    EXPECT_FALSE(f.control->holding());
    EXPECT_TRUE(f.commands.handled.isEmpty());
}

TEST(HoldToSlow, disabledOrHiddenDuringAPressStillReleases) {
    {
        HoldFixture f;
        QTest::mousePress(f.control, Qt::LeftButton, {}, f.centre());
        // Disabling must end the hold at once, without waiting for a mouse release, or the
        // prompter would stay slow.
        f.control->setEnabled(false);
        EXPECT_FALSE(f.control->holding());
        EXPECT_EQ(f.commands.handled, (QList<RemoteCommand>{hold(true), hold(false)}));
        QTest::mouseRelease(f.control, Qt::LeftButton, {}, f.centre());
        EXPECT_EQ(f.commands.handled.size(), 2);
        // Enabled again, a new press holds again.
        f.control->setEnabled(true);
        QTest::mousePress(f.control, Qt::LeftButton, {}, f.centre());
        EXPECT_EQ(f.commands.handled.last(), hold(true));
    }
    {
        // The end of a press reported while disabled still releases the hold.
        HoldFixture f;
        f.control->pressing(true);
        f.control->setEnabled(false);
        f.control->pressing(false);
        EXPECT_FALSE(f.control->holding());
        // A single release command is expected although both the disabling and the reported end of
        // the press could send one.
        EXPECT_EQ(f.commands.handled, (QList<RemoteCommand>{hold(true), hold(false)}));
    }
    {
        HoldFixture f;
        QTest::mousePress(f.control, Qt::LeftButton, {}, f.centre());
        // Hiding ends the hold in the same way, as a hidden control may never see the button come
        // up.
        f.control->hide();
        EXPECT_FALSE(f.control->holding());
        EXPECT_EQ(f.commands.handled, (QList<RemoteCommand>{hold(true), hold(false)}));
    }
}

}  // namespace
