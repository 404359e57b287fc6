#pragma once

#include <QString>

#include <chrono>
#include <string>

// The remote side's diagnostic log, remote.log in Cadenzo's log folder
// ($XDG_STATE_HOME/Cadenzo, by default ~/.local/state/Cadenzo). One line per entry:
// the UTC time of day "HH:mm:ss.SSS", two blanks, the text escaped and bounded by
// LogText::escaped (no text from outside starts a line of its own), a line feed. Appends run
// one at a time on the log's own thread; the caller never waits and never sees an error. A
// file over 512,000 bytes is emptied before the next entry.
//
// Nothing secret is ever given to it: keys have no text form, and pairing codes are not
// written by any part of the remote side.
namespace RemoteLog {

inline constexpr qint64 kSizeLimit = 512000;

// The file's path, computed at its first use.
QString url();

// Queues one entry stamped with the current time.
void write(const QString& text);

// Points the channels' log hook (RemoteChannel::log) at write(). Calling it again changes nothing.
void install();

// The entry's time stamp, e.g. "14:03:27.512".
std::string stamp(std::chrono::system_clock::time_point time);

// One append as the log thread does it: folder, file, size rule, write. Failures are ignored.
void append(const std::string& path, const std::string& entry);

}  // namespace RemoteLog
