// The whole road of a Google Slides report: a headless Chromium runs a small extension of ours,
// which reports a presentation over native messaging; the browser starts CadenzoBridge from
// the manifest that the installer wrote; the relay passes the report to a bridge server in this
// process, which hands it on the main thread to a Google Slides source. The extension answers
// the server's acknowledgement with a second report, so its arrival shows that the way back
// works too.

#include "SlideControl/BridgeServer.h"
#include "SlideControl/GoogleSlidesSource.h"
#include "SlideControl/NativeHostInstaller.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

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

    // The server's callbacks run on its reader threads and move the work to the main thread.
    GoogleSlidesSource source;
    BridgeServer server(
        [&source](const QByteArray& line) {
            QMetaObject::invokeMethod(&source, [&source, line] {
                const QJsonDocument document = QJsonDocument::fromJson(line);
                if (document.isObject()) source.handleMessage(document.object());
            }, Qt::QueuedConnection);
        },
        [&source] { QMetaObject::invokeMethod(&source, [&source] { source.setConnected(false); }, Qt::QueuedConnection); });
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

    const bool answered = TestSupport::waitUntil(
        [&] { return source.state() && source.state()->slide == 2; }, kBrowserTimeoutMs);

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

    // With the browser gone the relay says goodbye and closes its connection.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !source.isConnected(); }, 10000));
}
