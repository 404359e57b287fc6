/*
 * Runs NativeHostInstaller against a throwaway configuration folder and checks which browsers it
 * finds and which manifests it writes. The fixture points XDG_CONFIG_HOME and PATH into a new
 * folder and creates a relay script there; a test then makes browser folders or programs, calls
 * the installer and reads the files back. A browser counts as installed by its entry in the
 * configuration folder, and as connected when its manifest names the given relay. Both variables
 * belong to the whole process, so these tests cannot run side by side in one process.
 */
#include "SlideControl/NativeHostInstaller.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Keeps the order, so comparisons with the result also check the order in which the installer
// lists browsers.
QStringList ids(const QList<NativeHostInstaller::Browser>& browsers) {
    QStringList result;
    for (const auto& browser : browsers) result.append(browser.id);
    return result;
}

// A configuration folder of its own for each test, and a stand-in relay program.
class NativeHostInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        m_root = TestSupport::freshFolder(QStringLiteral("hosts%1").arg(++count));
        m_config = m_root + QStringLiteral("/config");
        QDir().mkpath(m_config);
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config));
        m_relay = makeRelay(QStringLiteral("/app/libexec/cadenzo"));
        // The programs on the PATH are the test's: none until it puts some there.
        m_savedPath = qgetenv("PATH");
        m_programs = m_root + QStringLiteral("/bin");
        QDir().mkpath(m_programs);
        qputenv("PATH", QFile::encodeName(m_programs));
    }
    void TearDown() override {
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
        qputenv("PATH", m_savedPath);
    }

    // A browser's program on the PATH, as its package installs it.
    void installProgram(const QString& name) {
        QFile program(m_programs + QLatin1Char('/') + name);
        // A failed ASSERT leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The folder starts with a slash and is joined to the test's root, so /moved gives a relay at
    // moved/CadenzoBridge under that root.
    QString makeRelay(const QString& folder) {
        QDir().mkpath(m_root + folder);
        QFile relay(m_root + folder + QStringLiteral("/CadenzoBridge"));
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(relay.open(QIODevice::WriteOnly));
        relay.write("#!/bin/sh\n");
        relay.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return relay.fileName();
    }

    void installBrowsers(const QStringList& folders) {
        for (const auto& folder : folders) QDir().mkpath(m_config + QLatin1Char('/') + folder);
    }

    QString manifestIn(const QString& folder) const {
        return m_config + QLatin1Char('/') + folder + QStringLiteral("/NativeMessagingHosts/com.quorvandel.cadenzo.json");
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        // A file that is missing or cannot be opened reads as empty, which no comparison with a
        // manifest accepts.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_root;
    QString m_config;
    QString m_relay;
    QString m_programs;
    QByteArray m_savedConfig;
    QByteArray m_savedPath;
};

}  // namespace

TEST_F(NativeHostInstallerTest, writesTheManifestIntoEachInstalledBrowser) {
    installBrowsers({QStringLiteral("chromium"), QStringLiteral("BraveSoftware/Brave-Browser")});
    const auto result = NativeHostInstaller::install(m_relay);
    ASSERT_TRUE(result.succeeded()) << result.error.toStdString();
    // The order is the installer's own: the folders were made with chromium first.
    EXPECT_EQ(ids(result.browsers), QStringList({"brave", "chromium"}));
    EXPECT_EQ(result.browsers.front().name, QStringLiteral("Brave"));
    EXPECT_EQ(read(manifestIn(QStringLiteral("chromium"))), NativeHostInstaller::manifest(m_relay));
    EXPECT_EQ(read(manifestIn(QStringLiteral("BraveSoftware/Brave-Browser"))), NativeHostInstaller::manifest(m_relay));
    EXPECT_FALSE(QFile::exists(m_config + QStringLiteral("/google-chrome")));
    EXPECT_EQ(ids(NativeHostInstaller::connectedBrowsers(m_relay)), QStringList({"brave", "chromium"}));

    // Again: the same files and the same list.
    const auto again = NativeHostInstaller::install(m_relay);
    EXPECT_EQ(again.browsers, result.browsers);
    EXPECT_EQ(read(manifestIn(QStringLiteral("chromium"))), NativeHostInstaller::manifest(m_relay));
}

TEST_F(NativeHostInstallerTest, theManifestIsSortedIndentedAndKeepsSlashes) {
    // Compared byte for byte, so key order, indent and the final newline all count. The arrow is
    // written as its three UTF-8 bytes; the space after \x92 ends the escape, which would
    // otherwise take in any hex digits that follow.
    const QByteArray expected =
        "{\n"
        "    \"allowed_origins\": [\n"
        "        \"chrome-extension://jokkbhofmbnflbpfkkoogmklfmohccfj/\"\n"
        "    ],\n"
        "    \"description\": \"Cadenzo: Google Slides \xe2\x86\x92 notch teleprompter (local only)\",\n"
        "    \"name\": \"com.quorvandel.cadenzo\",\n"
        "    \"path\": \"/usr/libexec/cadenzo/CadenzoBridge\",\n"
        "    \"type\": \"stdio\"\n"
        "}\n";
    EXPECT_EQ(NativeHostInstaller::manifest(QStringLiteral("/usr/libexec/cadenzo/CadenzoBridge")), expected);
}

TEST_F(NativeHostInstallerTest, countsOnlyManifestsThatNameThisRelay) {
    installBrowsers({QStringLiteral("google-chrome"), QStringLiteral("chromium")});
    ASSERT_TRUE(NativeHostInstaller::install(m_relay).succeeded());
    const QString moved = makeRelay(QStringLiteral("/moved"));
    // The manifests are there but name the first relay, so the moved one has no browser until it
    // is installed itself and overwrites them.
    EXPECT_TRUE(NativeHostInstaller::connectedBrowsers(moved).isEmpty());
    ASSERT_TRUE(NativeHostInstaller::install(moved).succeeded());
    EXPECT_EQ(ids(NativeHostInstaller::connectedBrowsers(moved)), QStringList({"chrome", "chromium"}));

    // An empty file, text that is no JSON, an array, an object without a path, a path that is no
    // string, and a relay of the same file name elsewhere: the whole path is compared, not just
    // its last part.
    const QByteArray foreign[] = {"", "not json", "[1]", "{\"name\":\"x\"}", "{\"path\":42}",
                                  "{\"path\":\"/elsewhere/CadenzoBridge\"}"};
    for (const auto& content : foreign) {
        SCOPED_TRACE(content.toStdString());
        QFile file(manifestIn(QStringLiteral("google-chrome")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing writes out the buffer; before that the installer could still read the file
        // without the new content.
        file.close();
        EXPECT_EQ(ids(NativeHostInstaller::connectedBrowsers(moved)), QStringList({"chromium"}));
    }
    QFile::remove(manifestIn(QStringLiteral("google-chrome")));
    EXPECT_EQ(ids(NativeHostInstaller::connectedBrowsers(moved)), QStringList({"chromium"}));
}

TEST_F(NativeHostInstallerTest, stopsAtTheFirstFailureKeepingEarlierManifests) {
    installBrowsers({QStringLiteral("google-chrome"), QStringLiteral("chromium")});
    QFile plain(m_config + QStringLiteral("/microsoft-edge"));  // a file where the folder would be
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The plain file counts as a browser too, and edge stands between the other two: chrome is
    // written before the failure and chromium is never reached.
    EXPECT_EQ(ids(NativeHostInstaller::browsers()), QStringList({"chrome", "edge", "chromium"}));

    const auto result = NativeHostInstaller::install(m_relay);
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.error.contains(QStringLiteral("microsoft-edge"))) << result.error.toStdString();
    EXPECT_TRUE(QFile::exists(manifestIn(QStringLiteral("google-chrome"))));
    EXPECT_FALSE(QFile::exists(manifestIn(QStringLiteral("chromium"))));
}

TEST_F(NativeHostInstallerTest, withoutARelayNothingIsWritten) {
    // The folder is there, so a missing manifest below can only come from the missing relay.
    installBrowsers({QStringLiteral("chromium")});
    // The test program has no relay beside it or in a libexec folder near it.
    EXPECT_TRUE(NativeHostInstaller::relayProgram().isEmpty());
    // Once with the relay left to the installer to find, once with a path at which there is no
    // file.
    for (const auto& result : {NativeHostInstaller::install(), NativeHostInstaller::install(m_root + QStringLiteral("/none"))}) {
        EXPECT_FALSE(result.succeeded());
        EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(manifestIn(QStringLiteral("chromium"))));
    EXPECT_TRUE(NativeHostInstaller::connectedBrowsers().isEmpty());
}

TEST_F(NativeHostInstallerTest, noBrowserIsNoFailure) {
    const auto result = NativeHostInstaller::install(m_relay);
    EXPECT_TRUE(result.succeeded());
    EXPECT_TRUE(result.browsers.isEmpty());
    EXPECT_EQ(QDir(m_config).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// A browser installed but never started has no user-data folder to take the manifest: it is
// found by its program on the PATH, and only until its first start makes the folder.
TEST_F(NativeHostInstallerTest, aBrowserInstalledButNeverStartedIsFoundByItsProgram) {
    EXPECT_TRUE(NativeHostInstaller::unstartedBrowsers().isEmpty());
    installProgram(QStringLiteral("chromium"));
    installProgram(QStringLiteral("google-chrome-stable"));
    installProgram(QStringLiteral("brave-browser"));
    installBrowsers({QStringLiteral("BraveSoftware/Brave-Browser")});  // started once
    const auto unstarted = NativeHostInstaller::unstartedBrowsers();
    // Brave has both program and folder, so it is left out here and is the only one to take the
    // manifest below.
    EXPECT_EQ(ids(unstarted), QStringList({"chrome", "chromium"}));
    EXPECT_EQ(unstarted.back().name, QStringLiteral("Chromium"));
    EXPECT_EQ(unstarted.back().dataFolder, m_config + QStringLiteral("/chromium"));

    const auto result = NativeHostInstaller::install(m_relay);
    EXPECT_EQ(ids(result.browsers), QStringList({"brave"}));
    EXPECT_FALSE(QFile::exists(m_config + QStringLiteral("/chromium"))) << "the browser's folder is its own to make";

    // Making the folders by hand plays the first start; the programs are still on the PATH.
    installBrowsers({QStringLiteral("chromium"), QStringLiteral("google-chrome")});
    EXPECT_TRUE(NativeHostInstaller::unstartedBrowsers().isEmpty());
}
