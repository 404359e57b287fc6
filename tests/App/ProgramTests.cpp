#include "ProgramEnvironment.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// The built program, started in a home of its own under the offscreen platform.
struct RunningProgram {
    RunningProgram() : home(freshFolder(QStringLiteral("program-home"))) {}
    // Another copy of the program in the same home as a running one.
    explicit RunningProgram(const QString& sharedHome) : home(sharedHome) {}

    QString home;
    QProcess process;
    // Without the test runner's mark the program yields to another running copy, as it does
    // for a user.
    bool underTests = true;

    QString scriptsFolder() const { return home + QStringLiteral("/data/Cadenzo/Scripts"); }

    QStringList scriptFiles() const {
        return QDir(scriptsFolder()).entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    // Where the program keeps its sockets; none: the home's own "run".
    QString runtimeFolder;

    bool start(const QStringList& arguments = {}, QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        // The build tree holds this test at tests/App and the program at Cadenzo/App.
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../Cadenzo/App/Cadenzo");
        if (!QFileInfo(program).isExecutable()) return false;
        QProcessEnvironment environment = programEnvironment(home);
        if (!underTests) environment.remove(QStringLiteral("XCTestConfigurationFilePath"));
        if (!runtimeFolder.isEmpty()) environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(channels);
        process.start(program, arguments);
        return process.waitForStarted(5000);
    }

    ~RunningProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

}  // namespace

TEST(Program, aTerminateOrInterruptSignalEndsTheProgramThroughItsSaveOfEveryScript) {
    for (const bool interrupt : {false, true}) {
        RunningProgram running;
        ASSERT_TRUE(running.start()) << "the program was not built";
        // The first launch writes the practice script.
        ASSERT_TRUE(waitUntil([&] { return running.scriptFiles().size() == 1; }, 20000));
        const QString file = running.scriptsFolder() + u'/' + running.scriptFiles().first();
        ASSERT_TRUE(QFile::remove(file));

        ::kill(pid_t(running.process.processId()), interrupt ? SIGINT : SIGTERM);
        ASSERT_TRUE(running.process.waitForFinished(20000));
        EXPECT_EQ(running.process.exitStatus(), QProcess::NormalExit) << interrupt;
        EXPECT_EQ(running.process.exitCode(), 0) << interrupt;
        // Quitting wrote every script once more.
        EXPECT_TRUE(QFileInfo::exists(file)) << interrupt;
    }
}

TEST(Program, aRelaunchedCopyWaitsForTheCopyItReplacesAndThenRunsAlone) {
    RunningProgram first;
    first.underTests = false;
    ASSERT_TRUE(first.start()) << "the program was not built";
    ASSERT_TRUE(waitUntil([&] { return first.scriptFiles().size() == 1; }, 20000)) << "the first copy never finished launching";

    // Started as a relaunch does it, while the first copy still runs.
    RunningProgram second(first.home);
    second.underTests = false;
    ASSERT_TRUE(second.start({QStringLiteral("--after-copy"), QString::number(first.process.processId())}, QProcess::MergedChannels));
    QString output;
    ASSERT_TRUE(waitUntil([&] {
        output += QString::fromLocal8Bit(second.process.readAll());
        return output.contains(QLatin1String("waiting for the previous copy"));
    }, 20000)) << output.toStdString();

    // The first copy quits; the second takes its place instead of having raised it and quit.
    const QString instance = first.home + QStringLiteral("/run/Cadenzo/instance.sock");
    ::kill(pid_t(first.process.processId()), SIGTERM);
    ASSERT_TRUE(first.process.waitForFinished(20000));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(instance); }, 20000)) << "nobody holds the one-copy socket";
    EXPECT_EQ(second.process.state(), QProcess::Running);

    // It is the one copy: a further copy yields to it and quits.
    RunningProgram third(first.home);
    third.underTests = false;
    ASSERT_TRUE(third.start());
    ASSERT_TRUE(third.process.waitForFinished(20000));
    EXPECT_EQ(third.process.exitCode(), 0);
    EXPECT_EQ(second.process.state(), QProcess::Running);
}

// A runtime folder so deep that no local socket fits in it: the one-copy guard cannot be set up,
// and nobody answers there, so the program runs (and says it cannot notice a second copy)
// instead of quitting as though another copy ran.
TEST(Program, startsWhereItsRuntimeFolderIsTooLongForASocket) {
    RunningProgram program;
    program.underTests = false;
    program.runtimeFolder = program.home + QStringLiteral("/run/") + QString(60, u'r') + u'/' + QString(60, u'r');
    ASSERT_TRUE(QDir().mkpath(program.runtimeFolder));
    QFile(program.runtimeFolder).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(program.start({}, QProcess::MergedChannels)) << "the program was not built";
    // The output is read as it comes: the library's file may be on disk before the line that
    // was written ahead of it has been read from the pipe.
    QString output;
    const QLatin1String unguarded("a second copy of Cadenzo will not be noticed");
    const bool launched = waitUntil([&] {
        output += QString::fromLocal8Bit(program.process.readAll());
        return (program.scriptFiles().size() == 1 && output.contains(unguarded)) || program.process.state() == QProcess::NotRunning;
    }, 20000);
    output += QString::fromLocal8Bit(program.process.readAll());
    ASSERT_TRUE(launched) << output.toStdString();
    EXPECT_EQ(program.process.state(), QProcess::Running) << "it quit as though another copy ran: " << output.toStdString();
    EXPECT_EQ(program.scriptFiles().size(), 1) << "the launch did not go on to the library";
    EXPECT_TRUE(output.contains(unguarded)) << output.toStdString();
}
