#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

// Runs the current test again in a child process on an X server of its own (xvfb-run), with
// Qt on X11, where what the test does to the X server (key grabs, windows on screen, pictures
// of the screen) meets no other program. In the child, `inChild` is true and the test goes on
// with its body; in the parent the child has ended and the caller reports its outcome:
//
//     const OwnXServer run = OwnXServer::start();
//     if (!run.inChild) {
//         if (run.skipped()) GTEST_SKIP() << run.output.toStdString();
//         EXPECT_TRUE(run.passed()) << run.output.toStdString();
//         return;
//     }
struct OwnXServer {
    bool inChild = false;
    bool xvfbMissing = false;
    QString output;

    bool skipped() const { return xvfbMissing || output.contains(QLatin1String("[  SKIPPED ]")); }
    bool passed() const { return output.contains(QLatin1String("[  PASSED  ] 1 test")); }

    static OwnXServer start(const QString& screen = QStringLiteral("1280x1024x24")) {
        const QString marker = QStringLiteral("CADENZO_TEST_OWN_X_SERVER");
        if (qEnvironmentVariableIsSet(marker.toLatin1())) return {true, false, {}};
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun.isEmpty())
            return {false, true, QStringLiteral("xvfb-run is not installed (package xvfb): this test needs an X server of its own")};
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(marker, QStringLiteral("1"));
        // An X11 session of its own, whatever session the tests were started from.
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        OwnXServer run;
        // Two xvfb-runs started at the same moment may pick the same display; one then fails
        // to start its server and is tried again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QProcess child;
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 %1 -nolisten tcp").arg(screen),
                                  QCoreApplication::applicationFilePath(),
                                  QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
            if (!child.waitForFinished(60000)) {
                child.kill();
                child.waitForFinished();
            }
            run.output = QString::fromLocal8Bit(child.readAll());
            if (!run.output.contains(QLatin1String("Xvfb failed to start"))) break;
        }
        return run;
    }
};
