/*
 * Builds made-up process tables on disk and checks whether the probe from makeSystemCameraProbe
 * reports a video device held open in them. Each made-up table is filled through ProcTree first,
 * and its root is then handed to the probe in place of the system's own table. The last test scans
 * the real /proc and expects no particular answer.
 */
#include "Platform/CameraProbe.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A made-up process table: each process is a folder whose fd/ holds links named by
// descriptor, pointing where the descriptors point.
class ProcTree {
public:
    explicit ProcTree(const QString& name) : m_root(TestSupport::freshFolder(name)) {}

    const QString& root() const { return m_root; }

    // The target need not exist, so no camera is required to run this. ASSERT_TRUE leaves only
    // this helper: a failed link, such as one descriptor used twice in a process, fails the test
    // but lets it run on.
    void openFile(const QString& process, int fd, const QString& target) {
        const QString folder = m_root + QLatin1Char('/') + process + QStringLiteral("/fd");
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::link(target, folder + QLatin1Char('/') + QString::number(fd)));
    }

    void addUnreadableProcess(const QString& process) {
        const QString folder = m_root + QLatin1Char('/') + process;
        QDir().mkpath(folder);  // no fd folder at all: as for a process that has just ended
    }

private:
    QString m_root;
};

}  // namespace

TEST(ProcCameraProbe, findsAVideoDeviceHeldByAnyVisibleProcess) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, int, const char*>> open;
        bool expected;
    };
    // A hit needs a numeric process folder and a path that is exactly /dev/video plus digits:
    // video12 counts, while video, videox, video0.log and a path under /tmp do not.
    const Case cases[] = {
        {"nothing-open", {}, false},
        {"other-files", {{"100", 0, "/dev/null"}, {"100", 3, "/dev/snd/pcmC0D0c"}, {"101", 5, "socket:[1234]"}}, false},
        {"camera-open", {{"100", 0, "/dev/null"}, {"2417", 19, "/dev/video0"}}, true},
        {"high-numbered-device", {{"3001", 40, "/dev/video12"}}, true},
        {"look-alikes", {{"100", 4, "/dev/video"}, {"100", 5, "/dev/videox"}, {"100", 6, "/dev/video0.log"},
                         {"100", 7, "/tmp/dev/video0"}}, false},
        {"not-a-process", {{"self", 3, "/dev/video0"}, {"acpi", 3, "/dev/video1"}}, false},
    };
    for (const auto& c : cases) {
        ProcTree tree(QStringLiteral("proc-") + QLatin1String(c.name));
        for (const auto& [process, fd, target] : c.open) tree.openFile(QLatin1String(process), fd, QLatin1String(target));
        EXPECT_EQ(makeSystemCameraProbe(tree.root())->isAnyCameraRunning(), c.expected) << c.name;
    }
}

TEST(ProcCameraProbe, skipsProcessesItCannotReadAndAMissingTableMeansNoCamera) {
    ProcTree tree(QStringLiteral("proc-unreadable"));
    // Process 2 must be found whether the scan meets the unreadable one before or after it.
    tree.addUnreadableProcess(QStringLiteral("1"));
    tree.openFile(QStringLiteral("2"), 3, QStringLiteral("/dev/video2"));
    EXPECT_TRUE(makeSystemCameraProbe(tree.root())->isAnyCameraRunning());

    EXPECT_FALSE(makeSystemCameraProbe(TestSupport::processFolder() + QStringLiteral("/no-such-proc"))->isAnyCameraRunning());
}

TEST(ProcCameraProbe, readsTheRealProcessTableWithoutFailing) {
    if (!QFileInfo(QStringLiteral("/proc/self/fd")).isDir()) GTEST_SKIP() << "no /proc on this system";
    // Whether a camera is open here is the machine's business; the scan must simply finish.
    (void)makeSystemCameraProbe()->isAnyCameraRunning();
}
