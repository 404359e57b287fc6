#include "CadenzoKit/RemoteLog.h"

#include "CadenzoKit/RemoteChannel.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RemoteLog {
namespace {

// $XDG_STATE_HOME/Cadenzo, the same rule as the application's log folder (an absolute
// XDG_STATE_HOME, else ~/.local/state).
QString logFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base = !state.isEmpty() && QDir::isAbsolutePath(state)
                             ? QDir::cleanPath(state)
                             : QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/state"));
    return base + QStringLiteral("/Cadenzo");
}

void makeFolders(const std::string& folder) {
    if (folder.empty() || ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
    const auto slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    makeFolders(folder.substr(0, slash));
    ::mkdir(folder.c_str(), 0700);
}

// The log's serial writer: one thread, started by the first write, that appends the queued
// entries in order. At exit it finishes what is queued.
class Writer {
public:
    static Writer& shared() {
        static Writer writer;
        return writer;
    }

    void enqueue(std::string entry) {
        {
            std::lock_guard lock(m_mutex);
            m_entries.push_back(std::move(entry));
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
    Writer() : m_path(QFile::encodeName(url()).toStdString()), m_thread([this] { run(); }) {}

    void run() {
        pthread_setname_np(pthread_self(), "remote-log");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_entries.empty(); });
            if (m_entries.empty()) return;
            std::string entry = std::move(m_entries.front());
            m_entries.pop_front();
            lock.unlock();
            append(m_path, entry);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_entries;
    bool m_stopping = false;
    const std::string m_path;
    std::thread m_thread;
};

}  // namespace

QString url() {
    static const QString path = logFolder() + QStringLiteral("/remote.log");
    return path;
}

std::string stamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
    return text;
}

void write(const QString& text) {
    std::string entry = stamp(std::chrono::system_clock::now());
    entry += "  ";
    entry += text.toStdString();
    entry += '\n';
    Writer::shared().enqueue(std::move(entry));
}

void install() {
    RemoteChannel::log = [](const QString& line) { write(line); };
}

void append(const std::string& path, const std::string& entry) {
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) makeFolders(path.substr(0, slash));
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && status.st_size > kSizeLimit) (void)::truncate(path.c_str(), 0);
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return;
    std::size_t written = 0;
    while (written < entry.size()) {
        const ssize_t count = ::write(file, entry.data() + written, entry.size() - written);
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    ::close(file);
}

}  // namespace RemoteLog
