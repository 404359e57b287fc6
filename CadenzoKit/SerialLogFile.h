#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// A plain-text diagnostic log file that entries are appended to one at a time, in the order
// they were handed in, on the log's own thread: the caller never waits and never sees an
// error. A file over `sizeLimit` bytes is emptied before the next entry, so a log cannot grow
// without bound. The folder and the file are created owner-only. At exit the thread finishes
// what is queued. Both the remote log and the application's tracking log are written this way.
class SerialLogFile {
public:
    SerialLogFile(std::string path, std::string threadName, long long sizeLimit);
    ~SerialLogFile();
    SerialLogFile(const SerialLogFile&) = delete;
    SerialLogFile& operator=(const SerialLogFile&) = delete;

    // Queues one entry, written exactly as given (line feed included).
    void enqueue(std::string entry);

    // One append as the log thread does it: folder, file, size rule, write. Failures are ignored.
    static void append(const std::string& path, const std::string& entry, long long sizeLimit);

private:
    void run();

    const std::string m_path;
    const std::string m_threadName;
    const long long m_sizeLimit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_entries;
    bool m_stopping = false;
    std::thread m_thread;
};
