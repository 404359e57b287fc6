#include "Settings/GeneralSettings.h"
#include "Settings/HotkeySettings.h"
#include "Settings/PrompterSettingsPane.h"
#include "Settings/SettingsView.h"
#include "Settings/ShortcutRecorder.h"

#include "SettingsFakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <functional>

namespace {

QList<SettingsTab> standardTabs(const SettingsEnvironment& environment) {
    return {GeneralSettings::tab(environment), PrompterSettingsPane::tab(environment), HotkeySettings::tab(environment)};
}

// A pane of a fixed height, for the window's size.
SettingsTab fixedTab(int tag, int height) {
    return {tag, QStringLiteral("settings.general"), QStringLiteral("gearshape"), [height](QWidget* parent) {
                auto* pane = new QWidget(parent);
                pane->setFixedHeight(height);
                return pane;
            }};
}

// Shows `view` as the active window, so that its keys reach it as the user's do.
void showActive(SettingsView& view) {
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
}

// The tags of the tabs that look chosen: checked, or held down by a key.
QList<int> tabsLookingChosen(const SettingsView& view) {
    QList<int> tags;
    for (int tag : view.tags())
        if (view.tabButton(tag)->isChecked() || view.tabButton(tag)->isDown()) tags.append(tag);
    return tags;
}

// The tabs the keyboard reaches going once round the window with Tab, from the control that
// has the focus.
QList<int> tabsTabReaches(const SettingsView& view) {
    QList<int> reached;
    QWidget* start = QApplication::focusWidget();
    for (int stops = 0; stops < 60; ++stops) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        for (int tag : view.tags())
            if (QApplication::focusWidget() == view.tabButton(tag) && !reached.contains(tag)) reached.append(tag);
        if (QApplication::focusWidget() == start) break;
    }
    return reached;
}

}  // namespace

TEST(SettingsView, remembersTheSelectedTabAcrossNewWindowsAndRelaunches) {
    SettingsFakes fakes;
    {
        SettingsView view(standardTabs(fakes.environment()));
        EXPECT_EQ(view.tab(), GeneralSettings::kTag) << "nothing stored: the general tab";
        EXPECT_NE(view.pane(GeneralSettings::kTag), nullptr);
        EXPECT_EQ(view.pane(HotkeySettings::kTag), nullptr) << "a pane is made when its tab is first chosen";

        view.tabButton(HotkeySettings::kTag)->click();
        EXPECT_EQ(view.tab(), HotkeySettings::kTag);
        EXPECT_NE(view.pane(HotkeySettings::kTag), nullptr);
        EXPECT_EQ(view.windowTitle(), Localization::text(QStringLiteral("settings.hotkeys")));
        EXPECT_EQ(QSettings().value(SettingsView::kSelectedTabKey).toInt(), HotkeySettings::kTag) << "stored at once";
    }
    SettingsView reopened(standardTabs(fakes.environment()));
    EXPECT_EQ(reopened.tab(), HotkeySettings::kTag);
    EXPECT_TRUE(reopened.tabButton(HotkeySettings::kTag)->isChecked());

    // A later launch reads the choice back from the settings file.
    QSettings().sync();
    const QSettings file(QSettings().fileName(), QSettings::IniFormat);
    EXPECT_EQ(file.value(SettingsView::kSelectedTabKey).toInt(), HotkeySettings::kTag);
}

TEST(SettingsView, aStoredTabThisBuildLacksOpensTheFirstTabAndStaysStored) {
    SettingsFakes fakes;
    QSettings().setValue(SettingsView::kSelectedTabKey, 3);  // the deck tab
    SettingsView view(standardTabs(fakes.environment()));
    EXPECT_EQ(view.tab(), GeneralSettings::kTag);
    EXPECT_EQ(QSettings().value(SettingsView::kSelectedTabKey).toInt(), 3);
    view.setTab(3);
    EXPECT_EQ(view.tab(), GeneralSettings::kTag) << "no such tab here";
}

TEST(SettingsView, ordersTabsByTagAndIsAsHighAsTheSelectedPane) {
    TestSupport::clearSettings();
    SettingsView view({fixedTab(5, 300), fixedTab(0, 100), fixedTab(1, 200)});
    EXPECT_EQ(view.tags(), (QList<int>{0, 1, 5}));
    view.show();
    EXPECT_LT(view.tabButton(0)->x(), view.tabButton(1)->x());
    EXPECT_LT(view.tabButton(1)->x(), view.tabButton(5)->x());
    EXPECT_EQ(view.width(), SettingsView::kWidth);

    const int general = view.height();
    view.setTab(5);
    EXPECT_EQ(view.height(), general + 200);
    // A pane that grows takes the window with it.
    view.pane(5)->setFixedHeight(350);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return view.height() == general + 250; }, 2000)) << view.height();
    view.setTab(0);
    EXPECT_EQ(view.height(), general);
}

TEST(SettingsView, tabsReadFromTheRightInAHebrewInterface) {
    TestSupport::clearSettings();
    QApplication::setLayoutDirection(Qt::RightToLeft);
    SettingsView view({fixedTab(0, 100), fixedTab(1, 100)});
    view.show();
    EXPECT_GT(view.tabButton(0)->x(), view.tabButton(1)->x());
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

// Escape and Ctrl+W close the window, as they close a dialog or a document window. While a
// hotkey field waits for keys, both are its own: Escape gives up the recording, keeping the old
// combination, and Ctrl+W is recorded.
TEST(SettingsView, escapeAndCtrlWCloseTheWindowUnlessAHotkeyFieldWaitsForKeys) {
    struct Case { const char* keys; Qt::Key key; Qt::KeyboardModifiers modifiers; KeyCombination recorded; };
    const Case kCases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, testHotkeys()[0].second},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, KeyCombination{Qt::Key_W, Qt::ControlModifier}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.keys);
        SettingsFakes fakes;
        QSettings().setValue(SettingsView::kSelectedTabKey, HotkeySettings::kTag);
        SettingsView view(standardTabs(fakes.environment()));
        showActive(view);
        ShortcutRecorder* recorder = qobject_cast<HotkeySettings*>(view.pane(HotkeySettings::kTag))->recorder(QStringLiteral("startStop"));
        recorder->startRecording();
        QTest::keyClick(recorder, c.key, c.modifiers);
        EXPECT_TRUE(view.isVisible()) << "the keys went to the field waiting for them";
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(fakes.shortcuts.combination(QStringLiteral("startStop")), c.recorded);

        QTest::keyClick(recorder, c.key, c.modifiers);
        EXPECT_FALSE(view.isVisible());
        EXPECT_EQ(fakes.shortcuts.combination(QStringLiteral("startStop")), c.recorded);
    }
}

// The row of tabs is one stop of Tab: the tab of the pane on show, however that pane was
// chosen, so Tab brings the keyboard there and Space there leaves one tab looking chosen.
TEST(SettingsView, theKeyboardReachesOnlyTheTabOfThePaneOnShow) {
    struct Case {
        const char* how;
        int stored;
        std::function<void(SettingsView&)> choose;
        int shown;
    };
    const auto onTab = [](SettingsView& view, int tag) {
        view.tabButton(tag)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view.tabButton(tag), Qt::Key_Space);
    };
    const Case kCases[] = {
        {"opened on the stored tab", PrompterSettingsPane::kTag, [](SettingsView&) {}, PrompterSettingsPane::kTag},
        {"the pointer, the keyboard in another tab's pane", GeneralSettings::kTag,
         [&](SettingsView& view) {
             onTab(view, PrompterSettingsPane::kTag);
             QTest::keyClick(view.tabButton(PrompterSettingsPane::kTag), Qt::Key_Tab);
             QTest::mouseClick(view.tabButton(HotkeySettings::kTag), Qt::LeftButton);
         },
         HotkeySettings::kTag},
        {"the pointer, the keyboard on another tab", GeneralSettings::kTag,
         [&](SettingsView& view) {
             onTab(view, PrompterSettingsPane::kTag);
             QTest::mouseClick(view.tabButton(HotkeySettings::kTag), Qt::LeftButton);
             // Space at once, where the keyboard was.
             QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
             EXPECT_EQ(tabsLookingChosen(view), QList<int>{HotkeySettings::kTag}) << "while Space is down";
             QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
         },
         HotkeySettings::kTag},
        {"an arrow key", GeneralSettings::kTag,
         [&](SettingsView& view) {
             onTab(view, HotkeySettings::kTag);
             QTest::keyClick(view.tabButton(HotkeySettings::kTag), Qt::Key_Left);
         },
         PrompterSettingsPane::kTag},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.how);
        SettingsFakes fakes;
        QSettings().setValue(SettingsView::kSelectedTabKey, c.stored);
        SettingsView view(standardTabs(fakes.environment()));
        showActive(view);
        c.choose(view);
        ASSERT_EQ(view.tab(), c.shown);
        EXPECT_EQ(tabsTabReaches(view), QList<int>{c.shown});

        for (int stops = 0; stops < 60 && QApplication::focusWidget() != view.tabButton(c.shown); ++stops)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyPress(view.tabButton(c.shown), Qt::Key_Space);
        EXPECT_EQ(tabsLookingChosen(view), QList<int>{c.shown}) << "while Space is down";
        QTest::keyRelease(view.tabButton(c.shown), Qt::Key_Space);
        EXPECT_EQ(tabsLookingChosen(view), QList<int>{c.shown});
        EXPECT_EQ(view.tab(), c.shown);
    }
}
