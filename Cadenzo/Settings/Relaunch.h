#pragma once

#include <QStringList>

#include <optional>

// How a copy of Cadenzo that starts its successor (to come up in a newly chosen language)
// hands itself over: the new copy is told the old one's process id, and its one-copy check
// waits for that process to end instead of bringing it forward and quitting.
namespace Relaunch {

// The option that names the copy to wait for: "--after-copy <pid>".
inline constexpr char kAfterCopyOption[] = "--after-copy";

// The new copy's arguments, for a relaunch by the process `pid`.
QStringList arguments(qint64 pid);

// The process id handed over in a program's arguments (the program name first, as
// QCoreApplication::arguments() gives them); none without the option or with anything but a
// positive number after it.
std::optional<qint64> previousCopy(const QStringList& programArguments);

}  // namespace Relaunch
