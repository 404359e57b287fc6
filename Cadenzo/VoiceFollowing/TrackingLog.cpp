#include "TrackingLog.h"

#include "Platform/AppPaths.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TrackingLog {
namespace {

using Instant = std::chrono::steady_clock::time_point;

Instant startDate() {
    static const Instant start = std::chrono::steady_clock::now();
    return start;
}

void makeFolders(const std::string& folder) {
    if (folder.empty() || ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
    const auto slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    makeFolders(folder.substr(0, slash));
    ::mkdir(folder.c_str(), 0700);
}

// The log's serial writer: one thread, started by the first write, that appends the queued
// lines in order. At exit it finishes what is queued.
class Writer {
public:
    static Writer& shared() {
        static Writer writer;
        return writer;
    }

    void enqueue(std::string line) {
        {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::move(line));
        }
        m_wake.notify_one();
    }

    ~Writer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    Writer() : m_path(QFile::encodeName(fileURL()).toStdString()), m_thread([this] { run(); }) {}

    void run() {
        pthread_setname_np(pthread_self(), "tracking-log");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
            if (m_lines.empty()) return;
            std::string line = std::move(m_lines.front());
            m_lines.pop_front();
            lock.unlock();
            append(m_path, line);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_lines;
    bool m_stopping = false;
    const std::string m_path;
    std::thread m_thread;
};

}  // namespace

QString fileURL() {
    static const QString path = AppPaths::logFolder() + QStringLiteral("/tracking.log");
    return path;
}

std::string line(double seconds, const QString& message) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%8.2f  ", seconds);
    std::string text = stamp;
    text += message.toStdString();
    text += '\n';
    return text;
}

void write(const QString& message) {
    const Instant start = startDate();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Writer::shared().enqueue(line(seconds, message));
}

QString wordCount(const QString& text) {
    const auto words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QStringLiteral("(%1 words)").arg(words.size());
}

void append(const std::string& path, const std::string& line) {
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) makeFolders(path.substr(0, slash));
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && status.st_size > kSizeLimit) (void)::truncate(path.c_str(), 0);
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return;
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(file, line.data() + written, line.size() - written);
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    ::close(file);
}

}  // namespace TrackingLog
