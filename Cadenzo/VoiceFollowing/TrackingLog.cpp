/*
 * Stamps messages with elapsed seconds and queues them on one log writer shared by the process.
 * append() instead takes a finished line and a path and goes past that writer, under the same size
 * limit.
 */
#include "TrackingLog.h"

#include "Platform/AppPaths.h"

#include "CadenzoKit/LogText.h"
#include "CadenzoKit/SerialLogFile.h"

#include <QFile>

#include <chrono>
#include <cstdio>


namespace TrackingLog {
namespace {

using Instant = std::chrono::steady_clock::time_point;

// The clock starts at the first call, so times count from the first write() and not from program
// start.
Instant startDate() {
    static const Instant start = std::chrono::steady_clock::now();
    return start;
}

SerialLogFile& writer() {
    static SerialLogFile log(QFile::encodeName(fileURL()).toStdString(), "tracking-log", kSizeLimit);
    return log;
}

}  // namespace

QString fileURL() {
    static const QString path = AppPaths::logFolder() + QStringLiteral("/tracking.log");
    return path;
}

std::string line(double seconds, const QString& message) {
    char stamp[64];
    // Pads the seconds to eight columns so that messages line up: 12.5 becomes three spaces and
    // "12.50".
    std::snprintf(stamp, sizeof stamp, "%8.2f  ", seconds);
    std::string text = stamp;
    text += LogText::escaped(message).toStdString();
    text += '\n';
    return text;
}

void write(const QString& message) {
    // Taken before the current time; the other order would make the first message's time negative.
    const Instant start = startDate();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer().enqueue(line(seconds, message));
}

QString wordCount(const QString& text) {
    // Runs of spaces count as one break, but only spaces separate words, not tabs or line ends.
    const auto words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QStringLiteral("(%1 words)").arg(words.size());
}

void append(const std::string& path, const std::string& line) { SerialLogFile::append(path, line, kSizeLimit); }

}  // namespace TrackingLog
