#pragma once

#include <QString>

#include <string>

// The shared diagnostic log of voice following and what surrounds it, tracking.log in Cadenzo's
// log folder ($XDG_STATE_HOME/Cadenzo, by default ~/.local/state/Cadenzo). Written for a person
// reading the file afterwards; never read back. Each line is the seconds since the log's first
// use in this process, formatted "%8.2f  ", then the message (escaped and bounded by LogText::escaped: a recognised
// word, a device name or a server's error never starts a line of its own) and a line feed. Any thread may
// write; lines are appended one at a time, in the order they were handed in, on the log's own
// thread, and write errors are ignored. A file over 512,000 bytes is emptied before the next
// line, so the log cannot grow without bound.
namespace TrackingLog {

inline constexpr long long kSizeLimit = 512000;

// The file's path, fixed at its first use.
QString fileURL();

// Stamps the message with the seconds since the first use and queues it; returns at once.
void write(const QString& message);

// "(" + the number of space-separated words + " words)"; "(3 words)" for "a  b c".
QString wordCount(const QString& text);

// One complete line: the stamp of `seconds`, the message, a line feed.
std::string line(double seconds, const QString& message);

// One append as the log thread does it: folder, file, size rule, write. Failures are ignored.
void append(const std::string& path, const std::string& line);

}  // namespace TrackingLog
