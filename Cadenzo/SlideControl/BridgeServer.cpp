/*
 * Accepts relays on a Unix-domain socket and cuts what they send into lines for the message
 * callback. start() opens the listener and launches acceptLoop(), which gives each admitted
 * connection a thread running serveClient(). A reader that ends moves its own thread object from
 * m_clients to m_finished, because a thread cannot join itself; the accept loop joins those after
 * a later accept, and the destructor joins the rest.
 */
#include "BridgeServer.h"

#include "AcceptBackoff.h"
#include "CadenzoBridge/BridgeSocketPath.h"
#include "Platform/FileDescriptor.h"
#include "Platform/SocketFolder.h"

#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

QString BridgeServer::socketPath() { return QFile::decodeName(BridgeSocketPath::path().c_str()); }

BridgeServer::BridgeServer(MessageHandler onMessage, DisconnectHandler onDisconnect, QString path)
    : m_onMessage(std::move(onMessage)), m_onDisconnect(std::move(onDisconnect)), m_path(std::move(path)) {}

BridgeServer::~BridgeServer() {
    {
        // The flag comes first, so the woken accept loop sees it and returns; with that thread
        // joined, no connection can be added while the readers are ended below.
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);  // wakes the blocking accept
    if (m_acceptThread.joinable()) m_acceptThread.join();
    if (m_listener >= 0) ::close(m_listener);

    std::unique_lock guard(m_lock);
    for (const auto& [fd, thread] : m_clients) ::shutdown(fd, SHUT_RDWR);  // wakes each reader
    m_stopped.wait(guard, [this] { return m_clients.empty(); });
    auto finished = std::move(m_finished);
    guard.unlock();
    // A reader leaves the map before it calls onDisconnect, so only the join makes sure that its
    // last callback has returned.
    for (auto& thread : finished) thread.join();
}

bool BridgeServer::start() {
    static_assert(std::string_view(BridgeSocketPath::kFileName).size() <= std::string_view(SocketFolder::kLongestSocketName).size(),
                  "the socket folder's depth is judged by the longest socket name of ours");
    m_startError = SocketFolder::prepare(QFileInfo(m_path).absolutePath());
    if (!m_startError.isEmpty()) return false;
    FileDescriptor listener = SocketFolder::listen(m_path, kListenBacklog, m_startError);
    if (listener.get() < 0) return false;
    m_listener = listener.release();
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

bool BridgeServer::waitUnlessStopping(std::chrono::milliseconds delay) {
    std::unique_lock guard(m_lock);
    // True after the full delay, false once stopping is set; wake-ups from ending readers do not
    // cut the delay short.
    return !m_stopped.wait_for(guard, delay, [this] { return m_stopping; });
}

void BridgeServer::reapFinishedClients() {
    std::vector<std::thread> finished;
    {
        std::lock_guard guard(m_lock);
        finished.swap(m_finished);
    }
    // Joined outside the lock, so other readers can still sign off while one of these is finishing
    // its callback.
    for (auto& thread : finished) thread.join();
}

void BridgeServer::acceptLoop() {
    AcceptBackoff backoff;
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        {
            std::lock_guard guard(m_lock);
            // Tested before the result of accept4, because the destructor's shutdown makes that
            // call fail too; a relay accepted at the last moment is closed here.
            if (m_stopping) {
                if (fd >= 0) ::close(fd);
                return;
            }
        }
        if (fd < 0) {
            if (errno == EINTR) continue;
            // The pause keeps a lasting failure, such as running out of descriptors, from spinning
            // the loop.
            if (!waitUnlessStopping(backoff.failed())) return;
            continue;
        }
        backoff.succeeded();
        reapFinishedClients();

        std::lock_guard guard(m_lock);
        if (!hasRoomLocked()) {
            ::close(fd);
            continue;
        }
        // Added under m_lock, so a reader that ends at once still finds its entry in the map.
        m_clients.emplace(fd, std::thread([this, fd] { serveClient(fd); }));
    }
}

// With 70 connections open, 10 of them closed by their relays, 60 count and another is admitted;
// at 256 the answer is no without polling.
bool BridgeServer::hasRoomLocked() const {
    const auto open = static_cast<int>(m_clients.size());
    if (open < kMaxClients) return true;
    if (open >= kMaxReaders) return false;
    // A relay that has closed its end frees its place at once, before its reader has seen the
    // end: in a burst of reconnects the readers would otherwise lag behind the accepts.
    std::vector<pollfd> entries;
    entries.reserve(m_clients.size());
    for (const auto& entry : m_clients) entries.push_back(pollfd {entry.first, POLLRDHUP, 0});
    if (::poll(entries.data(), entries.size(), 0) < 0) return false;
    const auto live = std::count_if(entries.begin(), entries.end(),
                                    [](const pollfd& entry) { return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0; });
    return live < kMaxClients;
}

namespace {

// Appends `chunk` to `pending` and moves every completed line into `lines`. False when more
// than the limit stays pending without a line feed.
bool splitLines(QByteArray& pending, const char* chunk, qsizetype size, std::vector<QByteArray>& lines) {
    pending.append(chunk, size);
    qsizetype start = 0;
    // With "ab" pending, the chunk "c\nd\ne" gives the lines "abc" and "d" and leaves "e".
    for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1)
        lines.emplace_back(pending.constData() + start, end - start);
    pending.remove(0, start);
    return pending.size() <= BridgeServer::kPendingLimitBytes;
}

}  // namespace

void BridgeServer::serveClient(int fd) {
    // The acknowledgement's outcome does not matter: a relay that has gone shows up as the end
    // of the stream below. No broken-pipe signal may end the application.
    ::send(fd, kAckLine, sizeof kAckLine - 1, MSG_NOSIGNAL);

    std::vector<char> buffer(kReadBytes);
    QByteArray pending;
    std::vector<QByteArray> lines;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        lines.clear();
        if (!splitLines(pending, buffer.data(), got, lines)) break;
        for (const auto& line : lines) m_onMessage(line);
    }

    {
        // Erasing and closing form one step under the lock: the system may reuse the number at
        // once, and a stale entry would then clash with a new connection or make the destructor
        // shut down the wrong descriptor.
        std::lock_guard guard(m_lock);
        auto entry = m_clients.find(fd);
        m_finished.push_back(std::move(entry->second));
        m_clients.erase(entry);
        ::close(fd);
    }
    m_stopped.notify_all();
    m_onDisconnect();
}
