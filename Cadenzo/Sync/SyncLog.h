#pragma once

#include <QString>

#include <chrono>
#include <string>

// The sync log, sync.log in Cadenzo's log folder ($XDG_STATE_HOME/Cadenzo, by default
// ~/.local/state/Cadenzo): one line per message, the UTC time of day "HH:mm:ss", two blanks,
// the message escaped and bounded by LogText::escaped, a line feed. Lines are appended one at a time on the log's own thread in the
// order they were stamped; the caller never waits and never sees an error. Like the other logs,
// a file over 512,000 bytes is emptied before the next line. Nothing secret is written to it:
// messages name addresses and user names, never a password.
namespace SyncLog {

inline constexpr long long kSizeLimit = 512000;

// The file's path, computed at its first use.
QString path();
// Stamps the message with the current time and queues the line.
void write(const QString& message);
// The line for `message` at `time`.
std::string line(const QString& message, std::chrono::system_clock::time_point time);

}  // namespace SyncLog
