/*
 * Runs the application's launch and end against fakes and checks what each leaves behind. A test
 * typically builds a Launching, adjusts its fakes, gets a delegate from makeDelegate() and calls
 * launch(), which either yields to another copy before a store is made or goes on to an app model,
 * a bridge and global shortcuts. The outcome is then read from the fakes or the app, in some tests
 * after driving them with the fake clock, a local socket or a key release. Settings outlive a
 * single test, so makeDelegate() clears them unless told that the test has written its own.
 */
#include "App/AppDelegate.h"
#include "AppTestServices.h"
#include "FakeGlobalShortcuts.h"
#include "FakeLoginItemService.h"
#include "FakeSingleInstance.h"
#include "RecordingScriptStore.h"
#include "TestSupport.h"

#include "Platform/ScriptedAudioBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The delegate's services own the FakeSingleInstance, and instance only points at it: it is null
// before makeDelegate() and must not be used once the delegate is gone.
struct Launching {
    std::shared_ptr<RecordingScriptStore> store = std::make_shared<RecordingScriptStore>();
    AppTestServices fakes;
    FakeSingleInstance* instance = nullptr;
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
    // Counts the calls of makeStore, so a test can tell that a copy which yields never asked for
    // the scripts.
    int storesMade = 0;

    QString bridgePath = TestSupport::freshFolder(QStringLiteral("bridge")) + QStringLiteral("/bridge.sock");

    // Pass clear as false when the test has already written settings, or they are wiped here
    // before the launch can read them.
    std::unique_ptr<AppDelegate> makeDelegate(bool otherRunning, bool yield, bool clear = true) {
        if (clear) TestSupport::clearSettings();
        AppDelegate::Services services;
        auto fake = std::make_unique<FakeSingleInstance>();
        fake->otherRunning = otherRunning;
        instance = fake.get();
        services.instance = std::move(fake);
        // The lambda holds this Launching by address, so the Launching must stay in place and
        // outlive the delegate.
        services.makeStore = [this] {
            ++storesMade;
            return store;
        };
        services.model = fakes.services();
        services.loginItems = std::make_shared<FakeLoginItemService>();
        services.yieldToOtherCopy = yield;
        // The path is handed over here, so a test that wants another one must change bridgePath
        // before calling makeDelegate().
        services.bridgePath = bridgePath;
        services.shortcuts = shortcuts;
        return std::make_unique<AppDelegate>(std::move(services));
    }
};

// The log lines written while it lives.
class LogLines {
public:
    // Takes over Qt's message handler for the whole process. Only one LogLines may live at a time:
    // a second one would redirect s_lines and set it to null when it ends, leaving the first
    // without lines.
    LogLines() : m_previous(qInstallMessageHandler(&collect)) { s_lines = &m_lines; }
    ~LogLines() {
        // The old handler returns before the pointer is cleared and m_lines is destroyed, so no
        // later message is appended to a list that is gone.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    // The lines that hold `text`.
    QStringList with(const QString& text) const { return m_lines.filter(text); }

private:
    // Qt takes a plain function as handler, which cannot carry an object; the static s_lines leads
    // it to the living LogLines. Messages are kept and not passed on to the previous handler.
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (s_lines) s_lines->append(message);
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous;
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
    EXPECT_EQ(delegate->bridge(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(launching.bridgePath));

    // Ending a copy that yielded must write nothing: it never loaded the scripts, and a save could
    // replace what the running copy holds.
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
    // The store began empty, so this one save is the practice script being added; the end adds the
    // second.
    EXPECT_EQ(launching.store->saves.size(), 1);

    delegate->terminate();
    EXPECT_EQ(launching.store->saves.size(), 2);
}

// A sound file a killed export left in the temporary folder goes at the launch of the copy
// that runs; a copy that yields to another touches nothing.
TEST(AppDelegate, theCopyThatRunsRemovesWhatAKilledExportLeft) {
    // The name has the form launch() looks for: cadenzo-, an upper-case UUID without braces, then
    // .caf. The fresh UUID keeps it apart from other files in the shared temporary folder.
    const QString leftover = QDir::tempPath() + QStringLiteral("/cadenzo-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    QFile file(leftover);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Launching second;
    // The yielding copy goes first, as the running copy removes the file and would leave nothing
    // to check. Each delegate here is a temporary that ends with its statement.
    EXPECT_EQ(second.makeDelegate(/*otherRunning*/ true, /*yield*/ true)->launch(), AppDelegate::Launch::otherCopyRaised);
    EXPECT_TRUE(QFile::exists(leftover));
    Launching first;
    EXPECT_EQ(first.makeDelegate(/*otherRunning*/ false, /*yield*/ true)->launch(), AppDelegate::Launch::running);
    EXPECT_FALSE(QFile::exists(leftover));
}

TEST(AppDelegate, underTheTestRunnerAnOtherCopyIsIgnoredAndTheWholeSequenceRuns) {
    Launching launching;
    auto delegate = launching.makeDelegate(/*otherRunning*/ true, /*yield*/ false);
    // The other copy is reported as in the first test, but yield is false, so the launch goes on
    // and sends no activation.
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
    // The default read under a test run is not to yield, so a copy open on the same machine cannot
    // cut short a launch that keeps it.
    EXPECT_FALSE(AppDelegate::Services{}.yieldToOtherCopy);
}

TEST(AppDelegate, launchOpensTheBridgeWatchesMeetingsAndListensForReadyModels) {
    Launching launching;
    // Cleared by hand and then kept with clear set to false; otherwise makeDelegate() would wipe
    // the meeting setting written in between.
    TestSupport::clearSettings();
    QSettings().setValue(QStringLiteral("meeting.autoShow"), true);
    auto delegate = launching.makeDelegate(false, true, /*clear*/ false);
    ASSERT_EQ(delegate->launch(), AppDelegate::Launch::running);
    AppModel& app = *delegate->app();

    ASSERT_NE(delegate->bridge(), nullptr);
    EXPECT_TRUE(delegate->bridge()->isListening());
    EXPECT_TRUE(app.meeting().hasTimer());
    EXPECT_TRUE(bool(app.models().onReady));

    // A relay's line reaches the Google Slides source; its leaving marks the source disconnected.
    QLocalSocket relay;
    relay.connectToServer(launching.bridgePath);
    ASSERT_TRUE(relay.waitForConnected(1000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return relay.canReadLine(); }, 2000));
    EXPECT_EQ(relay.readLine(), QByteArray(BridgeServer::kAckLine));
    // The first line is valid JSON but no object. The source must still become connected, so such
    // a line may not end the connection or hold up the one after it.
    relay.write("[1,2]\n{\"type\":\"hello\"}\n");
    ASSERT_TRUE(relay.waitForBytesWritten(1000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return app.googleSlides().isConnected(); }, 2000));
    relay.disconnectFromServer();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !app.googleSlides().isConnected(); }, 2000));

    // The camera watcher reports to the app model: the practice script opens in the prompter.
    launching.fakes.camera->running = true;
    launching.fakes.clock->advance(1.0);
    EXPECT_TRUE(app.prompter().isVisible());
}

TEST(AppDelegate, modelsArePreparedAtLaunchOnlyWhenTheVoiceIsFollowedWordByWord) {
    // A downloaded model that was never prepared on this system.
    const WhisperModel model = *WhisperModel::withId(QStringLiteral("ivrit-turbo"));
    // Three empty files are enough for isDownloaded(), which the assertion below confirms before
    // any case relies on it.
    QDir().mkpath(model.modelFolder());
    QDir().mkpath(model.tokenizerFolder());
    for (const QString& file : {model.modelFolder() + QStringLiteral("/model.safetensors"),
                                model.modelFolder() + QStringLiteral("/config.json"),
                                model.tokenizerFolder() + QStringLiteral("/tokenizer.json")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(model.isDownloaded());

    // An empty optional leaves its setting unwritten, so the application's own default decides.
    struct Case {
        std::optional<bool> followVoice;
        std::optional<bool> trackWords;
        bool prepared;
    };
    // The first row expects the same as true with true, which pins both defaults to on; either
    // setting alone being false keeps the model from being prepared.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true}, {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false},
    };
    for (const Case& c : cases) {
        Launching launching;
        TestSupport::clearSettings();
        if (c.followVoice) QSettings().setValue(QStringLiteral("voice.scrollMode"), *c.followVoice);
        if (c.trackWords) QSettings().setValue(QStringLiteral("voice.trackWords"), *c.trackWords);
        auto delegate = launching.makeDelegate(false, true, /*clear*/ false);
        ASSERT_EQ(delegate->launch(), AppDelegate::Launch::running);
        ModelStore& models = delegate->app()->models();
        // Any state other than downloaded counts as prepared, since preparation may still be
        // running or already have ended. For true with false the state must still be downloaded.
        EXPECT_EQ(models.state(model).kind != ModelStore::State::Kind::downloaded, c.prepared)
            << c.followVoice.value_or(true) << c.trackWords.value_or(true);
        // Lets the work of this case finish before its delegate is destroyed and the next case
        // starts on the same model files.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !models.isBusy(); }, 2000));
    }
    // The models folder is shared with other tests, which would otherwise find this model
    // downloaded.
    QDir(WhisperModel::modelsDirectory()).removeRecursively();
}

TEST(AppDelegate, launchRegistersTheGlobalHotkeys) {
    Launching launching;
    auto delegate = launching.makeDelegate(/*otherRunning*/ false, /*yield*/ false);
    ASSERT_EQ(delegate->launch(), AppDelegate::Launch::running);
    ASSERT_EQ(delegate->shortcuts(), launching.shortcuts.get());
    // The lists are compared in order, so a shortcut added, dropped or moved in the registration
    // fails here.
    EXPECT_EQ(launching.shortcuts->names(), (QStringList{"startStop", "pauseResume", "speedUp", "speedDown", "nextCue",
                                                         "previousCue", "lineBack", "toggleMode"}));

    // Ctrl+Alt+Return opens the prompter on the practice script the launch added.
    launching.shortcuts->release(KeyCombination{Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier});
    EXPECT_TRUE(delegate->app()->prompter().isVisible());
    EXPECT_EQ(delegate->app()->prompter().shownScriptID(), delegate->app()->library().selection());
}

TEST(AppDelegate, launchLooksForAPresentationToFollow) {
    Launching launching;
    launching.fakes.deckPolls = true;
    launching.fakes.applications->activate(QString::fromLatin1(DeckSync::kKeynoteIdentifier));
    // The answer is the same for every script: path, slide count 3, current slide 2.
    launching.fakes.scripts->answer = [](const QString&) -> FakeScriptRunner::Answer {
        return AppleEventDescriptor::list({AppleEventDescriptor::text(QStringLiteral("/talks/Launch.key")),
                                           AppleEventDescriptor::integer(3), AppleEventDescriptor::integer(2),
                                           AppleEventDescriptor::boolean(false)});
    };
    auto delegate = launching.makeDelegate(false, true);
    ASSERT_EQ(delegate->launch(), AppDelegate::Launch::running);
    launching.fakes.clock->advance(0);
    EXPECT_TRUE(delegate->app()->deck().isPolling());
    // The status gives the current slide before the count, so 3 and 2 in the answer become 2 and 3
    // here, and the path is cut to its file name.
    EXPECT_EQ(delegate->app()->deck().status(),
              DeckSync::Status::following(QStringLiteral("Keynote"), QStringLiteral("Launch.key"), 2, 3));
}

// A copy that yields ends whatever came of its request, and says what did.
TEST(AppDelegate, aYieldingCopySaysWhetherTheRunningCopyAnswered) {
    struct Case {
        SingleInstance::Activation activation;
        const char* said;
    };
    const Case cases[] = {
        {SingleInstance::Activation::answered, "one copy: Cadenzo already runs and answered"},
        {SingleInstance::Activation::notAnswered, "one copy: Cadenzo already runs but did not answer within 3 s"},
        {SingleInstance::Activation::notReached, "one copy: Cadenzo already runs but did not answer, as nothing listens for it"},
    };
    for (const Case& c : cases) {
        Launching launching;
        auto delegate = launching.makeDelegate(/*otherRunning*/ true, /*yield*/ true);
        // The fake exists only after makeDelegate(), and launch() uses its answer, so it is set
        // between the two.
        launching.instance->activation = c.activation;
        LogLines log;
        EXPECT_EQ(delegate->launch(), AppDelegate::Launch::otherCopyRaised) << c.said;
        EXPECT_EQ(launching.instance->activationsSent, 1) << c.said;
        // Checks two things at once: exactly one line speaks of the one copy, and it holds the
        // expected words. If none holds them, the right side is the list with none and differs; if
        // two lines were written, the left side is longer.
        EXPECT_EQ(log.with(QStringLiteral("one copy:")), QStringList{log.with(QLatin1String(c.said)).value(0, QStringLiteral("none"))}) << c.said;
    }
}

// A socket the launch cannot make is said, each with its reason: the one-copy guard's, which
// holds the claim all the same, and the browser bridge's.
TEST(AppDelegate, socketsThatCannotBeMadeAreSaid) {
    Launching launching;
    const QString file = TestSupport::freshFolder(QStringLiteral("bridge-blocked")) + QStringLiteral("/Cadenzo");
    QFile blocker(file);  // the bridge's folder is a file
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // The socket's parent path is a plain file, so no folder can be made there. It must be set
    // before makeDelegate() hands the path over.
    launching.bridgePath = file + QStringLiteral("/bridge.sock");
    auto delegate = launching.makeDelegate(/*otherRunning*/ false, /*yield*/ true);
    launching.instance->unreachable = QStringLiteral("/run/Cadenzo/instance.sock cannot be listened on: Address already in use");
    LogLines log;
    ASSERT_EQ(delegate->launch(), AppDelegate::Launch::running);
    // The bridge object exists even though it cannot listen, and the launch still counts as
    // running: neither socket is needed to start.
    ASSERT_NE(delegate->bridge(), nullptr);
    EXPECT_FALSE(delegate->bridge()->isListening());
    EXPECT_EQ(log.with(QStringLiteral("one copy: a second copy of Cadenzo will end without bringing this one forward: "
                                      "/run/Cadenzo/instance.sock cannot be listened on: Address already in use"))
                  .size(),
              1);
    // The size of 1 demands that the reason is said once, not repeated; %1 becomes the path of the
    // blocking file, not that of the socket.
    EXPECT_EQ(log.with(QStringLiteral("bridge: the browser bridge cannot listen, so Google Slides will not be followed: the folder %1 cannot be made")
                           .arg(file))
                  .size(),
              1);
}
