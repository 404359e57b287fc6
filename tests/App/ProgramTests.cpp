#include "ProgramEnvironment.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // More of the program's environment.
    QList<std::pair<QString, QString>> variables;
    // What the program wrote so far, when its channels are merged.
    QString output;

    // Reads what the program wrote since the last call.
    const QString& readOutput() {
        output += QString::fromUtf8(process.readAll());
        return output;
    }
    bool hasEnded() const { return process.state() == QProcess::NotRunning; }
    // Ended by itself, normally and with exit code 0.
    bool endedWell() const { return hasEnded() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0; }

    bool start(const QStringList& arguments = {}, QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        // The build tree holds this test at tests/App and the program at Cadenzo/App.
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../Cadenzo/App/Cadenzo");
        if (!QFileInfo(program).isExecutable()) return false;
        QProcessEnvironment environment = programEnvironment(home);
        if (!underTests) environment.remove(QStringLiteral("XCTestConfigurationFilePath"));
        if (!runtimeFolder.isEmpty()) environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        for (const auto& [name, value] : variables) environment.insert(name, value);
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

// What the program says of its one-copy guard and its browser bridge.
const QLatin1String kUnguarded("a second copy of Cadenzo will not be noticed");
const QLatin1String kBridgeOff("the browser bridge cannot listen");
const QLatin1String kAnswered("Cadenzo already runs and answered");
const QLatin1String kNotAnswered("Cadenzo already runs but did not answer");

// Runs the event loop, reading what each program writes, until `done` holds for every one of
// them or `timeoutMs` passes; returns whether it held for all.
bool waitForAll(const std::vector<RunningProgram*>& programs, const std::function<bool(RunningProgram&)>& done, int timeoutMs) {
    return waitUntil([&] {
        bool all = true;
        for (RunningProgram* program : programs) {
            program->readOutput();
            all = done(*program) && all;
        }
        return all;
    }, timeoutMs);
}

// One more copy started in `home` as a user starts it; it ends by itself after saying what it found.
struct FurtherStart : RunningProgram {
    explicit FurtherStart(const QString& home) : RunningProgram(home) {
        underTests = false;
        started = start({}, QProcess::MergedChannels);
    }
    bool waitForEnd() {
        return waitForAll({this}, [](RunningProgram& program) { return program.hasEnded(); }, 30000);
    }
    bool started = false;
};

// The running copy `first` answers a further start, which ends.
void expectAFurtherStartAnswered(const RunningProgram& first) {
    FurtherStart next(first.home);
    ASSERT_TRUE(next.started);
    EXPECT_TRUE(next.waitForEnd()) << "a further start runs beside the first copy";
    EXPECT_TRUE(next.endedWell() && next.output.contains(kAnswered)) << next.output.toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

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

// The folder of the sockets at every depth around the limit, and far past it: where the longest
// of its sockets fits, the one-copy guard and the browser bridge both listen; where it does not,
// neither does (though the bridge's shorter name would still fit at 94 and 95 bytes), the program
// runs all the same and says so for each, instead of quitting as though another copy ran.
TEST(Program, aSocketFolderTooDeepForItsLongestSocketHoldsNoneAndTheProgramRuns) {
    struct Case {
        int folderBytes;  // the length of the sockets' folder's path
        bool listens;
    };
    const Case cases[] = {{93, true}, {94, false}, {95, false}, {200, false}};
    std::vector<std::unique_ptr<RunningProgram>> programs;
    std::vector<RunningProgram*> all;
    for (const Case& c : cases) {
        auto program = std::make_unique<RunningProgram>(freshFolder(QStringLiteral("program-home-%1").arg(c.folderBytes)));
        program->underTests = false;
        // The sockets' folder is the runtime folder's "Cadenzo".
        const QString base = program->home + QStringLiteral("/run/");
        const qsizetype padding = c.folderBytes - qsizetype(sizeof "/Cadenzo" - 1) - base.size();
        ASSERT_GT(padding, 0) << "the test's folder is too deep for the case of " << c.folderBytes << " bytes";
        program->runtimeFolder = base + QString(padding, u'r');
        ASSERT_TRUE(QDir().mkpath(program->runtimeFolder));
        QFile(program->runtimeFolder).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(program->start({}, QProcess::MergedChannels)) << "the program was not built";
        all.push_back(program.get());
        programs.push_back(std::move(program));
    }
    const auto sockets = [](const RunningProgram& program) {
        return QDir(program.runtimeFolder + QStringLiteral("/Cadenzo")).entryList({QStringLiteral("*.sock")}, QDir::System);
    };
    // Until the bridge, the last of the two, has listened or said it cannot; the output is read as it
    // comes, as the library's file may be on disk before a line written ahead of it is read.
    const bool launched = waitForAll(all, [&](RunningProgram& program) {
        const bool listens = &program == all[0];
        return program.hasEnded() || (program.scriptFiles().size() == 1 &&
                                      (listens ? sockets(program).size() == 2 : program.output.contains(kBridgeOff)));
    }, 30000);
    EXPECT_TRUE(launched);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        RunningProgram& program = *programs[i];
        const int bytes = cases[i].folderBytes;
        EXPECT_EQ(program.process.state(), QProcess::Running) << bytes << ": it quit: " << program.output.toStdString();
        EXPECT_EQ(program.scriptFiles().size(), 1) << bytes << ": the launch did not go on to the library";
        if (cases[i].listens) {
            EXPECT_EQ(sockets(program).join(u' '), QStringLiteral("bridge.sock instance.sock")) << bytes;
            EXPECT_FALSE(program.output.contains(kUnguarded) || program.output.contains(kBridgeOff)) << bytes << program.output.toStdString();
        } else {
            EXPECT_EQ(sockets(program).join(u' '), QString()) << bytes;
            EXPECT_TRUE(program.output.contains(kUnguarded) && program.output.contains(kBridgeOff)) << bytes << program.output.toStdString();
            EXPECT_TRUE(program.output.contains(QLatin1String("longer than a local socket"))) << bytes << program.output.toStdString();
        }
    }
}

// A copy that hangs (stopped here, as a hung copy would be) keeps its claim: every copy started
// meanwhile, far more than its socket queues, asks it to come forward, waits a moment for the
// answer that does not come, says so and ends; none takes its place. Woken, the copy runs on
// and answers the next start.
TEST(Program, aHungCopyKeepsItsClaimAndEveryStartMeanwhileEndsSayingItWasNotAnswered) {
    RunningProgram first;
    first.underTests = false;
    ASSERT_TRUE(first.start()) << "the program was not built";
    ASSERT_TRUE(waitUntil([&] { return first.scriptFiles().size() == 1; }, 20000)) << "the first copy never finished launching";
    const auto firstProcess = pid_t(first.process.processId());
    ASSERT_EQ(::kill(firstProcess, SIGSTOP), 0);

    // All at once, as a user clicking again and again would start them; also the cheapest way.
    constexpr int kStarts = 30;
    std::vector<std::unique_ptr<FurtherStart>> starts;
    std::vector<RunningProgram*> all;
    for (int i = 0; i < kStarts; ++i) {
        starts.push_back(std::make_unique<FurtherStart>(first.home));
        ASSERT_TRUE(starts.back()->started);
        all.push_back(starts.back().get());
    }
    const bool allEnded = waitForAll(all, [](RunningProgram& start) { return start.hasEnded(); }, 120000);
    ::kill(firstProcess, SIGCONT);
    EXPECT_TRUE(allEnded) << "a start runs beside the hung copy";
    for (int i = 0; i < kStarts; ++i) {
        const FurtherStart& start = *starts[std::size_t(i)];
        EXPECT_TRUE(start.endedWell()) << i << ": " << start.output.toStdString();
        EXPECT_TRUE(start.output.contains(kNotAnswered)) << i << ": " << start.output.toStdString();
    }
    expectAFurtherStartAnswered(first);
}

// Two copies started together, the first holding back the listen of its one-copy socket (as a
// loaded machine may, between deciding to be the copy and listening): exactly one runs; the
// other finds it and ends.
TEST(Program, aCopyStartedWhileTheFirstHoldsItsListenBackEndsAndOneCopyRuns) {
    RunningProgram first;
    first.underTests = false;
    first.variables = {{QStringLiteral("CADENZO_TEST_HOLD_LISTEN_MS"), QStringLiteral("5000")}};
    ASSERT_TRUE(first.start({}, QProcess::MergedChannels)) << "the program was not built";
    ASSERT_TRUE(waitForAll({&first}, [](RunningProgram& program) {
        return program.hasEnded() || program.output.contains(QLatin1String("holding the listen back"));
    }, 20000)) << first.output.toStdString();
    ASSERT_FALSE(first.hasEnded()) << first.output.toStdString();

    FurtherStart second(first.home);
    ASSERT_TRUE(second.started);
    EXPECT_TRUE(second.waitForEnd()) << "both copies run";
    EXPECT_TRUE(second.endedWell()) << second.output.toStdString();
    EXPECT_TRUE(second.output.contains(kNotAnswered) || second.output.contains(kAnswered)) << second.output.toStdString();

    // The first runs on as the one copy, and answers the next start.
    ASSERT_TRUE(waitUntil([&] { return first.scriptFiles().size() == 1; }, 20000)) << first.readOutput().toStdString();
    expectAFurtherStartAnswered(first);
}

// A sockets' folder that another user owns, open to all (anyone could put a socket of their own
// in it): the program leaves it untouched and runs without a one-copy guard or bridge, and says
// why. A folder of another user can be made only as root; without root the owner rule is tested
// on its own (SingleInstanceTests).
TEST(Program, aSocketFolderOfAnotherUserIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user can be made only by root";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "this system has no user \"nobody\"";
    RunningProgram program;
    program.underTests = false;
    const QString folder = program.home + QStringLiteral("/run/Cadenzo");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray native = QFile::encodeName(folder);
    ASSERT_EQ(::chown(native.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(native.constData(), 0777), 0);

    ASSERT_TRUE(program.start({}, QProcess::MergedChannels)) << "the program was not built";
    EXPECT_TRUE(waitForAll({&program}, [](RunningProgram& p) {
        return p.hasEnded() || (p.scriptFiles().size() == 1 && p.output.contains(kBridgeOff));
    }, 30000)) << program.output.toStdString();
    EXPECT_EQ(program.process.state(), QProcess::Running) << program.output.toStdString();
    EXPECT_TRUE(program.output.contains(kUnguarded) && program.output.contains(kBridgeOff)) << program.output.toStdString();
    EXPECT_TRUE(program.output.contains(QLatin1String("owned by another user"))) << program.output.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).join(u' '), QString());
    struct stat info {};
    ASSERT_EQ(::stat(native.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0777u) << "another user's folder was changed";
}

// Where the places of the sockets are taken (here by folders), the program runs without them and
// says so for each, in English whatever the interface language: here Hebrew, Qt's own texts too.
TEST(Program, socketsThatCannotBeMadeAreSaidInEnglish) {
    RunningProgram program;
    program.underTests = false;
    for (const char* name : {"instance.sock", "bridge.sock"})
        ASSERT_TRUE(QDir().mkpath(program.home + QStringLiteral("/run/Cadenzo/") + QLatin1String(name) + QStringLiteral("/taken")));
    ASSERT_TRUE(program.start({}, QProcess::MergedChannels)) << "the program was not built";
    EXPECT_TRUE(waitForAll({&program}, [](RunningProgram& p) {
        return p.hasEnded() || (p.scriptFiles().size() == 1 && p.output.contains(kBridgeOff));
    }, 30000)) << program.output.toStdString();
    EXPECT_EQ(program.process.state(), QProcess::Running) << program.output.toStdString();
    QStringList said;
    for (const QString& line : program.output.split(u'\n'))
        if (line.startsWith(QLatin1String("one copy:")) || line.startsWith(QLatin1String("bridge:"))) said << line;
    ASSERT_EQ(said.size(), 2) << program.output.toStdString();
    for (const QString& line : said) {
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](QChar c) { return c.unicode() >= 0x0590 && c.unicode() <= 0x05FF; }))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String("Is a directory")) || line.contains(QLatin1String("Address already in use")))
            << line.toStdString();
    }
}
