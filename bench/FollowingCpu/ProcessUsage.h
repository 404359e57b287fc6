#pragma once

// Processor time and wake-ups of a process and of its threads, read from /proc (and from
// getrusage for this process, which also counts the threads that have ended).

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace ProcessUsage {

// Processor seconds (user + system) and context switches so far.
struct Usage {
    double cpuSeconds = 0.0;
    long long voluntary = 0;    // the process waited: a sleep, a lock, a read
    long long involuntary = 0;  // the scheduler took the processor away
    long long switches() const { return voluntary + involuntary; }
};

struct Thread {
    QString name;
    Usage usage;
};

inline QByteArray readProc(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Fields of a stat line after the command name, which may hold spaces and parentheses.
inline QList<QByteArray> statFields(const QByteArray& stat) {
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return {};
    return stat.mid(close + 2).trimmed().split(' ');
}

inline double ticksToSeconds(long long ticks) {
    static const double perSecond = double(sysconf(_SC_CLK_TCK));
    return double(ticks) / perSecond;
}

inline void readSwitches(const QString& statusPath, Usage& usage) {
    const QByteArray status = readProc(statusPath);
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:")) usage.voluntary += line.mid(24).trimmed().toLongLong();
        else if (line.startsWith("nonvoluntary_ctxt_switches:")) usage.involuntary += line.mid(27).trimmed().toLongLong();
    }
}

// This process, every thread it ever had included.
inline Usage self() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    Usage u;
    u.cpuSeconds = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    u.voluntary = r.ru_nvcsw;
    u.involuntary = r.ru_nivcsw;
    return u;
}

// Another process: its processor time from its stat line (ended threads included), its switches
// summed over its living threads. None when it has gone.
inline std::optional<Usage> process(pid_t pid) {
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    const QList<QByteArray> fields = statFields(readProc(base + QStringLiteral("/stat")));
    if (fields.size() < 13) return std::nullopt;
    Usage u;
    u.cpuSeconds = ticksToSeconds(fields[11].toLongLong() + fields[12].toLongLong());  // utime, stime
    for (const QString& task : QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        readSwitches(base + QStringLiteral("/task/") + task + QStringLiteral("/status"), u);
    return u;
}

// The living threads of a process by thread id.
inline std::map<pid_t, Thread> threads(pid_t pid) {
    std::map<pid_t, Thread> out;
    const QString base = QStringLiteral("/proc/%1/task/").arg(pid);
    for (const QString& task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = base + task;
        const QList<QByteArray> fields = statFields(readProc(folder + QStringLiteral("/stat")));
        if (fields.size() < 13) continue;
        Thread t;
        t.name = QString::fromUtf8(readProc(folder + QStringLiteral("/comm"))).trimmed();
        t.usage.cpuSeconds = ticksToSeconds(fields[11].toLongLong() + fields[12].toLongLong());
        readSwitches(folder + QStringLiteral("/status"), t.usage);
        out.emplace(pid_t(task.toInt()), t);
    }
    return out;
}

// A child of this process with the given command name, or 0.
inline pid_t child(const QString& name) {
    const pid_t me = getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number) continue;
        const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QList<QByteArray> fields = statFields(stat);
        if (fields.size() < 2 || fields[1].toInt() != me) continue;  // the parent's id
        if (QString::fromUtf8(stat.mid(open + 1, close - open - 1)) == name) return pid;
    }
    return 0;
}

}  // namespace ProcessUsage
