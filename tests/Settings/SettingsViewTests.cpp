#include "Settings/GeneralSettings.h"
#include "Settings/HotkeySettings.h"
#include "Settings/PrompterSettingsPane.h"
#include "Settings/SettingsView.h"

#include "SettingsFakes.h"

#include <QAbstractButton>
#include <QApplication>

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
