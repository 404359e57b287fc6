/*
 * Turns each text into a finished line on the calling thread, stamped and escaped, and queues it
 * on one shared SerialLogFile. install() sends the channels' state lines down the same path. The
 * file's path and the writer are created at first use and then kept, so a later change of
 * XDG_STATE_HOME has no effect.
 */
#include "CadenzoKit/RemoteLog.h"

#include "CadenzoKit/LogText.h"
#include "CadenzoKit/RemoteChannel.h"
#include "CadenzoKit/SerialLogFile.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <ctime>


namespace RemoteLog {
namespace {

// $XDG_STATE_HOME/Cadenzo, the same rule as the application's log folder (an absolute
// XDG_STATE_HOME, else ~/.local/state).
QString logFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An empty or relative value is ignored and the default under the home folder is used.
    const QString base = !state.isEmpty() && QDir::isAbsolutePath(state)
                             ? QDir::cleanPath(state)
                             : QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/state"));
    return base + QStringLiteral("/Cadenzo");
}

SerialLogFile& writer() {
    static SerialLogFile log(QFile::encodeName(url()).toStdString(), "remote-log", kSizeLimit);
    return log;
}

}  // namespace

QString url() {
    static const QString path = logFolder() + QStringLiteral("/remote.log");
    return path;
}

std::string stamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    // Rounds down, not toward zero, so the milliseconds stay within 0 to 999 even before the
    // epoch: -1 ms gives second -1 and 999 ms.
    const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);
    // The stamp takes 12 characters and a terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
    return text;
}

void write(const QString& text) {
    std::string entry = stamp(std::chrono::system_clock::now());
    entry += "  ";
    entry += LogText::escaped(text).toStdString();
    entry += '\n';
    writer().enqueue(std::move(entry));
}

void install() {
    RemoteChannel::log = [](const QString& line) { write(line); };
}

void append(const std::string& path, const std::string& entry) { SerialLogFile::append(path, entry, kSizeLimit); }

}  // namespace RemoteLog
