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
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    AppTestServices fakes;
    std::shared_ptr<MemorySyncBackend> backend = std::make_shared<MemorySyncBackend>();
    std::unique_ptr<AppDelegate> delegate;

    explicit LaunchedWithSync(bool syncOn) {
        TestSupport::clearSettings();
        if (syncOn) QSettings().setValue(CloudSync::kEnabledKey, true);
        AppDelegate::Services services;
        services.instance = std::make_unique<FakeSingleInstance>();
        services.makeStore = [this] { return store; };
        services.model = fakes.services();
        services.model.syncFolder = TestSupport::freshFolder(QStringLiteral("wiring")) + QStringLiteral("/Sync");
        services.model.sync.backend = backend;
        services.model.sync.buildEnabled = true;
        services.model.sync.log = [](const QString&) {};
        services.loginItems = std::make_shared<FakeLoginItemService>();
        services.yieldToOtherCopy = false;
        services.bridgePath = TestSupport::freshFolder(QStringLiteral("wiring-bridge")) + QStringLiteral("/bridge.sock");
        services.shortcuts = std::make_shared<FakeGlobalShortcuts>();
        delegate = std::make_unique<AppDelegate>(std::move(services));
    }
    CloudSync& sync() { return delegate->app()->sync(); }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(SyncWiring, theLaunchStartsSyncWhichUploadsTheLibraryWithThePracticeScript) {
    LaunchedWithSync launched(/*syncOn*/ true);
    ASSERT_EQ(launched.delegate->launch(), AppDelegate::Launch::running);
    EXPECT_EQ(launched.sync().status().kind, Kind::checking);
    LaunchedWithSync::settle();

    EXPECT_EQ(launched.sync().status().kind, Kind::upToDate);
    ASSERT_EQ(launched.delegate->app()->library().scripts().size(), 1);
    const QString practice = ScriptCoding::canonicalId(launched.delegate->app()->library().scripts().first().id);
    EXPECT_TRUE(launched.backend->server->zoneExists);
    EXPECT_EQ(launched.backend->server->records.count(practice), 1u);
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
        launched.backend->requests.clear();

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
    FakeGlobalShortcuts shortcuts;
    SettingsWindow window(*launched.delegate->app(), &shortcuts, *launched.fakes.dialogs);
    window.show();
    window.view()->setTab(GeneralSettings::kTag);
    QWidget* pane = window.view()->pane(GeneralSettings::kTag);
    ASSERT_NE(pane, nullptr);
    const QList<CloudSyncSection*> sections = pane->findChildren<CloudSyncSection*>();
    ASSERT_EQ(sections.size(), 1);

    // Its switch turns the application's sync off.
    sections.first()->toggle()->click();
    EXPECT_EQ(launched.sync().status().kind, Kind::off);
    EXPECT_FALSE(launched.sync().hasEngine());
    EXPECT_FALSE(QSettings().value(CloudSync::kEnabledKey).toBool());
}
