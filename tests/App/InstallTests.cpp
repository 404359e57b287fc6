// The install rule, checked as a packager and a user meet it: `cmake --install` of this build
// into a folder of its own (DESTDIR) under the prefix /usr, then the tree it made and the
// program started from it.
#include "ProgramEnvironment.h"
#include "TestSupport.h"

#include "App/AppVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

const QString kBuildFolder = QStringLiteral(CADENZO_BUILD_DIR);
const QString kDesktopID = QStringLiteral("com.quorvandel.cadenzo");

struct Finished {
    int exitCode = -1;
    QString output;
};

// Runs `program` to its end (at most a minute) with `environment` added to this process's.
Finished runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {}) {
    QProcess process;
    QProcessEnvironment full = QProcessEnvironment::systemEnvironment();
    full.insert(environment);
    process.setProcessEnvironment(full);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAll())};
}

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The build installed into a fresh folder, with /usr as its prefix. The test asks for the one
// component every rule belongs to, so the manifest it leaves in the build tree is
// install_manifest_Cadenzo.txt and a user's install_manifest.txt (for make uninstall) stays.
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        root = freshFolder(QStringLiteral("destdir"));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DESTDIR"), root);
        const Finished install = runToEnd(QStringLiteral(CADENZO_CMAKE_COMMAND),
                                {QStringLiteral("--install"), kBuildFolder, QStringLiteral("--component"), QStringLiteral("Cadenzo"),
                                 QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                environment);
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
        home = freshFolder(QStringLiteral("installed-home"));
    }

    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    QString path(const QString& relative) const { return root + u'/' + relative; }
    QString installedProgram() const { return path(QStringLiteral("usr/bin/cadenzo")); }
    QString trackingLog() const { return readAll(home + QStringLiteral("/state/Cadenzo/tracking.log")); }
    QString autostartEntry() const { return readAll(home + QStringLiteral("/config/autostart/") + kDesktopID + QStringLiteral(".desktop")); }

    // Starts the installed program as a user's launch would (no test marker), offscreen, in a
    // home of its own. `hidden`: folders covered by empty ones for the program alone (in a
    // mount namespace of its own), so nothing in them can be reached.
    bool start(const QStringList& hidden = {}) {
        QProcessEnvironment environment = programEnvironment(home);
        environment.remove(QStringLiteral("XCTestConfigurationFilePath"));
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        if (hidden.isEmpty()) {
            program.start(installedProgram(), {});
        } else {
            // unshare runs the shell, which covers each folder and then becomes the program.
            QString script;
            for (int i = 0; i < hidden.size(); ++i) script += QStringLiteral("mount -t tmpfs none \"$%1\" && ").arg(i + 2);
            script += QStringLiteral("exec \"$1\"");
            program.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                                                 QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                                 script, QStringLiteral("sh"), installedProgram()} +
                                                         hidden);
        }
        return program.waitForStarted(5000);
    }

    // Waits until the launch has come as far as the login item (after the report of what it found).
    bool launched() {
        return waitUntil([&] { return trackingLog().contains(QLatin1String("login item ")) || program.state() == QProcess::NotRunning; },
                         30000) &&
               program.state() == QProcess::Running;
    }

    // Ends the program as the session's end would; its exit code.
    int quit() {
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(20000)) return -1;
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    QString root;
    QString home;
    QProcess program;
};

bool hasTool(const char* name) { return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty(); }

}  // namespace

TEST_F(Installed, theTreeHoldsTheProgramItsPiecesAValidDesktopEntryAndTheThemeIcons) {
    for (const char* file : {"usr/bin/cadenzo", "usr/libexec/cadenzo/cadenzo-sphinx", "usr/libexec/cadenzo/CadenzoBridge"})
        EXPECT_TRUE(QFileInfo(path(QString::fromLatin1(file))).isExecutable()) << file;
    for (const char* file : {"usr/share/doc/cadenzo/LICENSE", "usr/share/doc/cadenzo/OFL.txt"})
        EXPECT_TRUE(QFileInfo(path(QString::fromLatin1(file))).isFile()) << file;
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("usr/" CADENZO_INSTALL_LIBDIR "/cadenzo/libCadenzoKit.so.0"))).isFile());

    // The entry starts the program by its place under the prefix, without the DESTDIR.
    const QString entryFile = path(QStringLiteral("usr/share/applications/") + kDesktopID + QStringLiteral(".desktop"));
    const QString entry = readAll(entryFile);
    // TryExec lets the desktop leave the entry out once `make uninstall` removed the program;
    // the keywords are generic words, no maker's name.
    for (const char* line : {"Exec=/usr/bin/cadenzo", "TryExec=/usr/bin/cadenzo", "Icon=com.quorvandel.cadenzo",
                             "GenericName=Teleprompter", "Categories=AudioVideo;Office;", "StartupWMClass=Cadenzo",
                             "Keywords=teleprompter;prompter;script;speech;presentation;slides;"})
        EXPECT_TRUE(entry.contains(u'\n' + QString::fromLatin1(line) + u'\n')) << line << "\n" << entry.toStdString();
    for (const char* key : {"Name[he]=", "Comment[he]=", "GenericName[he]=", "Keywords="})
        EXPECT_TRUE(entry.contains(u'\n' + QString::fromLatin1(key))) << key;
    if (hasTool("desktop-file-validate")) {
        const Finished validation = runToEnd(QStringLiteral("desktop-file-validate"), {entryFile});
        EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
        // Hints may remain (two main categories, as the entry means to have).
        EXPECT_FALSE(validation.output.contains(QLatin1String("error:")) || validation.output.contains(QLatin1String("warning:")))
            << validation.output.toStdString();
    } else {
        ADD_FAILURE() << "desktop-file-validate is not installed (desktop-file-utils, tools/deps/test-tools.txt)";
    }
    const QString metainfo = path(QStringLiteral("usr/share/metainfo/") + kDesktopID + QStringLiteral(".metainfo.xml"));
    if (hasTool("appstreamcli")) {
        const Finished validation = runToEnd(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    } else {
        ADD_FAILURE() << "appstreamcli is not installed (appstream, tools/deps/test-tools.txt)";
    }

    // The icon: its drawing, and every size of the theme rendered from it.
    const QString icons = path(QStringLiteral("usr/share/icons/hicolor/"));
    EXPECT_TRUE(QFileInfo(icons + QStringLiteral("scalable/apps/") + kDesktopID + QStringLiteral(".svg")).isFile());
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QImage image(icons + QStringLiteral("%1x%1/apps/").arg(side) + kDesktopID + QStringLiteral(".png"));
        EXPECT_EQ(image.size(), QSize(side, side)) << side;
        // Drawn: the corners are clear, the middle is the opaque tile.
        if (image.isNull()) continue;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << side;
        EXPECT_EQ(qAlpha(image.pixel(side / 2, side / 2)), 255) << side;
    }
}

TEST_F(Installed, theInstalledProgramRunsOnItsOwnFilesAloneAndItsLoginEntryStartsIt) {
    if (runToEnd(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                                        QStringLiteral("true")})
            .exitCode != 0)
        GTEST_SKIP() << "unshare cannot make a mount namespace here, so the build tree cannot be hidden from the program";
    // Neither the build tree nor the sources can be reached; the build tree first, since it may
    // lie inside the sources.
    ASSERT_TRUE(start({kBuildFolder, sourceFolder()}));
    ASSERT_TRUE(launched()) << trackingLog().toStdString();
    const QString log = trackingLog();
    const QString libexec = path(QStringLiteral("usr/libexec/cadenzo/"));
    EXPECT_TRUE(log.contains(QStringLiteral("launch: program ") + installedProgram() + QStringLiteral(", speech helper ") + libexec +
                             QStringLiteral("cadenzo-sphinx, browser relay ") + libexec +
                             QStringLiteral("CadenzoBridge, fonts Heebo Assistant Rubik, Qt's texts he\n")))
        << log.toStdString();
    // An installed copy's first launch registers it at login, with an entry that starts it and
    // that the desktop skips once the program is gone.
    EXPECT_TRUE(log.contains(QStringLiteral("login item on: status 1 (1 = enabled)\n"))) << log.toStdString();
    EXPECT_TRUE(autostartEntry().contains(QStringLiteral("\nExec=\"") + installedProgram() + QStringLiteral("\"\n"))) << autostartEntry().toStdString();
    EXPECT_TRUE(autostartEntry().contains(QStringLiteral("\nTryExec=") + installedProgram() + QStringLiteral("\n"))) << autostartEntry().toStdString();
    EXPECT_EQ(quit(), 0);
}

// The README tells of the install what the tests here show of it: the tree, the login entry
// of the first start, and TryExec in both entries.
TEST(InstallReadme, tellsWhatAnInstallPutsWhereAndWhatItsLoginEntryDoes) {
    QString readme = readAll(sourceFolder() + QStringLiteral("/README.md"));
    ASSERT_FALSE(readme.isEmpty());
    readme.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    for (const char* claim : {"`bin/cadenzo`, `libexec/cadenzo`, `lib/cadenzo`, and its desktop entry and icons under `share`",
                              "An installed copy registers itself to open at login at its first start",
                              "The switch acts only for an installed copy: a copy run from its build folder never registers",
                              "Both desktop entries name the program in TryExec"})
        EXPECT_TRUE(readme.contains(QString::fromUtf8(claim))) << claim;
}

TEST_F(Installed, anEntryLeftByAnotherCopyIsReplacedAndAMissingHelperIsNotBorrowedFromTheBuildTree) {
    // The entry an earlier version wrote from a build folder.
    QDir().mkpath(home + QStringLiteral("/config/autostart"));
    QFile stale(home + QStringLiteral("/config/autostart/") + kDesktopID + QStringLiteral(".desktop"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("[Desktop Entry]\nType=Application\nName=Cadenzo\nExec=\"" + QFile::encodeName(kBuildFolder) +
                "/Cadenzo/App/Cadenzo\"\nX-GNOME-Autostart-enabled=true\n");
    stale.close();
    // An installed copy whose helper went missing, with the build tree still there beside it.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("usr/libexec/cadenzo/cadenzo-sphinx"))));

    ASSERT_TRUE(start());
    ASSERT_TRUE(launched()) << trackingLog().toStdString();
    const QString log = trackingLog();
    EXPECT_TRUE(log.contains(QStringLiteral(", speech helper none, "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("login item on: status 1 (1 = enabled)\n"))) << log.toStdString();
    const QString entry = autostartEntry();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"") + installedProgram() + QStringLiteral("\"\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nTryExec=") + installedProgram() + QStringLiteral("\n"))) << entry.toStdString();
    EXPECT_FALSE(entry.contains(kBuildFolder)) << entry.toStdString();
    EXPECT_EQ(quit(), 0);
}

// The version as the build states it: the project's version, with git's description only where
// the sources are the top of a git checkout, never that of a repository they merely lie in.
TEST(AppVersion, theBuildNamesTheCheckoutOnlyAtTheTopOfOne) {
    if (!hasTool("git")) GTEST_SKIP() << "git is not installed";
    const QString version = QStringLiteral(CADENZO_PROJECT_VERSION);
    // This build comes from a checkout.
    if (QFileInfo::exists(sourceFolder() + QStringLiteral("/.git")))
        EXPECT_TRUE(AppVersion::text().startsWith(version + QStringLiteral(" ("))) << AppVersion::text().toStdString();
    else
        EXPECT_EQ(AppVersion::text(), version);

    const QString repository = freshFolder(QStringLiteral("version-repository"));
    const auto git = [&](const QStringList& arguments) {
        QProcessEnvironment environment;
        for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) environment.insert(QLatin1String(name), QStringLiteral("t"));
        for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) environment.insert(QLatin1String(name), QStringLiteral("t@t"));
        return runToEnd(QStringLiteral("git"), QStringList{QStringLiteral("-C"), repository} + arguments, environment);
    };
    ASSERT_EQ(git({QStringLiteral("init"), QStringLiteral("-q")}).exitCode, 0);
    ASSERT_EQ(git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("first")}).exitCode, 0);
    ASSERT_EQ(git({QStringLiteral("tag"), QStringLiteral("v9.8.7")}).exitCode, 0);
    QDir().mkpath(repository + QStringLiteral("/unpacked/cadenzo"));

    struct Case { const char* name; QString sources; QString expected; };
    const Case cases[] = {
        {"checkout", repository, version + QStringLiteral(" (v9.8.7)")},
        {"inside another repository", repository + QStringLiteral("/unpacked/cadenzo"), version},
        {"no git at all", freshFolder(QStringLiteral("version-tarball")), version},
    };
    const QString output = freshFolder(QStringLiteral("version-output")) + QStringLiteral("/AppVersion.cpp");
    for (const Case& c : cases) {
        const Finished script = runToEnd(QStringLiteral(CADENZO_CMAKE_COMMAND),
                               {QStringLiteral("-DSOURCE_DIR=") + c.sources, QStringLiteral("-DVERSION=") + version,
                                QStringLiteral("-DOUTPUT=") + output, QStringLiteral("-P"), QStringLiteral(CADENZO_WRITE_VERSION_SCRIPT)});
        ASSERT_EQ(script.exitCode, 0) << c.name << script.output.toStdString();
        EXPECT_TRUE(readAll(output).contains(QStringLiteral("QStringLiteral(\"") + c.expected + QStringLiteral("\")"))) << c.name << "\n"
                                                                                                                     << readAll(output).toStdString();
    }
}
