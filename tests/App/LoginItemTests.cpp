/*
 * Exercises the open-at-login switch from stored preference to autostart entry. Most tests point
 * XDG_CONFIG_HOME at a fresh folder and drive LoginItem either with the system service, which
 * writes a real desktop entry there, or with a fake that counts calls. They then compare the
 * entry, the service status, the stored preference and the log lines. Settings and environment
 * variables belong to the whole process, so the fixture clears or restores them around each test,
 * and a test must choose its config folder before it registers anything with the system service.
 */
#include "App/LoginItem.h"
#include "FakeLoginItemService.h"
#include "Platform/AppPaths.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Read and written directly through QSettings, so a test can tell a stored value from the default
// that isEnabled() gives when nothing is stored.
const QString kKey = QStringLiteral("general.openAtLogin");

class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::clearSettings(); }
    void TearDown() override {
        TestSupport::clearSettings();
        // Puts back what the fixture saw when it was built; otherwise later tests would go on
        // using this test's folder.
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
        // The launch test unsets this marker to act as a program outside tests. Without setting it
        // again, later tests in the same process would no longer count as running under tests.
        qputenv("XCTestConfigurationFilePath", "cadenzo-tests");
    }

    // Points XDG_CONFIG_HOME at a fresh folder for this test.
    QString freshConfigHome(const QString& name) {
        const QString folder = TestSupport::freshFolder(name);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
        return folder;
    }

    // The callback keeps a pointer to the fixture and appends, so it must not outlive the test,
    // and a test that loops has to clear the lines before each comparison.
    LoginItem::LogLine collect() {
        return [this](const QString& line) { lines << line; };
    }

    // An installed-looking program: a bin folder with no build tree around it.
    static QString installedProgram() {
        // Only the folder is made, not the program file, so the tests depend on the path alone.
        // The same folder name must give the same path on each call, since one test calls this
        // twice and compares the results.
        const QString folder = TestSupport::freshFolder(QStringLiteral("installed/usr/bin"));
        return folder + QStringLiteral("/cadenzo");
    }

    QStringList lines;
    // Initialised while the fixture is constructed, before the test body can replace the variable.
    QByteArray m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
};

// A file that cannot be opened reads as an empty string, so a missing entry shows up as a failed
// comparison.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

TEST_F(LoginItemTest, autostartEntryAppearsAndDisappearsWithTheLogLines) {
    const QString config = freshConfigHome(QStringLiteral("config-autostart"));
    const QString entry = config + QStringLiteral("/autostart/com.quorvandel.cadenzo.desktop");
    // The space in the path matters: unquoted, the desktop would split the Exec value into a
    // program and an argument.
    auto service = makeSystemLoginItemService(QStringLiteral("/opt/Cadenzo 1.0/bin/cadenzo"));

    LoginItem::setEnabled(true, *service, collect());
    ASSERT_TRUE(QFile::exists(entry));
    // The other tests find the entry through autostartEntryPath(), so it is compared once here
    // with a path built by hand.
    EXPECT_EQ(autostartEntryPath(), entry);
    const QString text = readAll(entry);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Cadenzo 1.0/bin/cadenzo\"\n"))) << text.toStdString();
    // Read through a new QSettings object to show that the switch stored the wish as well as
    // writing the entry.
    EXPECT_TRUE(QSettings().value(kKey).toBool());

    LoginItem::setEnabled(false, *service, collect());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(LoginItem::isEnabled());

    // Comparing the whole list proves one line per call. The status in it is read after the
    // change: 1 once the entry exists, 0 once it is gone.
    EXPECT_EQ(lines, QStringList({QStringLiteral("login item on: status 1 (1 = enabled)"),
                                  QStringLiteral("login item off: status 0 (1 = enabled)")}));
}

TEST_F(LoginItemTest, execLineQuotesCharactersTheDesktopWouldInterpret) {
    // TryExec is a plain string: only the backslash is escaped there.
    struct Case { const char* program; const char* exec; const char* tryExec; };
    // Exec is escaped in layers. Inside the quotes a dollar sign, backquote, double quote or
    // backslash gets a backslash, then the string value doubles each backslash. So $ ends up with
    // two backslashes before it, and one backslash becomes four. A percent sign becomes %% because
    // a single one starts a field code.
    const Case cases[] = {
        {"/usr/bin/cadenzo", R"(Exec="/usr/bin/cadenzo")", "TryExec=/usr/bin/cadenzo"},
        {"/home/a/100%/cadenzo", R"(Exec="/home/a/100%%/cadenzo")", "TryExec=/home/a/100%/cadenzo"},
        {"/home/a/$HOME/`x`/cadenzo", R"(Exec="/home/a/\\$HOME/\\`x\\`/cadenzo")", "TryExec=/home/a/$HOME/`x`/cadenzo"},
        {R"(/home/a/"q"\b/cadenzo)", R"(Exec="/home/a/\\"q\\"\\\\b/cadenzo")", R"(TryExec=/home/a/"q"\\b/cadenzo)"},
    };
    freshConfigHome(QStringLiteral("config-quoting"));
    for (const auto& c : cases) {
        const auto service = makeSystemLoginItemService(QString::fromUtf8(c.program));
        QString error;
        ASSERT_TRUE(service->registerApp(&error)) << error.toStdString();
        const QString entry = readAll(autostartEntryPath());
        // The trailing newline is part of the match, so anything left over after the closing quote
        // fails the check.
        EXPECT_TRUE(entry.contains(QString::fromUtf8(c.exec) + QLatin1Char('\n'))) << c.program;
        EXPECT_TRUE(entry.contains(u'\n' + QString::fromUtf8(c.tryExec) + u'\n')) << c.program << "\n" << entry.toStdString();
        // The service has to recognise its own escaped entry. If reading did not undo what writing
        // did, a path with special characters would never count as enabled.
        EXPECT_EQ(service->status(), LoginItemService::kEnabled) << c.program;
    }
}

TEST_F(LoginItemTest, entryHiddenOrSwitchedOffByTheDesktopIsNotEnabled) {
    freshConfigHome(QStringLiteral("config-hidden"));
    auto service = makeSystemLoginItemService(QStringLiteral("/usr/bin/cadenzo"));
    // With no entry at all the status is the same as for one that is switched off, which the loop
    // checks next.
    EXPECT_EQ(service->status(), LoginItemService::kNotRegistered);
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        QDir().mkpath(AppPaths::configHome() + QStringLiteral("/autostart"));
        QFile file(autostartEntryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Exec names this very program, so the extra line alone decides. The entry also has no
        // TryExec, which by itself gives kOtherProgram in a later test; expecting kNotRegistered
        // shows that being switched off takes precedence.
        file.write(QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/cadenzo\n") + line + '\n');
        // Closing flushes the text to disk before the service reads it.
        file.close();
        EXPECT_EQ(service->status(), LoginItemService::kNotRegistered) << line;

        // Turning the switch on writes a fresh, enabled entry over it.
        lines.clear();
        LoginItem::setEnabled(true, *service, collect());
        EXPECT_EQ(service->status(), LoginItemService::kEnabled) << line;
        EXPECT_EQ(lines, QStringList{QStringLiteral("login item on: status 1 (1 = enabled)")});
    }
}

TEST_F(LoginItemTest, anAutostartFolderThatCannotBeMadeLogsTheFailureAndKeepsThePreference) {
    const QString config = freshConfigHome(QStringLiteral("config-blocked"));
    // The autostart path is taken by an ordinary file, so creating a folder of that name fails
    // whatever rights the user running the tests has.
    QFile blocker(config + QStringLiteral("/autostart"));  // a file where the folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto service = makeSystemLoginItemService(QStringLiteral("/usr/bin/cadenzo"));
    LoginItem::setEnabled(true, *service, collect());
    // An assertion rather than an expectation, because the next line indexes the list.
    ASSERT_EQ(lines.size(), 1);
    // Only the start is fixed; the rest is the error text of the service.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("login item register failed: "))) << lines[0].toStdString();
    // The wish survives the failure, so a later launch sync can try to register again.
    EXPECT_TRUE(QSettings().value(kKey).toBool());
    EXPECT_EQ(service->status(), LoginItemService::kNotRegistered);
}

TEST_F(LoginItemTest, aProgramPathTheDesktopCannotStartIsRefused) {
    freshConfigHome(QStringLiteral("config-badpath"));
    // An empty path and a relative one name no fixed program. A newline would end the Exec value
    // and begin a second Exec line in the entry.
    for (const char* program : {"", "relative/cadenzo", "/usr/bin/cadenzo\nExec=/bin/sh"}) {
        QString error;
        EXPECT_FALSE(makeSystemLoginItemService(QString::fromUtf8(program))->registerApp(&error)) << program;
        EXPECT_FALSE(error.isEmpty());
        // The refusal has to leave no file behind, not even a partly written entry.
        EXPECT_FALSE(QFile::exists(autostartEntryPath())) << program;
    }
}

TEST_F(LoginItemTest, registrationFollowsThePreferenceAndTheStatus) {
    struct Case {
        const char* name;
        bool on;
        int statusBefore;
        // An empty text lets the fake succeed; any other text is the error it reports.
        QString failure;
        int registers, unregisters;
        const char* line;
    };
    // Turning on registers unless the status is already kEnabled, so status 2 still leads to one
    // call. Turning off an unregistered item makes no call. In both idle cases the status line is
    // logged all the same, while a failure replaces it with its own line.
    const Case cases[] = {
        {"register", true, LoginItemService::kNotRegistered, {}, 1, 0, "login item on: status 1 (1 = enabled)"},
        {"already-on", true, LoginItemService::kEnabled, {}, 0, 0, "login item on: status 1 (1 = enabled)"},
        {"needs-approval", true, 2, {}, 1, 0, "login item on: status 1 (1 = enabled)"},
        {"unregister", false, LoginItemService::kEnabled, {}, 0, 1, "login item off: status 0 (1 = enabled)"},
        {"already-off", false, LoginItemService::kNotRegistered, {}, 0, 0, "login item off: status 0 (1 = enabled)"},
        {"register-fails", true, LoginItemService::kNotRegistered, QStringLiteral("denied"), 1, 0,
         "login item register failed: denied"},
        {"unregister-fails", false, LoginItemService::kEnabled, QStringLiteral("busy"), 0, 1,
         "login item unregister failed: busy"},
    };
    for (const auto& c : cases) {
        // A new fake for each case starts the call counters at zero.
        FakeLoginItemService service;
        service.currentStatus = c.statusBefore;
        service.failure = c.failure;
        lines.clear();
        LoginItem::setEnabled(c.on, service, collect());
        EXPECT_EQ(service.registerCalls, c.registers) << c.name;
        EXPECT_EQ(service.unregisterCalls, c.unregisters) << c.name;
        EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.line)}) << c.name;
        EXPECT_EQ(LoginItem::isEnabled(), c.on) << c.name;  // stored before the system is asked
    }
}

TEST_F(LoginItemTest, preferenceCountsAsOnUnlessItIsFalse) {
    struct Case { const char* name; QVariant stored; bool expected; };
    // Only a stored false turns the preference off. The number 0 is the telling case: a plain
    // toBool() would read it as false, and would do the same for an absent value, yet both count
    // as on.
    const Case cases[] = {
        {"absent", QVariant(), true},
        {"true", QVariant(true), true},
        {"false", QVariant(false), false},
        {"text", QVariant(QStringLiteral("sometimes")), true},
        {"number", QVariant(0), true},
    };
    for (const auto& c : cases) {
        TestSupport::clearSettings();
        // An invalid variant stands for the absent case, so no key is written for it.
        if (c.stored.isValid()) QSettings().setValue(kKey, c.stored);
        EXPECT_EQ(LoginItem::isEnabled(), c.expected) << c.name;
    }
}

TEST_F(LoginItemTest, programsInABuildTreeAreNotInstalled) {
    const QString tree = TestSupport::freshFolder(QStringLiteral("buildtree"));
    QDir().mkpath(tree + QStringLiteral("/Cadenzo/App"));
    // An empty CMakeCache.txt is enough to mark the folder as a build tree.
    QFile cache(tree + QStringLiteral("/CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    // The cache file lies two folders above this program's own folder but right beside the next
    // one, so the lookup has to climb through the parents as well as check the nearest folder.
    EXPECT_FALSE(LoginItem::isInstalledBuild(tree + QStringLiteral("/Cadenzo/App/Cadenzo")));
    EXPECT_FALSE(LoginItem::isInstalledBuild(tree + QStringLiteral("/Cadenzo")));
    EXPECT_TRUE(LoginItem::isInstalledBuild(installedProgram()));
    EXPECT_FALSE(LoginItem::isInstalledBuild());  // this test program runs from the build tree
}

TEST_F(LoginItemTest, launchSyncRunsOnlyForAnInstalledProgramOutsideTests) {
    FakeLoginItemService service;
    const QString buildTree = TestSupport::freshFolder(QStringLiteral("launch-build"));
    QFile cache(buildTree + QStringLiteral("/CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();

    // Under tests: nothing, even for an installed program.
    LoginItem::syncAtLaunch(service, collect(), installedProgram());
    LoginItem::syncAtLaunch(service, collect());
    // Outside tests but from a build tree: nothing either.
    qunsetenv("XCTestConfigurationFilePath");
    LoginItem::syncAtLaunch(service, collect(), buildTree + QStringLiteral("/Cadenzo"));
    // Covers the three calls above together. The key must stay absent too, or the launch below
    // would not be one without a stored preference.
    EXPECT_EQ(service.registerCalls, 0);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(QSettings().contains(kKey));

    // A first installed launch with no stored preference registers.
    LoginItem::syncAtLaunch(service, collect(), installedProgram());
    EXPECT_EQ(service.registerCalls, 1);
    EXPECT_EQ(lines, QStringList{QStringLiteral("login item on: status 1 (1 = enabled)")});
    // The default of on is written out as a stored value once the sync has acted on it.
    EXPECT_TRUE(QSettings().value(kKey).toBool());

    // The user turned it off: the next launch unregisters.
    QSettings().setValue(kKey, false);
    LoginItem::syncAtLaunch(service, collect(), installedProgram());
    // The registration above left the fake enabled, so this launch has something to unregister.
    EXPECT_EQ(service.unregisterCalls, 1);
    EXPECT_EQ(service.currentStatus, LoginItemService::kNotRegistered);
}

TEST_F(LoginItemTest, anEntryThatStartsAnotherProgramIsRewrittenByOnAndRemovedByOff) {
    freshConfigHome(QStringLiteral("config-other"));
    const QString installed = installedProgram();
    auto service = makeSystemLoginItemService(installed);
    // The first pass leaves an enabled entry; the second overwrites it with the foreign one, so
    // both start from the same state.
    for (const bool on : {true, false}) {
        // Left by a copy run from a build folder, or by another installed copy.
        QDir().mkpath(AppPaths::configHome() + QStringLiteral("/autostart"));
        QFile file(autostartEntryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=\"/home/dev/cadenzo/build/Cadenzo/App/Cadenzo\"\n");
        file.close();
        EXPECT_EQ(service->status(), LoginItemService::kOtherProgram) << on;

        lines.clear();
        // kOtherProgram is not enabled, so turning on registers and replaces the entry. Turning
        // off removes it although it starts a different program.
        LoginItem::setEnabled(on, *service, collect());
        if (on) {
            EXPECT_EQ(service->status(), LoginItemService::kEnabled);
            EXPECT_TRUE(readAll(autostartEntryPath()).contains(QStringLiteral("\nExec=\"") + installed + QStringLiteral("\"\n")));
            EXPECT_TRUE(readAll(autostartEntryPath()).contains(QStringLiteral("\nIcon=com.quorvandel.cadenzo\n")));
        } else {
            EXPECT_FALSE(QFile::exists(autostartEntryPath()));
        }
        EXPECT_EQ(lines, QStringList{QStringLiteral("login item %1: status %2 (1 = enabled)")
                                         .arg(on ? QStringLiteral("on") : QStringLiteral("off"))
                                         .arg(on ? 1 : 0)});
    }
    // An entry a person wrote with the bare path counts as this program's.
    const auto write = [&](const QByteArray& lines) {
        // The file is local to the lambda, so it is closed and flushed on return, before the
        // status is read. The autostart folder already exists from the loop above.
        QFile file(autostartEntryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=" + QFile::encodeName(installed) + "\n" + lines);
    };
    // Exec has no quotes here, so the status must compare the program it names and not the exact
    // text the service would write.
    write("TryExec=" + QFile::encodeName(installed) + "\n");
    EXPECT_EQ(service->status(), LoginItemService::kEnabled);

    // One without TryExec, as earlier versions wrote it, would have the desktop try a program
    // that `make uninstall` removed at every login: with the switch on, the next launch writes
    // it anew with one.
    write("");
    // Exec still names this program; the missing TryExec alone turns the result into
    // kOtherProgram, and that makes the switch rewrite the entry.
    EXPECT_EQ(service->status(), LoginItemService::kOtherProgram);
    LoginItem::setEnabled(true, *service, collect());
    EXPECT_EQ(service->status(), LoginItemService::kEnabled);
    EXPECT_TRUE(readAll(autostartEntryPath()).contains(QStringLiteral("\nTryExec=") + installed + QStringLiteral("\n")));
}

TEST_F(LoginItemTest, theSwitchOfABuildTreeCopyKeepsTheWishAndWritesNoEntry) {
    const QString tree = TestSupport::freshFolder(QStringLiteral("switch-build"));
    QFile cache(tree + QStringLiteral("/CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    freshConfigHome(QStringLiteral("config-switch"));
    for (const bool on : {true, false}) {
        // This overload takes no service from the caller. For a path inside a build tree it stores
        // the preference and stops there, with no entry and no log line.
        LoginItem::setEnabled(on, collect(), tree + QStringLiteral("/Cadenzo/App/cadenzo"));
        EXPECT_EQ(LoginItem::isEnabled(), on);
        EXPECT_FALSE(QFile::exists(autostartEntryPath()));
    }
    EXPECT_TRUE(lines.isEmpty());
    // An installed copy's switch registers it.
    LoginItem::setEnabled(true, collect(), installedProgram());
    EXPECT_TRUE(readAll(autostartEntryPath()).contains(QStringLiteral("\nExec=\"") + installedProgram() + QStringLiteral("\"\n")));
}
