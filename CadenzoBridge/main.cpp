// CadenzoBridge: the native-messaging host that a Chromium-family browser starts for Cadenzo's
// extension. It relays between the browser (native messages on standard input and output: a
// 4-byte length in native byte order, then that many bytes of UTF-8 JSON) and the application's
// bridge socket (one JSON object per line in each direction). It tells the extension whether
// the application is reachable, tries to reach it again every 2 seconds, and says goodbye to
// the application when the extension goes away.
//
// Plain C++ and POSIX on purpose: the browser starts this program on its own, so it links
// nothing of the application and reaches it only through the socket.

#include "BridgeSocketPath.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kMaxMessageBytes = BridgeSocketPath::kLargestMessageBytes;
constexpr std::size_t kSocketReadBytes = 16384;
constexpr int kDefaultRetryMs = 2000;
constexpr int kMaxJsonDepth = 512;
// How long the exit waits for a message to the browser that is being written to finish.
constexpr std::chrono::seconds kOutputFinishTimeout {10};

// ---------------------------------------------------------------------------------------------
// Reading the application's lines: only a JSON object is passed on to the browser.

class JsonChecker {
public:
    explicit JsonChecker(std::string_view text) : m_text(text) {}

    // True when the whole text is one JSON object (white space around it allowed).
    bool isObject() {
        skipSpace();
        if (m_pos >= m_text.size() || m_text[m_pos] != '{') return false;
        if (!value(0)) return false;
        skipSpace();
        return m_pos == m_text.size();
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++m_pos;
    }

    bool literal(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) return false;
        m_pos += word.size();
        return true;
    }

    bool value(int depth) {
        if (depth > kMaxJsonDepth) return false;
        skipSpace();
        if (atEnd()) return false;
        switch (peek()) {
        case '{': return object(depth + 1);
        case '[': return array(depth + 1);
        case '"': return string();
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }

    bool object(int depth) {
        ++m_pos;  // '{'
        skipSpace();
        if (!atEnd() && peek() == '}') return ++m_pos, true;
        for (;;) {
            skipSpace();
            if (atEnd() || peek() != '"' || !string()) return false;
            skipSpace();
            if (atEnd() || peek() != ':') return false;
            ++m_pos;
            if (!value(depth)) return false;
            skipSpace();
            if (atEnd()) return false;
            if (peek() == '}') return ++m_pos, true;
            if (peek() != ',') return false;
            ++m_pos;
        }
    }

    bool array(int depth) {
        ++m_pos;  // '['
        skipSpace();
        if (!atEnd() && peek() == ']') return ++m_pos, true;
        for (;;) {
            if (!value(depth)) return false;
            skipSpace();
            if (atEnd()) return false;
            if (peek() == ']') return ++m_pos, true;
            if (peek() != ',') return false;
            ++m_pos;
        }
    }

    static bool isHex(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // The four hex digits at `at` as a UTF-16 unit.
    std::optional<std::uint32_t> hexUnit(std::size_t at) const {
        if (at + 4 > m_text.size()) return std::nullopt;
        std::uint32_t unit = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const char c = m_text[i];
            if (!isHex(c)) return std::nullopt;
            unit = unit * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return unit;
    }

    // One UTF-8 sequence starting at m_pos (a lead byte of 0x80 or more): well formed,
    // shortest form, no surrogates, at most U+10FFFF.
    bool utf8Sequence() {
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(m_text[i]); };
        const unsigned char lead = byte(m_pos);
        int extra = 0;
        std::uint32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) extra = 1, code = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF) extra = 2, code = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4) extra = 3, code = lead & 0x07;
        else return false;
        if (m_pos + extra >= m_text.size()) return false;
        for (int i = 1; i <= extra; ++i) {
            const unsigned char next = byte(m_pos + i);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        m_pos += extra + 1;
        return true;
    }

    bool string() {
        ++m_pos;  // '"'
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') return ++m_pos, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                ++m_pos;
                if (atEnd()) return false;
                const char escaped = peek();
                if (escaped == 'u') {
                    // A surrogate escape must be a high one followed by a low one.
                    const auto unit = hexUnit(m_pos + 1);
                    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
                    m_pos += 5;
                    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                        if (m_text.substr(m_pos, 2) != "\\u") return false;
                        const auto low = hexUnit(m_pos + 2);
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
                        m_pos += 6;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos) {
                    ++m_pos;
                } else {
                    return false;
                }
            } else if (c >= 0x80) {
                if (!utf8Sequence()) return false;
            } else {
                ++m_pos;
            }
        }
        return false;
    }

    bool digits() {
        const std::size_t start = m_pos;
        while (!atEnd() && peek() >= '0' && peek() <= '9') ++m_pos;
        return m_pos > start;
    }

    bool number() {
        if (!atEnd() && peek() == '-') ++m_pos;
        if (atEnd()) return false;
        if (peek() == '0') ++m_pos;
        else if (!digits()) return false;
        if (!atEnd() && peek() == '.') {
            ++m_pos;
            if (!digits()) return false;
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++m_pos;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++m_pos;
            if (!digits()) return false;
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Plain descriptor input and output, whole or not at all.

bool readExactly(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got > 0) done += static_cast<std::size_t>(got);
        else if (got < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote > 0) done += static_cast<std::size_t>(wrote);
        else if (wrote < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The browser's side: standard output, one native message at a time.

class BrowserOutput {
public:
    // Writes one native message. The lock keeps the length and the bytes of one message
    // together against the other threads. A failed write (the browser has gone) is dropped:
    // standard input ends as well, and the main loop says goodbye.
    void write(std::string_view json) {
        const auto length = static_cast<std::uint32_t>(json.size());
        std::lock_guard guard(m_lock);
        if (writeAll(STDOUT_FILENO, reinterpret_cast<const char*>(&length), sizeof length))
            writeAll(STDOUT_FILENO, json.data(), json.size());
    }

    // Takes the output for good before the process ends: a message that a reader thread is
    // writing is finished first, so the browser never gets a length without its bytes, and
    // nothing is written after. A browser that has stopped reading altogether is not waited
    // for past the time-out.
    void finish() { static_cast<void>(m_lock.try_lock_for(kOutputFinishTimeout)); }

    void writeStatus(bool connected) {
        write(connected ? R"({"type":"status","app":"connected"})" : R"({"type":"status","app":"not-running"})");
    }

private:
    std::timed_mutex m_lock;
};

// ---------------------------------------------------------------------------------------------
// The application's side: at most one connection to the bridge socket.

// One opened connection. The descriptor is closed only when the last holder lets go, so a
// reader that outlives its connection never reads from or closes a newer one that happens to
// get the same descriptor number.
struct Link {
    explicit Link(int descriptor) : fd(descriptor) {}
    ~Link() { ::close(fd); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    const int fd;
};

class AppConnection {
public:
    enum class Announce { no, yes };

    AppConnection(std::string socketPath, BrowserOutput& browser)
        : m_socketPath(std::move(socketPath)), m_browser(browser) {}

    // True when a connection is open afterwards. One attempt runs at a time, so the main loop
    // and the reconnect thread never open two connections. Announced, a connection this call
    // opens is reported "connected" before its reader starts: the browser hears of it before
    // anything the application sends on it (its acknowledgement comes at once).
    bool connect(Announce announce) {
        if (current()) return true;
        std::lock_guard attempt(m_attemptLock);
        if (current()) return true;

        sockaddr_un address {};
        socklen_t length = 0;
        if (!BridgeSocketPath::makeAddress(m_socketPath, address, length)) return false;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            ::close(fd);
            return false;
        }
        auto link = std::make_shared<Link>(fd);
        {
            // The change and its report stay together: a loss of the new connection (a failed
            // send) is reported only after it.
            std::lock_guard status(m_statusLock);
            {
                std::lock_guard guard(m_lock);
                m_link = link;
            }
            if (announce == Announce::yes) m_browser.writeStatus(true);
        }
        std::thread([this, link] { readLoop(link); }).detach();
        return true;
    }

    // Writes `message` and a line feed, or drops it when not connected. A failed or short
    // write loses the connection.
    void send(std::string message) {
        const auto link = current();
        if (!link) return;
        message.push_back('\n');
        const ssize_t wrote = ::send(link->fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (wrote != static_cast<ssize_t>(message.size())) disconnect(link);
    }

    bool isConnected() { return current() != nullptr; }

private:
    std::shared_ptr<Link> current() {
        std::lock_guard guard(m_lock);
        return m_link;
    }

    // Ends `link` when it is still the live connection and only then reports "not-running":
    // a reader of an older connection must not contradict a newer one. The status lock spans
    // the change and its report, so a "connected" for a newer connection can only follow it.
    void disconnect(const std::shared_ptr<Link>& link) {
        std::lock_guard status(m_statusLock);
        bool wasCurrent = false;
        {
            std::lock_guard guard(m_lock);
            if (m_link == link) {
                m_link.reset();
                wasCurrent = true;
            }
        }
        if (!wasCurrent) return;
        ::shutdown(link->fd, SHUT_RDWR);  // wakes this connection's reader
        m_browser.writeStatus(false);
    }

    void readLoop(std::shared_ptr<Link> link) {
        std::string pending;
        std::vector<char> buffer(kSocketReadBytes);
        for (;;) {
            const ssize_t got = ::recv(link->fd, buffer.data(), buffer.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            pending.append(buffer.data(), static_cast<std::size_t>(got));
            std::size_t start = 0;
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                const std::string_view line(pending.data() + start, end - start);
                if (JsonChecker(line).isObject()) m_browser.write(trimmed(line));
            }
            pending.erase(0, start);
        }
        disconnect(link);
    }

    const std::string m_socketPath;
    BrowserOutput& m_browser;
    std::mutex m_lock;         // guards m_link
    std::mutex m_attemptLock;  // one connection attempt at a time
    std::mutex m_statusLock;   // a connection change and its status report stay together
    std::shared_ptr<Link> m_link;
};

int retryPeriodMs() {
    // Tests shorten the period; the browser never sets this.
    if (const char* value = std::getenv("CADENZO_BRIDGE_RETRY_MS")) {
        const int ms = std::atoi(value);
        if (ms > 0) return ms;
    }
    return kDefaultRetryMs;
}

}  // namespace

int main() {
    // A peer that has gone must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Made once and never destroyed: the other threads run until the process ends.
    auto* browser = new BrowserOutput;
    auto* connection = new AppConnection(BridgeSocketPath::path(), *browser);

    // Nothing else runs yet: a failed first attempt is the state the browser is told.
    if (!connection->connect(AppConnection::Announce::yes)) browser->writeStatus(false);

    const int retryMs = retryPeriodMs();
    std::thread([connection, retryMs] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(retryMs));
            if (!connection->isConnected()) connection->connect(AppConnection::Announce::yes);
        }
    }).detach();

    std::string message;
    for (;;) {
        std::uint32_t length = 0;
        if (!readExactly(STDIN_FILENO, reinterpret_cast<char*>(&length), sizeof length)) break;
        if (length == 0 || length > kMaxMessageBytes) break;
        message.resize(length);
        if (!readExactly(STDIN_FILENO, message.data(), length)) break;
        // A connection opened for a message is not announced: the reconnect thread announces
        // only the connections it opens itself.
        if (connection->connect(AppConnection::Announce::no)) connection->send(message);
    }

    connection->send(R"({"type":"bye"})");
    browser->finish();
    // Leave without running destructors under the feet of the other threads; every write
    // went straight to its descriptor, so nothing is left in a buffer.
    std::_Exit(0);
}
