// The phone remote as the launch wires it: started with the app, steering the app's prompter
// through the command router, shown in the control bar.

#include "App/AppDelegate.h"
#include "App/MainView.h"
#include "AppTestServices.h"
#include "FakeDialogs.h"
#include "FakeGlobalShortcuts.h"
#include "FakeLoginItemService.h"
#include "FakePowerState.h"
#include "FakeSingleInstance.h"
#include "RecordingScriptStore.h"
#include "TestPhone.h"
#include "TestSupport.h"

#include "App/ScriptDetailView.h"
#include "Prompter/PrompterControlBar.h"
#include "Prompter/PrompterController.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// One ID runs through the whole pairing: the key is stored under it, the connection is made with
// it and the Hello message repeats it.
const QString kPhoneID = QStringLiteral("DANA0001-5B2C-4C1D-9E8F-0A1B2C3D4E5F");
const QString kPhoneName = QStringLiteral("Dana's phone");

// Handling one event can queue further ones, so a single pass may not be enough. The fixed number
// of rounds ends the wait even if events keep coming.
void settle() {
    for (int round = 0; round < 40; ++round) QCoreApplication::processEvents();
}

// The store and the fakes are declared before the delegate, so the delegate is destroyed first,
// while the services it uses still exist.
struct LaunchedApp {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    AppTestServices fakes;
    std::unique_ptr<AppDelegate> delegate;

    LaunchedApp() {
        TestSupport::clearSettings();
        // Follows clearSettings(), which would wipe it, and precedes launch(), so the app starts
        // with the countdown already at 0.
        QSettings().setValue(QStringLiteral("prompter.countdown"), 0);
        store->stored = {makeScript(QStringLiteral("Talk"))};
        // A phone paired earlier.
        fakes.remoteKeys->store(QString::fromLatin1(RemoteServer::kKeychainService), kPhoneID, kPhoneName, QByteArray(32, '\x11'), nullptr);
        AppDelegate::Services services;
        services.instance = std::make_unique<FakeSingleInstance>();
        services.makeStore = [this] { return store; };
        services.model = fakes.services();
        services.loginItems = std::make_shared<FakeLoginItemService>();
        services.bridgePath = TestSupport::freshFolder(QStringLiteral("bridge")) + QStringLiteral("/bridge.sock");
        services.shortcuts = std::make_shared<FakeGlobalShortcuts>();
        delegate = std::make_unique<AppDelegate>(std::move(services));
        delegate->launch();
    }
    ~LaunchedApp() { TestSupport::clearSettings(); }

    AppModel& app() { return *delegate->app(); }

    // Connects the paired phone and introduces it. The first settle() lets the server take up the
    // connection before the Hello arrives, the second lets its answers come in. Without a listener
    // the result is null, so callers assert on it first.
    std::unique_ptr<TestPhone> boundPhone() {
        FakeRemoteListener* listener = fakes.remoteListeners->main();
        if (!listener) return nullptr;
        auto phone = std::make_unique<TestPhone>(listener->connect(kPhoneID));
        settle();
        phone->send(RemoteMessage::Hello{kPhoneID, kPhoneName, 1});
        settle();
        return phone;
    }
};

}  // namespace

TEST(RemoteWiring, theLaunchStartsTheServerAndAPhoneSteersThePrompterThroughTheRouter) {
    LaunchedApp launched;
    EXPECT_TRUE(launched.app().remoteStarted());
    ASSERT_NE(launched.fakes.remoteListeners->main(), nullptr);
    EXPECT_EQ(launched.fakes.remoteListeners->main()->advertisement.name, QStringLiteral("Test Computer"));
    EXPECT_FALSE(launched.app().remoteConnected());

    int phonesChanged = 0;
    QObject::connect(&launched.app(), &AppModel::remotePhonesChanged, [&] { ++phonesChanged; });
    auto phone = launched.boundPhone();
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(launched.app().remoteConnected());
    EXPECT_GE(phonesChanged, 1);
    const auto hello = phone->all<RemoteMessage::State>();
    // Binding brings exactly one snapshot: the phone learns the title and that the prompter is
    // hidden without sending a command.
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].state.scriptTitle, QStringLiteral("Talk"));
    EXPECT_FALSE(hello[0].state.isVisible);

    // A command of the phone opens the prompter; the router's snapshot says so.
    phone->forget();
    phone->send(RemoteMessage::Command{RemoteCommand::ShowPrompter{}, 1});
    settle();
    EXPECT_TRUE(launched.app().prompter().isVisible());
    // The order counts: the command is acknowledged first, then the new state follows. forget()
    // has cleared the earlier messages, so these two are the whole answer.
    ASSERT_EQ(phone->kinds(), (std::vector<RemoteMessage::Kind>{RemoteMessage::Kind::ack, RemoteMessage::Kind::state}));
    EXPECT_TRUE(phone->all<RemoteMessage::State>()[0].state.isVisible);

    // A change made on the computer reaches the phone with the pump's next tick.
    phone->forget();
    launched.app().prompter().hide();
    // The pump runs on the fake clock, so the test has to advance the time itself before the
    // change goes out.
    launched.fakes.clock->advance(0.1);
    settle();
    ASSERT_FALSE(phone->all<RemoteMessage::State>().empty());
    EXPECT_FALSE(phone->all<RemoteMessage::State>().back().state.isVisible);

    // Destroying the phone ends its connection; the app reports it gone once the events are
    // handled.
    phone.reset();
    settle();
    EXPECT_FALSE(launched.app().remoteConnected());
}

TEST(RemoteWiring, theControlBarShowsAConnectedPhone) {
    LaunchedApp launched;
    FakeDialogs dialogs;
    FakePowerState power;
    MainView view(launched.app().library(), dialogs, power, launched.fakes.clock);
    view.attachApp(launched.app(), nullptr);
    // A widget counts as visible only when its window is shown, so without this the indicator
    // check would fail even for a connected phone.
    view.show();
    auto* bar = qobject_cast<PrompterControlBar*>(view.detailView()->controlBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->phoneIndicator()->isVisible());

    auto phone = launched.boundPhone();
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(bar->phoneIndicator()->isVisible());
    EXPECT_EQ(bar->phoneIndicator()->toolTip(), kPhoneName);
    phone.reset();
    settle();
    EXPECT_FALSE(bar->phoneIndicator()->isVisible());
}
