// The slides pane over slide following on fake presentation programs, and the browser rows
// over the real host installer in the test's own configuration folder.

#include "Settings/DeckSettingsPane.h"

#include "FakeDeckSource.h"
#include "FakeRunningApplications.h"
#include "SettingsFakes.h"
#include "TranslationTables.h"

#include "Platform/AppPaths.h"
#include "SlideControl/DeckSync.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

namespace {

using Status = DeckSync::Status;

// Expected texts go through the same lookup as the pane's own, so the tests hold in either
// language. That comparison alone cannot tell a real text from a key that came back unchanged,
// which is why the browser test also compares with the bare key.
QString text(const char* key) { return Localization::text(QString::fromLatin1(key)); }

// Names both the fake Keynote source and the application the status test activates; the two have
// to agree for the deck to follow that source.
const QString kKeynoteID = QString::fromLatin1(DeckSync::kKeynoteIdentifier);

// Owns what a pane borrows: environment() hands out a raw pointer to the deck and a lambda that
// captures this fixture. A test therefore declares the fixture before its panes, so that they are
// destroyed first, and must not copy or move it. The deck comes after the fakes it is built on and
// is destroyed before them.
struct DeckPaneFixture {
    SettingsFakes fakes;
    std::shared_ptr<FakeRunningApplications> applications = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeDeckSource> powerPoint =
        std::make_shared<FakeDeckSource>(QStringLiteral("PowerPoint"), QString::fromLatin1(DeckSync::kPowerPointIdentifier));
    std::shared_ptr<FakeDeckSource> keynote = std::make_shared<FakeDeckSource>(QStringLiteral("Keynote"), kKeynoteID);
    std::unique_ptr<DeckSync> deck;
    QString relay;
    QString programs;
    // Initialised before the constructor's body runs, so it holds the PATH from before the body
    // replaces it.
    const QByteArray savedPath = qgetenv("PATH");

    // Wires a real DeckSync to the fake clock, applications and programs, then gives the browser
    // tests an empty configuration folder, a relay file and an empty PATH. Polling is not started
    // here; a test starts it itself or through the pane.
    DeckPaneFixture() {
        DeckSync::Services services;
        services.clock = fakes.clock;
        services.applications = applications;
        services.powerPoint = powerPoint;
        services.keynote = keynote;
        services.log = [](const QString&) {};
        services.underTests = [] { return false; };
        deck = std::make_unique<DeckSync>(services);
        deck->prompterVisible = [] { return true; };
        // The browsers' folders live under this test's own configuration folder.
        QDir(AppPaths::configHome()).removeRecursively();
        // Created again after the removal, so that a test begins with a folder that exists but
        // holds nothing from an earlier test. The browser test relies on this when it checks that
        // a failed connect leaves the folder empty.
        QDir().mkpath(AppPaths::configHome());
        relay = TestSupport::freshFolder(QStringLiteral("relay")) + QStringLiteral("/CadenzoBridge");
        QFile program(relay);
        program.open(QIODevice::WriteOnly);
        program.write("#!/bin/sh\n");
        program.close();
        // A file created through QFile gets no execute permission, so the owner's is added to make
        // the relay a program that can be started.
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The browsers' programs on the PATH are the test's too: none until it installs some.
        programs = TestSupport::freshFolder(QStringLiteral("browser-programs"));
        // This changes the environment of the whole process, so the destructor has to put the old
        // value back for the tests that follow.
        qputenv("PATH", QFile::encodeName(programs));
    }
    ~DeckPaneFixture() {
        QDir(AppPaths::configHome()).removeRecursively();
        qputenv("PATH", savedPath);
    }

    // The relay's path is read when the lambda is called, not when the environment is made. A test
    // that assigns a new path to relay thus changes what existing panes are told as well.
    SettingsEnvironment environment() {
        SettingsEnvironment e = fakes.environment();
        e.deck = deck.get();
        e.relayProgram = [this] { return relay; };
        return e;
    }
    // A browser started once: its user-data folder.
    void installBrowser(const QString& folder) { QDir().mkpath(AppPaths::configHome() + QLatin1Char('/') + folder); }
    // A browser's program, installed by its package.
    void installProgram(const QString& name) {
        // Opening for writing is enough to create the file, which stays empty. What makes it a
        // program to a search of the PATH is its name and the execute permission.
        QFile program(programs + QLatin1Char('/') + name);
        program.open(QIODevice::WriteOnly);
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Hands a message straight to the Google Slides side of the deck, with no browser or relay
    // between. Text that is not valid JSON arrives as an empty object and raises no error here, so
    // a typing mistake in a test shows only in its expectations.
    void google(const char* json) { deck->googleSlides().handleMessage(QJsonDocument::fromJson(json).object()); }
};

}  // namespace

// One pane and one deck go through all the cases in order, so each case also checks that the
// title, text and permission row left by the one before are replaced.
TEST(DeckSettingsPane, theStatusRowFollowsSlideFollowing) {
    DeckPaneFixture f;
    DeckSettingsPane pane(f.environment());
    EXPECT_EQ(pane.statusTitle()->text(), text("deck.status"));
    EXPECT_EQ(pane.statusText()->text(), text("deck.status.idle"));
    // The pane is never shown in this test, so isVisible() would be false for all its rows.
    // isHidden() still tells a row the pane has put away from one that would appear with it.
    EXPECT_TRUE(pane.permissionRow()->isHidden());
    EXPECT_TRUE(pane.latencyRow()->isHidden()) << "no query measured yet";

    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString title, status;
        bool permissionRow;
    };
    // The path /talks/Launch.key is expected as Launch.key, without its folder, and a missing
    // slide number as 0, giving the values Launch.key, 0 and 10. A scripting error puts its own
    // message in the status, while a missing permission leaves the idle text there and explains
    // itself in the permission row.
    const Case cases[] = {
        {"following", [&] { f.keynote->show(QStringLiteral("/talks/Launch.key"), 3, 10); }, QStringLiteral("Keynote"),
         Localization::format(QStringLiteral("deck.status.following %@ %lld %lld"), QStringLiteral("Launch.key"), 3, 10), false},
        {"following without a slide", [&] { f.keynote->show(QStringLiteral("/talks/Launch.key"), std::nullopt, 10); },
         QStringLiteral("Keynote"), Localization::format(QStringLiteral("deck.status.following %@ %lld %lld"), QStringLiteral("Launch.key"), 0, 10),
         false},
        {"a scripting error", [&] { f.keynote->nextSnapshot = DeckError::script(QStringLiteral("Keynote got an error (-1708)")); },
         text("deck.status"), QStringLiteral("Keynote got an error (-1708)"), false},
        {"no permission", [&] { f.keynote->nextSnapshot = DeckError::notPermitted(QStringLiteral("Keynote")); }, text("deck.status"),
         text("deck.status.idle"), true},
        {"nothing to follow", [&] { f.keynote->nextSnapshot = DeckError::noPresentation(); }, text("deck.status"),
         text("deck.status.idle"), false},
    };
    // Keynote is made the active application before polling starts, so the deck asks the Keynote
    // source that the cases arrange. The PowerPoint source is given nothing to show.
    f.applications->activate(kKeynoteID);
    f.deck->start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Time moves only when the test says so: one fast poll interval lets the deck pick up the
        // arranged state without any real waiting.
        f.fakes.clock->advance(DeckSync::kFastPollSeconds);
        EXPECT_EQ(pane.statusTitle()->text(), c.title);
        EXPECT_EQ(pane.statusText()->text(), c.status);
        EXPECT_EQ(pane.permissionRow()->isHidden(), !c.permissionRow);
        if (c.permissionRow) {
            EXPECT_EQ(pane.permissionText()->text(), Localization::format(QStringLiteral("deck.error.notPermitted %@"), QStringLiteral("Keynote")));
        }
    }
    EXPECT_FALSE(pane.latencyRow()->isHidden()) << "measured at the first slide change";
    // The latency is kept in seconds and shown in whole milliseconds: 0.012 would read "12 ms".
    // Reading it from the deck avoids expecting a fixed duration.
    EXPECT_EQ(pane.latencyText()->text(), QString::asprintf("%.0f ms", *f.deck->lastLatency() * 1000));
}

TEST(DeckSettingsPane, onlyAChangeOfModeStartsSlideFollowing) {
    DeckPaneFixture f;
    // Stored before the pane is built, because the pane takes its checked button from the setting.
    // Checking that button must not count as a choice by the user.
    QSettings().setValue(QStringLiteral("deck.mode"), QStringLiteral("off"));
    DeckSettingsPane pane(f.environment());
    EXPECT_TRUE(pane.modeButton(QStringLiteral("off"))->isChecked());
    EXPECT_FALSE(f.deck->isPolling()) << "opening the pane starts nothing";
    // Only the click goes through the path that stores the mode and starts polling.
    pane.modeButton(QStringLiteral("deckNotes"))->click();
    EXPECT_EQ(QSettings().value(QStringLiteral("deck.mode")).toString(), QStringLiteral("deckNotes"));
    EXPECT_TRUE(f.deck->isPolling());
}

TEST(DeckSettingsPane, googleSlidesRowsShowTheConnectionAndThePresentation) {
    DeckPaneFixture f;
    DeckSettingsPane pane(f.environment());
    EXPECT_EQ(pane.extensionText()->text(), text("deck.slides.notConnected"));
    EXPECT_TRUE(pane.presentationRow()->isHidden());

    // The slide number is shown as it arrives: an index of 4 reads 4, with nothing added or taken
    // away.
    f.google(R"({"type":"state","presentationId":"p1","title":"Pitch","mode":"present","slideIndex":4})");
    EXPECT_EQ(pane.extensionText()->text(), text("deck.slides.connected"));
    EXPECT_FALSE(pane.presentationRow()->isHidden());
    EXPECT_EQ(pane.presentationText()->text(), QStringLiteral("Pitch · present · 4"));

    // This message has neither a mode nor a slide. The row must fall back to "edit" and a dash,
    // and not keep "present" and 4 from the message before.
    f.google(R"({"type":"state","presentationId":"p2","title":"Pitch"})");
    EXPECT_EQ(pane.presentationText()->text(), QStringLiteral("Pitch · edit · \u2013"));
    f.deck->googleSlides().setConnected(false);
    EXPECT_EQ(pane.extensionText()->text(), text("deck.slides.notConnected"));
    EXPECT_FALSE(pane.presentationRow()->isHidden()) << "the last presentation stays after a disconnect";
}

// The stages share one configuration folder and build on each other: the manifests written by one
// connect are what the later stages find. Moving a stage changes what the following ones expect.
TEST(DeckSettingsPane, connectingRegistersTheRelayWithTheInstalledBrowsersOrShowsWhyNot) {
    DeckPaneFixture f;
    {
        // No browser installed: nothing to write, and the error row says so.
        DeckSettingsPane pane(f.environment());
        EXPECT_EQ(pane.browsersText()->text(), text("deck.browsers.none"));
        EXPECT_TRUE(pane.errorRow()->isHidden());
        pane.connectButton()->click();
        EXPECT_EQ(pane.browsersText()->text(), text("deck.browsers.none"));
        EXPECT_FALSE(pane.errorRow()->isHidden());
        EXPECT_EQ(pane.errorText()->text(), text("deck.browsers.notFound"));
        EXPECT_NE(pane.errorText()->text(), QStringLiteral("deck.browsers.notFound")) << "a text in both languages";
        EXPECT_TRUE(QDir(AppPaths::configHome()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

        // Chromium installed but never started: the user is told to start it once, not to
        // install a browser.
        f.installProgram(QStringLiteral("chromium"));
        // The same pane is pressed again, so the reason shown for the first failure has to give
        // way to the new one.
        pane.connectButton()->click();
        EXPECT_EQ(pane.browsersText()->text(), text("deck.browsers.none"));
        EXPECT_FALSE(pane.errorRow()->isHidden());
        EXPECT_EQ(pane.errorText()->text(), Localization::format(QStringLiteral("deck.browsers.notStarted %@"), QStringLiteral("Chromium")));
        EXPECT_FALSE(pane.errorText()->text().startsWith(QLatin1String("deck.browsers"))) << "a text in both languages";
        expectBothLanguagesMatch(QStringLiteral("DeckSettings"));
        EXPECT_TRUE(QDir(AppPaths::configHome()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }

    // Google Chrome gets a user-data folder but no program on the PATH, and is still connected
    // below: the folder alone makes a browser count.
    f.installBrowser(QStringLiteral("google-chrome"));
    f.installBrowser(QStringLiteral("chromium"));
    DeckSettingsPane pane(f.environment());
    // Finding the browsers is not enough to list them; they appear once connecting has written
    // their manifests.
    EXPECT_EQ(pane.browsersText()->text(), text("deck.browsers.none"));
    pane.connectButton()->click();
    EXPECT_EQ(pane.browsersText()->text(), Localization::format(QStringLiteral("deck.browsers.some %@"), QStringLiteral("Google Chrome, Chromium")));
    EXPECT_TRUE(pane.errorRow()->isHidden());
    QFile manifest(AppPaths::configHome() + QStringLiteral("/chromium/NativeMessagingHosts/com.quorvandel.cadenzo.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    // The manifest has to carry the relay's full path, since that is how the browser finds the
    // program to start.
    EXPECT_EQ(QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("path")).toString(), f.relay);

    // A browser whose hosts folder cannot be made: the red row with the reason; the browser
    // written before it stays connected.
    f.installBrowser(QStringLiteral("BraveSoftware/Brave-Browser"));
    // A plain file where the folder should go makes creating it fail for any user, even root, whom
    // missing write permission would not stop.
    QFile blocker(AppPaths::configHome() + QStringLiteral("/BraveSoftware/Brave-Browser/NativeMessagingHosts"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    pane.connectButton()->click();
    ASSERT_FALSE(pane.errorRow()->isHidden());
    EXPECT_EQ(pane.errorText()->text(), *pane.installError());
    EXPECT_TRUE(pane.errorText()->text().contains(QStringLiteral("NativeMessagingHosts"))) << pane.errorText()->text().toStdString();
    // Chromium is listed after Brave in the final stage, so a failure at Brave must not drop the
    // browsers on either side of it.
    EXPECT_EQ(pane.browsersText()->text(), Localization::format(QStringLiteral("deck.browsers.some %@"), QStringLiteral("Google Chrome, Chromium")));

    // The next successful connect clears it.
    blocker.remove();
    pane.connectButton()->click();
    EXPECT_TRUE(pane.errorRow()->isHidden());
    // Brave was added last but stands in the middle: the names follow a fixed order, not the order
    // of connecting.
    EXPECT_EQ(pane.browsersText()->text(),
              Localization::format(QStringLiteral("deck.browsers.some %@"), QStringLiteral("Google Chrome, Brave, Chromium")));

    // Without the relay program nothing is written and the pane says so.
    f.relay = QStringLiteral("/nonexistent/CadenzoBridge");
    DeckSettingsPane missing(f.environment());
    // The manifests of the earlier stages are still on disk, yet no browser counts as connected
    // when the relay is not there.
    EXPECT_EQ(missing.browsersText()->text(), text("deck.browsers.none"));
    missing.connectButton()->click();
    EXPECT_EQ(missing.errorText()->text(), text("bridge.install.relayMissing"));
    EXPECT_FALSE(missing.errorRow()->isHidden());
}
