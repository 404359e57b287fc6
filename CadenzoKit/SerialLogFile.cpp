/*
 * Appends log entries to a file from a dedicated thread. enqueue() puts an entry in a queue under
 * the mutex and wakes the thread. The thread takes entries from the front and does the file work
 * with the mutex released, so a slow disk does not hold up enqueue(). The destructor raises the
 * stop flag and joins; the thread ends only once the queue is empty.
 */
#include "CadenzoKit/SerialLogFile.h"

#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void makeFolders(const std::string& folder) {
    // With only a present, a/b/c fails here, the recursion makes a/b, and the second mkdir makes
    // c.
    if (folder.empty() || ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
    const auto slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    makeFolders(folder.substr(0, slash));
    ::mkdir(folder.c_str(), 0700);
}

// The log's own folder is ours alone, also when it was found with a looser mode.
void makeOwnerOnly(const std::string& folder) {
    struct stat info {};
    // Mode 0755 becomes 0700. lstat does not follow a symbolic link, so a linked folder keeps its
    // mode.
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0)
        ::chmod(folder.c_str(), info.st_mode & 07700);
}

}  // namespace

SerialLogFile::SerialLogFile(std::string path, std::string threadName, long long sizeLimit)
    : m_path(std::move(path)), m_threadName(std::move(threadName)), m_sizeLimit(sizeLimit), m_thread([this] { run(); }) {}

SerialLogFile::~SerialLogFile() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialLogFile::enqueue(std::string entry) {
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    m_wake.notify_one();
}

void SerialLogFile::run() {
    // Linux refuses thread names longer than 15 bytes.
    pthread_setname_np(pthread_self(), m_threadName.substr(0, 15).c_str());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_entries.empty(); });
        // An empty queue after the wait means stopping.
        if (m_entries.empty()) return;
        std::string entry = std::move(m_entries.front());
        m_entries.pop_front();
        lock.unlock();
        append(m_path, entry, m_sizeLimit);
        lock.lock();
    }
}

void SerialLogFile::append(const std::string& path, const std::string& entry, long long sizeLimit) {
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        makeFolders(path.substr(0, slash));
        makeOwnerOnly(path.substr(0, slash));
    }
    struct stat status {};
    // The size is checked before writing, so the last entry may carry the file past the limit.
    if (::stat(path.c_str(), &status) == 0 && status.st_size > sizeLimit) (void)::truncate(path.c_str(), 0);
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
