/*
 * Stamps messages and hands the finished lines to one SerialLogFile, which writer builds at the
 * first write from the path and the size limit.
 */
#include "SyncLog.h"

#include "CadenzoKit/LogText.h"
#include "CadenzoKit/SerialLogFile.h"
#include "Platform/AppPaths.h"

#include <QFile>

#include <cstdio>
#include <ctime>

namespace SyncLog {
namespace {

SerialLogFile& writer() {
    static SerialLogFile log(QFile::encodeName(path()).toStdString(), "sync-log", kSizeLimit);
    return log;
}

}  // namespace

QString path() {
    static const QString file = AppPaths::logFolder() + QStringLiteral("/sync.log");
    return file;
}

std::string line(const QString& message, std::chrono::system_clock::time_point time) {
    // Cut down to the whole second, so 08:05:09.900 is stamped 08:05:09.
    const std::time_t whole = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char stamp[16];
    // Eight characters and the closing null take 9 of the 16 bytes.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string entry = stamp;
    entry += "  ";
    entry += LogText::escaped(message).toStdString();
    entry += '\n';
    return entry;
}

void write(const QString& message) { writer().enqueue(line(message, std::chrono::system_clock::now())); }

}  // namespace SyncLog
