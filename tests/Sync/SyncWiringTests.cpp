// Where the running application reaches library sync: the launch starts it, becoming the
// active application refreshes it while the user has it on, and the general settings pane
// shows its section.
#include "App/AppDelegate.h"
#include "App/SettingsWindow.h"
#include "Settings/GeneralSettings.h"
#include "Sync/CloudSyncSection.h"

#include "AppTestServices.h"
#include "FakeGlobalShortcuts.h"
#include "FakeLoginItemService.h"
#include "FakeSingleInstance.h"
#include "MemorySyncBackend.h"
#include "QtPrinting.h"
#include "RecordingScriptStore.h"

#include "Platform/Localization.h"
#include "Scripts/ScriptCoding.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using Kind = CloudSync::Status::Kind;

// A launched application whose sync talks to a server in memory.
struct LaunchedWithSync {
    // Declared before `delegate`, as are the fakes and the backend, and members are destroyed in
    // reverse order: the application goes first, while what it was given is still alive.
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    AppTestServices fakes;
    std::shared_ptr<MemorySyncBackend> backend = std::make_shared<MemorySyncBackend>();
    std::unique_ptr<AppDelegate> delegate;

    // `name` names its folders, so that two launches can run side by side as two computers.
    explicit LaunchedWithSync(bool syncOn, const QString& name = QStringLiteral("wiring")) {
        // The clearing has to come before the switch is written, or it would wipe it. Both come
        // before the delegate is built. QSettings is shared by the whole process, so a second
        // launch side by side resets the first one's settings too.
        TestSupport::clearSettings();
        if (syncOn) QSettings().setValue(CloudSync::kEnabledKey, true);
        AppDelegate::Services services;
        services.instance = std::make_unique<FakeSingleInstance>();
        // Hands out the same store on each call, so the test and the application look at one
        // object. The lambda holds `this`, so the struct must stay where it was built.
        services.makeStore = [this] { return store; };
        services.model = fakes.services();
        services.model.syncFolder = TestSupport::freshFolder(name) + QStringLiteral("/Sync");
        services.model.sync.backend = backend;
        services.model.sync.buildEnabled = true;
        services.model.sync.log = [](const QString&) {};
        services.loginItems = std::make_shared<FakeLoginItemService>();
        services.yieldToOtherCopy = false;
        services.bridgePath = TestSupport::freshFolder(name + QStringLiteral("-bridge")) + QStringLiteral("/bridge.sock");
        services.shortcuts = std::make_shared<FakeGlobalShortcuts>();
        // Built but not launched. The test calls launch() itself, which leaves it room to change
        // the backend's server first.
        delegate = std::make_unique<AppDelegate>(std::move(services));
    }
    CloudSync& sync() { return delegate->app()->sync(); }
    LibraryModel& library() { return delegate->app()->library(); }
    // Counts by title in the current interface language, so a practice script that has been
    // renamed is not counted.
    int practiceScripts() {
        int count = 0;
        for (const Script& script : library().scripts())
            count += script.title == Localization::text(QStringLiteral("sample.practice.title")) ? 1 : 0;
        return count;
    }
    // Each round handles the events that are pending and returns without waiting for later ones.
    // Several rounds let a reply that leads to a further step get that step done too. Delays on
    // the test's clock need advance() instead.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

}  // namespace

// The practice script the first launch adds is this computer's own until the user edits it:
// it is not sent, so every computer keeps just its own one.
TEST(SyncWiring, theLaunchStartsSyncWhichKeepsTheUntouchedPracticeScriptHere) {
    LaunchedWithSync launched(/*syncOn*/ true);
    ASSERT_EQ(launched.delegate->launch(), AppDelegate::Launch::running);
    // Read before any event is processed: the check has begun, but its answer has not been handled
    // yet.
    EXPECT_EQ(launched.sync().status().kind, Kind::checking);
    LaunchedWithSync::settle();

    EXPECT_EQ(launched.sync().status().kind, Kind::upToDate);
    ASSERT_EQ(launched.library().scripts().size(), 1);
    const Script practice = launched.library().scripts().first();
    const QString name = ScriptCoding::canonicalId(practice.id);
    // The zone shows that sync did reach the server, so the missing record below means the script
    // was held back, not that nothing was tried.
    EXPECT_TRUE(launched.backend->server->zoneExists);
    EXPECT_EQ(launched.backend->server->records.count(name), 0u);

    // Edited, it is the user's script like any other and goes out.
    launched.library().updateBody(practice.id, QStringLiteral("my own words"));
    // An edit is sent only once the change delay has passed on the fake clock. Without this step
    // settle() would find nothing to send.
    launched.fakes.clock->advance(CloudSync::kChangeDelaySeconds);
    LaunchedWithSync::settle();
    EXPECT_EQ(launched.backend->server->records.count(name), 1u);
}

TEST(SyncWiring, twoComputersSyncingFromTheirFirstLaunchListOnePracticeScriptEach) {
    auto server = std::make_shared<MemorySyncServer>();
    LaunchedWithSync first(/*syncOn*/ true, QStringLiteral("first"));
    // Must come before launch(), which starts sync: both backends then talk to one server, as two
    // computers with one account do.
    first.backend->server = server;
    ASSERT_EQ(first.delegate->launch(), AppDelegate::Launch::running);
    LaunchedWithSync::settle();
    LaunchedWithSync second(/*syncOn*/ true, QStringLiteral("second"));
    second.backend->server = server;
    ASSERT_EQ(second.delegate->launch(), AppDelegate::Launch::running);
    LaunchedWithSync::settle();
    // The first computer synced before the second one existed. Only a new refresh would bring it a
    // practice script the second had sent, which would make its count 2.
    first.sync().refresh();
    LaunchedWithSync::settle();

    EXPECT_EQ(first.sync().status().kind, Kind::upToDate);
    EXPECT_EQ(second.sync().status().kind, Kind::upToDate);
    EXPECT_EQ(first.practiceScripts(), 1);
    EXPECT_EQ(second.practiceScripts(), 1);
}

TEST(SyncWiring, becomingActiveRefreshesOnlyWhileTheUserHasSyncOn) {
    struct Case {
        const char* name;
        bool syncOn;
        Qt::ApplicationState state;
        bool refreshes;
    };
    const Case cases[] = {
        {"active, sync on", true, Qt::ApplicationActive, true},
        {"inactive, sync on", true, Qt::ApplicationInactive, false},
        {"active, sync off", false, Qt::ApplicationActive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchedWithSync launched(c.syncOn);
        ASSERT_EQ(launched.delegate->launch(), AppDelegate::Launch::running);
        LaunchedWithSync::settle();
        // Forgets the requests of the launch itself. Its "list" would otherwise pass for a refresh
        // in the inactive case.
        launched.backend->requests.clear();

        // Emitted by hand, so no real window has to gain or lose focus.
        emit qGuiApp->applicationStateChanged(c.state);
        LaunchedWithSync::settle();
        EXPECT_EQ(launched.backend->requests.contains(QStringLiteral("list")), c.refreshes) << launched.backend->requests.join(u',').toStdString();
        EXPECT_EQ(launched.sync().status().kind, c.syncOn ? Kind::upToDate : Kind::off);
    }
}

TEST(SyncWiring, theGeneralSettingsPaneHoldsTheSyncSectionOfTheOneSyncObject) {
    LaunchedWithSync launched(/*syncOn*/ true);
    ASSERT_EQ(launched.delegate->launch(), AppDelegate::Launch::running);
    LaunchedWithSync::settle();
    // Declared before the window, which is given its address, so that it outlives it.
    FakeGlobalShortcuts shortcuts;
    SettingsWindow window(*launched.delegate->app(), &shortcuts, *launched.fakes.dialogs);
    window.show();
    window.view()->setTab(GeneralSettings::kTag);
    QWidget* pane = window.view()->pane(GeneralSettings::kTag);
    ASSERT_NE(pane, nullptr);
    // The search goes through all levels below the pane. Exactly one hit leaves no doubt which
    // switch is clicked below.
    const QList<CloudSyncSection*> sections = pane->findChildren<CloudSyncSection*>();
    ASSERT_EQ(sections.size(), 1);

    // Its switch turns the application's sync off.
    sections.first()->toggle()->click();
    // Read from the application's own sync object, not from the section: the click reached that
    // very object.
    EXPECT_EQ(launched.sync().status().kind, Kind::off);
    EXPECT_FALSE(launched.sync().hasEngine());
    EXPECT_FALSE(QSettings().value(CloudSync::kEnabledKey).toBool());
}
