/*
 * Writes and reads back the option that passes the old copy's process id to its successor; both
 * functions must agree on option first, number second.
 */
#include "Relaunch.h"

namespace Relaunch {

QStringList arguments(qint64 pid) { return {QLatin1String(kAfterCopyOption), QString::number(pid)}; }

std::optional<qint64> previousCopy(const QStringList& programArguments) {
    // The search starts at 1 to skip the program name.
    const qsizetype at = programArguments.indexOf(QLatin1String(kAfterCopyOption), 1);
    if (at < 0 || at + 1 >= programArguments.size()) return std::nullopt;
    bool ok = false;
    const qint64 pid = programArguments[at + 1].toLongLong(&ok);
    if (!ok || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace Relaunch
