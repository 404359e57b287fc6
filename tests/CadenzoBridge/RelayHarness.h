#pragma once

// Test helpers for the relay: the relay as a real child process on pipes, playing the
// browser, and a bare socket server playing the application.

#include "CadenzoBridge/BridgeSocketPath.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace RelayHarness {

// Generous upper bounds for events that normally take a millisecond (the largest message, a
// few hundred): they hold on a small machine under heavy load. No test sleeps on them; every
// wait ends as soon as its event comes, and none expects a time-out.
inline constexpr int kEventTimeoutMs = 30000;

inline bool waitReadable(int fd, int timeoutMs) {
    pollfd entry {fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

inline bool writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (wrote < 0 && errno == ENOTSOCK) return ::write(fd, bytes, size) == static_cast<ssize_t>(size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Reads exactly `size` bytes, each within the event time-out; false on end, error or time-out.
inline bool readExactly(int fd, void* data, std::size_t size, int timeoutMs = kEventTimeoutMs) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        if (!waitReadable(fd, timeoutMs)) return false;
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The relay program, started like the browser starts it.
class RelayProcess {
public:
    // `environment` is added to (or replaces entries of) this process's environment.
    explicit RelayProcess(const std::map<std::string, std::string>& environment) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
        std::vector<std::string> entries;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            if (!environment.count(text.substr(0, text.find('=')))) entries.push_back(text);
        }
        for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        std::string program = CADENZO_BRIDGE_PATH;
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_stdin = toChild[1];
        m_stdout = fromChild[0];
    }

    ~RelayProcess() {
        closeInput();
        closeOutput();
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    bool started() const { return m_pid > 0; }

    // One native message to the relay: native-order length, then the bytes.
    bool sendMessage(const std::string& json) {
        const auto length = static_cast<std::uint32_t>(json.size());
        return sendHeader(length) && writeAll(m_stdin, json.data(), json.size());
    }
    bool sendHeader(std::uint32_t length) { return writeAll(m_stdin, &length, sizeof length); }
    bool sendRaw(const std::string& bytes) { return writeAll(m_stdin, bytes.data(), bytes.size()); }

    // The next native message from the relay, or nothing on end or time-out.
    std::optional<std::string> readMessage(int timeoutMs = kEventTimeoutMs) {
        std::uint32_t length = 0;
        if (!readExactly(m_stdout, &length, sizeof length, timeoutMs)) return std::nullopt;
        std::string json(length, '\0');
        if (!readExactly(m_stdout, json.data(), length, timeoutMs)) return std::nullopt;
        return json;
    }

    // True when the relay has written nothing more and closed its output.
    bool outputEnded() {
        if (!waitReadable(m_stdout, kEventTimeoutMs)) return false;
        char byte;
        return ::read(m_stdout, &byte, 1) == 0;
    }

    // Waits until the relay has written output that has not been read yet.
    bool outputWaiting() {
        for (int waited = 0; waited < kEventTimeoutMs; ++waited) {
            int queued = 0;
            if (::ioctl(m_stdout, FIONREAD, &queued) != 0) return false;
            if (queued > 0) return true;
            ::usleep(1000);
        }
        return false;
    }

    // Waits until the relay has taken every byte written to its input so far.
    bool inputDrained() {
        for (int waited = 0; waited < kEventTimeoutMs; ++waited) {
            int queued = 0;
            if (::ioctl(m_stdin, FIONREAD, &queued) != 0) return false;
            if (queued == 0) return true;
            ::usleep(1000);
        }
        return false;
    }

    void closeInput() {
        if (m_stdin >= 0) ::close(m_stdin);
        m_stdin = -1;
    }
    void closeOutput() {
        if (m_stdout >= 0) ::close(m_stdout);
        m_stdout = -1;
    }

    // The exit status, or -1 when the process did not exit normally (or not in time).
    int waitForExit() {
        for (int waited = 0; waited < kEventTimeoutMs; ++waited) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(1000);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    bool m_exited = false;
};

// A listening Unix-domain socket playing the application: accepts relays, reads their lines
// and writes lines back.
class AppSocket {
public:
    explicit AppSocket(const std::string& path) : m_path(path) {
        ::unlink(path.c_str());
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0) {
            ::close(m_listener);
            m_listener = -1;
        }
    }
    ~AppSocket() {
        for (int client : m_clients) ::close(client);
        if (m_listener >= 0) ::close(m_listener);
        ::unlink(m_path.c_str());
    }
    AppSocket(const AppSocket&) = delete;
    AppSocket& operator=(const AppSocket&) = delete;

    bool listening() const { return m_listener >= 0; }

    // The next relay that connects, or -1.
    int accept(int timeoutMs = kEventTimeoutMs) {
        if (!waitReadable(m_listener, timeoutMs)) return -1;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) m_clients.push_back(client);
        return client;
    }

    // True when a relay is waiting to be accepted right now.
    bool hasWaitingClient() { return waitReadable(m_listener, 0); }

    // The next line from `client` without its line feed, or nothing on end or time-out.
    std::optional<std::string> readLine(int client) {
        std::string& pending = m_pending[client];
        for (;;) {
            const auto end = pending.find('\n');
            if (end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            if (!waitReadable(client, kEventTimeoutMs)) return std::nullopt;
            char buffer[65536];
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) return std::nullopt;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    bool write(int client, const std::string& bytes) { return writeAll(client, bytes.data(), bytes.size()); }

    void close(int client) {
        ::close(client);
        std::erase(m_clients, client);
        m_pending.erase(client);
    }

private:
    std::string m_path;
    int m_listener = -1;
    std::vector<int> m_clients;
    std::map<int, std::string> m_pending;
};

inline std::string status(const char* app) { return std::string(R"({"type":"status","app":")") + app + "\"}"; }

}  // namespace RelayHarness
