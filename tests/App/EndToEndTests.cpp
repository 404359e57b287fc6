#include "App/AppDelegate.h"
#include "App/LibraryListModel.h"
#include "App/LibrarySidebar.h"
#include "App/MainView.h"
#include "AppTestServices.h"
#include "FakeDialogs.h"
#include "FakeLoginItemService.h"
#include "FakePowerState.h"
#include "FakeSingleInstance.h"
#include "TestSupport.h"

#include "Platform/Localization.h"
#include "Prompter/PrompterView.h"
#include "Prompter/ScreenPrompterStage.h"
#include "Scripts/JSONScriptStore.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

using namespace TestSupport;

// The program's start in a fresh data folder with the real prompter on the offscreen screen:
// the practice script is written and listed, and the prompter opens on it and scrolls at the
// fixed speed while the clock runs.
TEST(EndToEnd, aFirstLaunchListsThePracticeScriptAndThePrompterScrollsItAtAFixedSpeed) {
    clearSettings();
    Localization::setLanguage(QStringLiteral("en"));
    QDir(JSONScriptStore::defaultDirectory()).removeRecursively();
    QSettings settings;
    settings.setValue(QStringLiteral("voice.scrollMode"), false);
    settings.setValue(QStringLiteral("voice.trackWords"), false);
    settings.setValue(QStringLiteral("prompter.countdown"), 0);

    AppTestServices fakes;
    ScreenPrompterStage* stage = nullptr;
    AppDelegate::Services services;
    services.instance = std::make_unique<FakeSingleInstance>();
    services.loginItems = std::make_shared<FakeLoginItemService>();
    services.bridgePath = freshFolder(QStringLiteral("end-to-end")) + QStringLiteral("/bridge.sock");
    services.model = fakes.services();
    services.model.makeStage = [&stage, clock = fakes.clock] {
        auto made = makeScreenPrompterStage(clock);
        stage = dynamic_cast<ScreenPrompterStage*>(made.get());
        return made;
    };
    AppDelegate delegate(std::move(services));
    ASSERT_EQ(delegate.launch(), AppDelegate::Launch::running);
    AppModel& app = *delegate.app();

    // The practice script is on disk and in the library window.
    EXPECT_EQ(QDir(JSONScriptStore::defaultDirectory()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), 1);
    FakeDialogs dialogs;
    FakePowerState power;
    MainView window(app.library(), dialogs, power, fakes.clock);
    window.resize(1100, 700);
    window.show();
    LibraryListModel& rows = *window.sidebar()->listModel();
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0).data(LibraryListModel::titleRole).toString(),
              Localization::text(QStringLiteral("sample.practice.title")));

    // Start: the prompter opens on it and runs.
    app.toggleStartStop();
    ASSERT_TRUE(app.prompter().isVisible());
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(stage->view(), nullptr);
    EXPECT_TRUE(stage->view()->isVisible());
    EXPECT_EQ(app.prompter().shownScriptID(), app.library().selection());
    const PrompterEngine& engine = app.prompter().engine();
    ASSERT_TRUE(engine.isRunning());
    ASSERT_GT(engine.lines().size(), 1);

    const auto run = [&](double seconds) {
        for (int frame = 0; frame < int(seconds * 60); ++frame) fakes.clock->advance(1.0 / 60);
    };
    run(1.0);
    const double early = engine.offset();
    EXPECT_GT(early, 0.0);
    run(2.0);
    // Two more seconds at the default 0.33 lines a second.
    EXPECT_NEAR(engine.offset() - early, 2 * PrompterEngine::speedSteps[3], 0.05);

    app.toggleStartStop();
    EXPECT_FALSE(app.prompter().isVisible());
}
