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
    QString home = freshFolder(QStringLiteral("program-home"));
    QProcess process;

    QString scriptsFolder() const { return home + QStringLiteral("/data/Cadenzo/Scripts"); }

    QStringList scriptFiles() const {
        return QDir(scriptsFolder()).entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    bool start() {
        // The build tree holds this test at tests/App and the program at Cadenzo/App.
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../Cadenzo/App/Cadenzo");
        if (!QFileInfo(program).isExecutable()) return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* folder : {"data", "state", "config", "run"}) {
            QDir().mkpath(home + u'/' + QLatin1String(folder));
        }
        QFile(home + QStringLiteral("/run")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No desktop buses: the keyring, logind and Avahi are simply absent, and no session bus
        // is launched on the test's display.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-session-bus"));
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-system-bus"));
        environment.remove(QStringLiteral("CADENZO_SCREENSHOT_DIR"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {});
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
