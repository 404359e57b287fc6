/*
 * Drives the settings window and its panes against an AppModel built over fake services, and
 * checks that a click in a pane changes the model object or stored setting behind it. The fixture
 * clears the settings and builds the model before a test body runs; the body makes its own
 * SettingsWindow and moves between panes with open(), so switching panes also shows what a pane
 * lets go of. QSettings is shared by the whole program, which is why clearing comes first. The
 * last test works one level up, with AppDelegate copies that meet on one socket inside a single
 * process.
 */
#include "App/AppDelegate.h"
#include "App/Hotkeys.h"
#include "App/SettingsWindow.h"
#include "AppTestServices.h"
#include "FakeGlobalShortcuts.h"
#include "FakeProcessStarter.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Platform/LoginItemService.h"
#include "Scripts/MemoryScriptStore.h"
#include "Settings/DeckSettingsPane.h"
#include "Settings/GeneralSettings.h"
#include "Settings/HotkeySettings.h"
#include "Settings/MeetingSettingsSection.h"
#include "Settings/PrivacySettings.h"
#include "Settings/PrompterSettingsPane.h"
#include "Settings/Relaunch.h"
#include "Settings/RemoteSettingsPane.h"
#include "Settings/ShortcutRecorder.h"
#include "Settings/VoiceSettingsPane.h"
#include "SlideControl/DeckSync.h"
#include "SlideControl/RemoteServer.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

// Members go in reverse order: the shortcuts, then the model, then the fakes whose services the
// model was given. A SettingsWindow local to a test body is destroyed before all of them, so its
// references to the model and shortcuts stay valid.
struct SettingsWindowFixture : ::testing::Test {
    AppTestServices fakes;
    std::unique_ptr<AppModel> app;
    FakeGlobalShortcuts shortcuts;

    void SetUp() override {
        // Cleared before the model is built, so nothing an earlier test stored can reach its
        // construction.
        TestSupport::clearSettings();
        app = std::make_unique<AppModel>(std::make_shared<MemoryScriptStore>(), fakes.services());
    }

    // Brings the window up on the pane's tab and returns that pane, still owned by the view. The
    // result is null when the widget under that tag is not a Pane. show() runs before view() is
    // used because a closed window's view is destroyed.
    template <typename Pane>
    Pane* open(SettingsWindow& window) {
        window.show();
        window.view()->setTab(Pane::kTag);
        return qobject_cast<Pane*>(window.view()->pane(Pane::kTag));
    }
};

}  // namespace

TEST_F(SettingsWindowFixture, theMenuItemOpensOneWindowThatComesBackOnTheLastTab) {
    SettingsWindow settings(*app, &shortcuts, *fakes.dialogs);
    QMenu file;
    QAction* item = settings.addMenuItem(file);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(item->text(), Localization::text(QStringLiteral("menu.settings")));

    item->trigger();
    ASSERT_NE(settings.view(), nullptr);
    EXPECT_TRUE(settings.view()->isVisible());
    // QList compares element by element, so this pins the order of the tabs as well as which ones
    // exist.
    EXPECT_EQ(settings.view()->tags(), (QList<int>{GeneralSettings::kTag, PrompterSettingsPane::kTag, VoiceSettingsPane::kTag,
                                                   DeckSettingsPane::kTag, RemoteSettingsPane::kTag, HotkeySettings::kTag,
                                                   PrivacySettings::kTag}));
    const QPointer<SettingsView> first = settings.view();
    item->trigger();
    EXPECT_EQ(settings.view(), first) << "one settings window at a time";

    // A tab other than the first, so a window that simply opened at the start of the list would
    // fail the last check.
    first->setTab(HotkeySettings::kTag);
    first->close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.isNull(); }, 2000)) << "a closed window goes away";
    item->trigger();
    ASSERT_NE(settings.view(), nullptr);
    EXPECT_EQ(settings.view()->tab(), HotkeySettings::kTag);
}

TEST_F(SettingsWindowFixture, theLanguagePickerWritesTheLanguageListStartUpReads) {
    SettingsWindow settings(*app, &shortcuts, *fakes.dialogs);
    auto* general = open<GeneralSettings>(settings);
    ASSERT_NE(general, nullptr);
    // Acts as a user's choice. QComboBox emits activated only for user interaction, not for
    // setCurrentIndex(), so the signal is sent by hand after the index is set.
    const auto pick = [&](const char* raw) {
        QComboBox* picker = general->languagePicker();
        picker->setCurrentIndex(picker->findData(QString::fromLatin1(raw)));
        emit picker->activated(picker->currentIndex());
    };
    pick("en");
    EXPECT_EQ(QSettings().value(QStringLiteral("AppleLanguages")).toStringList(), QStringList{QStringLiteral("en")});
    // Picked between the two languages so that there is a stored key to take away: following the
    // system means no key at all, not an empty list.
    pick("system");
    EXPECT_FALSE(QSettings().contains(QStringLiteral("AppleLanguages")));
    pick("he");
    EXPECT_EQ(QSettings().value(QStringLiteral("AppleLanguages")).toStringList(), QStringList{QStringLiteral("he")});
}

TEST_F(SettingsWindowFixture, panesDriveTheApplicationsOwnObjects) {
    SettingsWindow settings(*app, &shortcuts, *fakes.dialogs);

    // Auto-show starts and stops watching the cameras.
    auto* general = open<GeneralSettings>(settings);
    EXPECT_FALSE(app->meeting().hasTimer());
    // The settings were cleared, so the switch starts off: the first click gives the meeting
    // object its timer and the second takes it away again.
    general->meetingSection()->autoShowSwitch()->click();
    EXPECT_TRUE(app->meeting().hasTimer());
    general->meetingSection()->autoShowSwitch()->click();
    EXPECT_FALSE(app->meeting().hasTimer());

    // The prompter pane restyles a visible prompter and switches its panel.
    app->library().add(makeScript(QStringLiteral("talk")));
    app->showPrompter();
    ASSERT_TRUE(app->prompter().isVisible());
    auto* prompter = open<PrompterSettingsPane>(settings);
    // Counted after the prompter is shown, so only the restyling caused by the slider is measured.
    // QSlider signals a change only when the value differs, so 24 must not be the value it already
    // has.
    const int styled = fakes.stage->styleApplied;
    prompter->fontSlider()->setValue(24);
    EXPECT_EQ(fakes.stage->styleApplied, styled + 1);
    const PrompterMode before = app->prompter().mode();
    QComboBox* mode = prompter->modePicker();
    // Flips between the two entries: index 0 becomes 1 and index 1 becomes 0. This holds only
    // while the picker has exactly two modes.
    mode->setCurrentIndex(1 - mode->currentIndex());
    emit mode->activated(mode->currentIndex());
    EXPECT_NE(app->prompter().mode(), before);
    // The expected text is worked out from the mode reached, so the check holds whichever mode the
    // prompter started in.
    EXPECT_EQ(QSettings().value(QStringLiteral("prompter.mode")).toString(),
              app->prompter().mode() == PrompterMode::floating ? QStringLiteral("floating") : QStringLiteral("notch"));

    // The hotkey pane lists the application's eight hotkeys.
    Hotkeys::declareHotkeys(shortcuts);
    // The hotkeys were declared on the same shortcuts object the window was given, and before this
    // pane is opened, so the pane has them to list.
    auto* hotkeys = open<HotkeySettings>(settings);
    ASSERT_EQ(hotkeys->recorders().size(), 8);
    EXPECT_EQ(hotkeys->recorders().first()->text(), QStringLiteral("Ctrl+Alt+Return"));

    // The voice pane keeps the application's microphone while on screen.
    ASSERT_NE(open<VoiceSettingsPane>(settings), nullptr);
    EXPECT_TRUE(app->voice().owners().contains(VoiceSettingsPane::kOwner));
    // Only the tab changes and the window stays open, so the microphone is given up by leaving the
    // pane, not by closing the window.
    open<HotkeySettings>(settings);
    EXPECT_FALSE(app->voice().owners().contains(VoiceSettingsPane::kOwner));

    // The privacy pane's switch follows the application's capture exclusion.
    auto* privacy = open<PrivacySettings>(settings);
    ASSERT_NE(privacy, nullptr);
    // Compared with the model's own answer instead of a fixed value, so the test holds with and
    // without support for capture exclusion.
    EXPECT_EQ(privacy->hideSwitch()->isEnabled(), app->captureExclusion().isSupported());
}

// This test program runs from the build tree, as a developer's copy does: its switch keeps the
// wish for an installed copy and says so, and writes no login entry for the build folder.
TEST_F(SettingsWindowFixture, aBuildTreeCopysLoginSwitchKeepsTheWishForAnInstalledCopy) {
    SettingsWindow settings(*app, &shortcuts, *fakes.dialogs);
    auto* general = open<GeneralSettings>(settings);
    QStringList texts;
    // findChildren() searches the whole tree below the pane, so labels nested in sections are
    // found too.
    for (const QLabel* label : general->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(Localization::text(QStringLiteral("settings.openAtLogin.installedOnly"))));
    EXPECT_FALSE(texts.contains(Localization::text(QStringLiteral("settings.openAtLogin.footer"))));

    // With cleared settings the switch starts on. The first click turns it off and the second on
    // again, so the stored wish ends as true although no login entry is written.
    ASSERT_TRUE(general->openAtLoginSwitch()->isChecked());
    general->openAtLoginSwitch()->click();
    general->openAtLoginSwitch()->click();
    EXPECT_TRUE(QSettings().value(QStringLiteral("general.openAtLogin")).toBool());
    EXPECT_FALSE(QFile::exists(autostartEntryPath()));
}

// The slides and remote tabs act on the application's own slide following and phone remote.
TEST_F(SettingsWindowFixture, theSlidesAndRemotePanesDriveTheApplicationsDeckAndRemote) {
    fakes.deckPolls = true;
    // SetUp built its model before deckPolls was set, so another is built from services made
    // afterwards. The new model is complete before the assignment destroys the old one, so both
    // exist for a moment.
    app = std::make_unique<AppModel>(std::make_shared<MemoryScriptStore>(), fakes.services());
    // Stored before the pane opens, so that choosing automatic below is a real change of mode.
    QSettings().setValue(QStringLiteral("deck.mode"), QStringLiteral("off"));
    SettingsWindow settings(*app, &shortcuts, *fakes.dialogs);

    auto* deck = open<DeckSettingsPane>(settings);
    ASSERT_NE(deck, nullptr);
    EXPECT_FALSE(app->deck().isPolling());
    deck->modeButton(QStringLiteral("automatic"))->click();
    EXPECT_TRUE(app->deck().isPolling()) << "a new mode starts slide following";

    auto* remote = open<RemoteSettingsPane>(settings);
    ASSERT_NE(remote, nullptr);
    remote->pairButton()->click();
    EXPECT_EQ(app->remote().pairing().kind, RemoteServer::Pairing::Kind::showing);
    EXPECT_FALSE(remote->codeText()->text().isEmpty());
    open<HotkeySettings>(settings);
    EXPECT_EQ(app->remote().pairing().kind, RemoteServer::Pairing::Kind::off) << "leaving the tab withdraws the code";
}

// The mended relaunch: the new copy is started first and told this copy's process id; its
// one-copy check waits for this copy to end instead of bringing it forward and quitting, so
// exactly one copy is left.
TEST_F(SettingsWindowFixture, aRelaunchLeavesExactlyOneCopy) {
    // A fresh id per run keeps this test apart from any other copy on the machine, while the
    // copies made below share the name and so find each other. Id128 has no braces or dashes.
    const QString socket = QStringLiteral("relaunch-%1.sock").arg(QUuid::createUuid().toString(QUuid::Id128));
    // Builds one copy of the application. previousCopy is empty for an ordinary start and holds
    // the old process id for a relaunch; wait stands in for waiting on that process.
    const auto makeCopy = [&](std::optional<qint64> previousCopy, std::function<bool(qint64, int)> wait) {
        AppDelegate::Services services;
        services.instance = makeSystemSingleInstance(socket);
        services.makeStore = [] { return std::make_shared<MemoryScriptStore>(); };
        services.model = fakes.services();
        services.shortcuts = std::make_shared<FakeGlobalShortcuts>();
        // An ordinary start gets folder 1 and the relaunched copy folder 2, since both delegates
        // exist at the same time for a while.
        services.bridgePath = TestSupport::freshFolder(QStringLiteral("bridge-%1").arg(previousCopy ? 2 : 1)) + QStringLiteral("/bridge.sock");
        services.yieldToOtherCopy = true;
        services.previousCopy = previousCopy;
        services.waitForProcessEnd = std::move(wait);
        return std::make_unique<AppDelegate>(std::move(services));
    };
    std::unique_ptr<AppDelegate> running = makeCopy(std::nullopt, {});
    ASSERT_EQ(running->launch(), AppDelegate::Launch::running);

    FakeProcessStarter starter;
    QStringList handedOver;
    // Starts at -1 so that a start that never happened cannot pass as one that came before
    // quitting. In the right order onStart copies 0, and only then does quit raise the count to 1.
    int quitsBeforeStart = -1;
    int quits = 0;
    starter.onStart = [&](const FakeProcessStarter::Start& start) {
        handedOver = start.arguments;
        quitsBeforeStart = quits;
    };
    // Held by pointer so the wait callback below can destroy it before the delegate whose model it
    // refers to.
    auto settings = std::make_unique<SettingsWindow>(*running->app(), running->shortcuts(), *fakes.dialogs);
    // Both replacements are in place before relaunch() is called, so it neither starts a real
    // process nor ends the test program.
    settings->environment().processStarter = &starter;
    settings->environment().quit = [&] { ++quits; };
    open<GeneralSettings>(*settings)->relaunch();
    ASSERT_EQ(starter.starts.size(), 1);
    EXPECT_EQ(starter.starts[0].program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(quitsBeforeStart, 0);
    EXPECT_EQ(quits, 1);

    // The new copy, while this one shuts down.
    qint64 waitedFor = 0;
    // The program name goes in front of the handed-over arguments, as on a real command line, and
    // the old process id is read back from the result. The callback then plays the old copy's
    // ending while the new copy is inside launch().
    std::unique_ptr<AppDelegate> relaunched =
        makeCopy(Relaunch::previousCopy(QStringList{QStringLiteral("Cadenzo")} + handedOver), [&](qint64 pid, int) {
            waitedFor = pid;
            // The old copy ends.
            settings.reset();
            // The settings window has gone by now. The delegate is ended and destroyed here,
            // before the callback returns, so the new copy goes on with no other copy left.
            running->terminate();
            running.reset();
            return true;
        });
    EXPECT_EQ(relaunched->launch(), AppDelegate::Launch::running);
    // Both copies live in this one process, so the id handed over has to be this program's own.
    EXPECT_EQ(waitedFor, QCoreApplication::applicationPid());
    EXPECT_EQ(running, nullptr);

    // It is the one copy now: any further copy yields to it.
    EXPECT_EQ(makeCopy(std::nullopt, {})->launch(), AppDelegate::Launch::otherCopyRaised);
}
