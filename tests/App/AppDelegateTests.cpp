#include "App/AppDelegate.h"
#include "FakeCameraProbe.h"
#include "FakeClock.h"
#include "FakeFileDialogs.h"
#include "FakeLoginItemService.h"
#include "FakeSingleInstance.h"
#include "RecordingScriptStore.h"
#include "TestSupport.h"

#include "Platform/ScriptedAudioBackend.h"

#include <gtest/gtest.h>

namespace {

struct Launching {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    FakeSingleInstance* instance = nullptr;
    int storesMade = 0;

    std::unique_ptr<AppDelegate> makeDelegate(bool otherRunning, bool yield) {
        TestSupport::clearSettings();
        AppDelegate::Services services;
        auto fake = std::make_unique<FakeSingleInstance>();
        fake->otherRunning = otherRunning;
        instance = fake.get();
        services.instance = std::move(fake);
        services.makeStore = [this] {
            ++storesMade;
            return store;
        };
        services.model.clock = std::make_shared<FakeClock>();
        services.model.audio = std::make_shared<ScriptedAudioBackend>();
        services.model.cameraProbe = std::make_shared<FakeCameraProbe>();
        services.model.dialogs = std::make_shared<FakeFileDialogs>();
        services.loginItems = std::make_shared<FakeLoginItemService>();
        services.yieldToOtherCopy = yield;
        return std::make_unique<AppDelegate>(std::move(services));
    }
};

}  // namespace

TEST(AppDelegate, secondCopyRaisesTheFirstAndQuitsWithoutLoadingOrSaving) {
    Launching launching;
    Script mine;
    mine.id = QUuid::createUuid();
    mine.title = QStringLiteral("edited elsewhere");
    launching.store->stored = {mine};
    auto delegate = launching.makeDelegate(/*otherRunning*/ true, /*yield*/ true);

    EXPECT_EQ(delegate->launch(), AppDelegate::Launch::otherCopyRaised);
    EXPECT_EQ(launching.instance->activationsSent, 1);
    EXPECT_EQ(launching.storesMade, 0);
    EXPECT_EQ(delegate->app(), nullptr);

    delegate->terminate();
    EXPECT_TRUE(launching.store->saves.isEmpty());
}

TEST(AppDelegate, firstCopyLoadsSeedsThePracticeScriptAndWritesEveryScriptAtTheEnd) {
    Launching launching;
    auto delegate = launching.makeDelegate(/*otherRunning*/ false, /*yield*/ true);

    ASSERT_EQ(delegate->launch(), AppDelegate::Launch::running);
    EXPECT_EQ(launching.instance->activationsSent, 0);
    EXPECT_EQ(launching.storesMade, 1);
    ASSERT_NE(delegate->app(), nullptr);
    ASSERT_EQ(delegate->app()->library().scripts().size(), 1);
    EXPECT_EQ(delegate->app()->library().selection(), delegate->app()->library().scripts().first().id);
    EXPECT_EQ(launching.store->saves.size(), 1);

    delegate->terminate();
    EXPECT_EQ(launching.store->saves.size(), 2);
}

TEST(AppDelegate, underTheTestRunnerAnOtherCopyIsIgnoredAndTheWholeSequenceRuns) {
    Launching launching;
    auto delegate = launching.makeDelegate(/*otherRunning*/ true, /*yield*/ false);
    ASSERT_EQ(delegate->launch(), AppDelegate::Launch::running);
    EXPECT_EQ(launching.instance->activationsSent, 0);
    ASSERT_NE(delegate->app(), nullptr);
    EXPECT_EQ(delegate->app()->library().scripts().size(), 1);
}

TEST(AppDelegate, aRequestFromAnotherCopyIsPassedOnToTheWindows) {
    Launching launching;
    auto delegate = launching.makeDelegate(false, true);
    ASSERT_EQ(delegate->launch(), AppDelegate::Launch::running);
    int requests = 0;
    QObject::connect(delegate.get(), &AppDelegate::activationRequested, [&] { ++requests; });
    launching.instance->requestActivation();
    EXPECT_EQ(requests, 1);
}

TEST(AppDelegate, runningUnderTestsFollowsTheEnvironmentMarker) {
    EXPECT_TRUE(isRunningUnderTests());
    EXPECT_FALSE(AppDelegate::Services{}.yieldToOtherCopy);
}
