// The end of another process (not our child), through a process file descriptor: it becomes
// readable when the process terminates, whoever its parent is and whether or not it has been
// collected yet, and it keeps naming that process even if its id is later reused.
#include "ProcessWatch.h"

#include <QDeadlineTimer>

#include <QThread>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool waitForProcessEnd(qint64 pid, int timeoutMs) {
    if (pid <= 0) return true;
    QDeadlineTimer deadline(timeoutMs);
    FileDescriptor process{int(::syscall(SYS_pidfd_open, pid_t(pid), 0))};
    if (process.fd < 0) {
        if (errno == ESRCH) return true;  // no such process: it has ended
        // A kernel without process descriptors: ask for the id now and then instead.
        while (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(20);
        }
        return true;
    }
    while (true) {
        pollfd entry{process.fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}
