#pragma once

// A network path with latency in front of a loopback listener, on a thread of its own: each
// connection to port() is relayed to 127.0.0.1:`target` (the listener sees it come from
// 127.0.0.1), and every chunk of bytes, either way, is passed on `oneWay` after it arrived, as
// a phone on a wireless network answers a round trip later than a local program would. When
// one end closes, the other is closed `oneWay` later.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

class LatencyRelay {
public:
    LatencyRelay(quint16 target, std::chrono::milliseconds oneWay) : m_target(target), m_oneWay(oneWay) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~LatencyRelay() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) ::close(m_listener);
    }
    LatencyRelay(const LatencyRelay&) = delete;
    LatencyRelay& operator=(const LatencyRelay&) = delete;

    // 0 when the relay could not listen.
    quint16 port() const { return m_port; }

private:
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the end of the stream
    };
    struct Direction {
        int from = -1;
        int to = -1;
        std::deque<Chunk> queued;
        bool ended = false;
    };
    struct Pair {
        Direction up;    // client to listener
        Direction down;  // listener to client
        bool closed = false;
    };

    static sockaddr_in loopback(quint16 port) {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void run() {
        std::vector<Pair> pairs;
        std::vector<pollfd> polled;
        while (!m_stop) {
            polled.assign(1, pollfd{m_listener, POLLIN, 0});
            for (const Pair& pair : pairs) {
                polled.push_back(pollfd{pair.closed || pair.up.ended ? -1 : pair.up.from, POLLIN, 0});
                polled.push_back(pollfd{pair.closed || pair.down.ended ? -1 : pair.down.from, POLLIN, 0});
            }
            ::poll(polled.data(), polled.size(), 2);
            const Clock::time_point now = Clock::now();
            if (polled[0].revents & POLLIN) accept(pairs);
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                Pair& pair = pairs[i];
                if (pair.closed) continue;
                if (i * 2 + 2 < polled.size()) {
                    read(pair.up, polled[1 + i * 2].revents, now);
                    read(pair.down, polled[2 + i * 2].revents, now);
                }
                if (!deliver(pair.up, now) || !deliver(pair.down, now)) {
                    ::close(pair.up.from);
                    ::close(pair.down.from);
                    pair.closed = true;
                }
            }
        }
        for (Pair& pair : pairs) {
            if (pair.closed) continue;
            ::close(pair.up.from);
            ::close(pair.down.from);
        }
    }

    void accept(std::vector<Pair>& pairs) {
        for (;;) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) return;
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = loopback(m_target);
            if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                if (upstream >= 0) ::close(upstream);
                ::close(client);
                continue;
            }
            Pair pair;
            pair.up.from = client;
            pair.up.to = upstream;
            pair.down.from = upstream;
            pair.down.to = client;
            pairs.push_back(std::move(pair));
        }
    }

    void read(Direction& direction, short events, Clock::time_point now) {
        if (direction.ended || !(events & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[16384];
        const ssize_t count = ::recv(direction.from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            direction.queued.push_back(Chunk{now + m_oneWay, std::string(buffer, std::size_t(count))});
        } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            direction.ended = true;
            direction.queued.push_back(Chunk{now + m_oneWay, {}});
        }
    }

    // Passes on what is due; false once the end of the stream is due.
    static bool deliver(Direction& direction, Clock::time_point now) {
        while (!direction.queued.empty() && direction.queued.front().due <= now) {
            const Chunk& chunk = direction.queued.front();
            if (chunk.bytes.empty()) return false;
            ::send(direction.to, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL);
            direction.queued.pop_front();
        }
        return true;
    }

    quint16 m_target;
    std::chrono::milliseconds m_oneWay;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};
