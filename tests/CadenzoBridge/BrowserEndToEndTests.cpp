// The whole road of a Google Slides report: a headless Chromium runs a small extension of ours,
// which reports a presentation over native messaging; the browser starts CadenzoBridge from
// the manifest that the installer wrote; the relay passes the report to the bridge server of
// a running app model, whose handlers move it to the main thread and into slide following,
// which puts the slide's notes on the prompter. The extension answers the server's
// acknowledgement with a report of slide 2, so its arrival shows that the way back works too.

#include "../App/AppTestServices.h"
#include "RecordingScriptStore.h"

#include "App/AppModel.h"
#include "App/CommandRouter.h"
#include "SlideControl/BridgeServer.h"
#include "SlideControl/NativeHostInstaller.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr char kChromium[] = "/usr/bin/chromium";
constexpr int kBrowserTimeoutMs = 60000;

}  // namespace

TEST(BrowserEndToEnd, aSlidesReportCrossesTheRelayAndTheAnswerComesBack) {
    if (!QFileInfo(QString::fromLatin1(kChromium)).isExecutable())
        GTEST_SKIP() << "Chromium is not installed at " << kChromium
                     << ", so the browser-to-application test cannot run (make test installs it).";

    // The browser's profile lives in the test's configuration folder, so the installer writes
    // the host manifest exactly where this browser reads it.
    const QString root = TestSupport::freshFolder(QStringLiteral("browser"));
    const QString config = root + QStringLiteral("/config");
    const QString profile = config + QStringLiteral("/chromium");
    QDir().mkpath(profile);
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const auto installed = NativeHostInstaller::install(QStringLiteral(CADENZO_BRIDGE_PATH));
    qputenv("XDG_CONFIG_HOME", savedConfig);
    ASSERT_TRUE(installed.succeeded()) << installed.error.toStdString();
    ASSERT_EQ(installed.browsers.size(), 1);

    // The app model on fake windows, its prompter open on a script without slide markers: the
    // notes of a followed deck take its place.
    TestSupport::clearSettings();
    QSettings().setValue(QStringLiteral("voice.scrollMode"), false);
    AppTestServices fakes;
    auto store = std::make_shared<RecordingScriptStore>();
    store->stored = {makeScript(QStringLiteral("Talk"), QStringLiteral("A script without slide markers."))};
    AppModel app(store, fakes.services());
    app.showPrompter();
    ASSERT_TRUE(app.prompter().isVisible());
    const GoogleSlidesSource& source = app.googleSlides();
    PrompterController& prompter = app.prompter();

    BridgeServer server(app.bridgeMessageHandler(), app.bridgeDisconnectHandler());
    ASSERT_TRUE(server.start());

    QStringList arguments = {
        QStringLiteral("--headless=new"),
        QStringLiteral("--user-data-dir=") + profile,
        QStringLiteral("--load-extension=") + QStringLiteral(CADENZO_TEST_EXTENSION_DIR),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("about:blank"),
    };
    if (::geteuid() == 0) arguments.prepend(QStringLiteral("--no-sandbox"));
    QProcess browser;
    const QString log = root + QStringLiteral("/chromium.log");
    browser.setStandardOutputFile(log);
    browser.setStandardErrorFile(log);
    browser.start(QString::fromLatin1(kChromium), arguments);
    ASSERT_TRUE(browser.waitForStarted());

    const auto onSlideTwo = [&] {
        return prompter.cues().size() == 2 && prompter.engine().cueStarts().size() == 2 &&
               prompter.engine().offset() == prompter.engine().cueStarts()[1];
    };
    const bool answered = TestSupport::waitUntil(onSlideTwo, kBrowserTimeoutMs);

    browser.terminate();
    if (!browser.waitForFinished(10000)) {
        browser.kill();
        browser.waitForFinished(10000);
    }
    if (!answered) {
        QFile output(log);
        output.open(QIODevice::ReadOnly);
        FAIL() << "the extension's reports did not arrive; the browser wrote:\n"
               << output.readAll().right(4000).toStdString();
    }

    const auto& state = *source.state();
    EXPECT_EQ(state.presentationID, QStringLiteral("bridge-test-deck"));
    EXPECT_EQ(state.title, QStringLiteral("Bridge test"));
    EXPECT_EQ(state.mode, QStringLiteral("present"));
    EXPECT_EQ(state.slideID, QStringLiteral("p2"));
    EXPECT_EQ(source.notes(), QStringList({"first slide", "answer from Cadenzo"}));

    // The prompter shows the deck's notes, one section per slide, read from slide 2's.
    EXPECT_TRUE(prompter.showsDeckNotes());
    EXPECT_EQ(prompter.paragraphs(), QStringList({"first slide", "answer from Cadenzo"}));
    prompter.engine().updateCue();  // the next frame
    EXPECT_EQ(fakes.stage->deckBadge, QStringLiteral("2/2"));
    EXPECT_EQ(app.deck().status(),
              DeckSync::Status::following(QStringLiteral("Google Slides"), QStringLiteral("Bridge test"), 2, 2));
    const RemoteState remote = app.commands().remoteState();
    EXPECT_EQ(remote.deckApp, QStringLiteral("Google Slides"));
    EXPECT_EQ(remote.slide, 2);

    // Stepping the deck reaches PowerPoint or Keynote only; the browser bridge carries nothing
    // back but its acknowledgement.
    app.commands().handle(RemoteCommand::NextSlide{});
    EXPECT_EQ(*fakes.remoteLog, QStringList({"slide next: no PowerPoint or Keynote running"}));

    // With the browser gone the relay says goodbye and closes its connection.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !source.isConnected(); }, 10000));
}
