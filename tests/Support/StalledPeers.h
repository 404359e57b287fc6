#pragma once

// Peers that open TLS handshakes and stop, on a thread of their own: a fixed number of plain
// TCP connections to a loopback listener at `port`, each one reopened as soon as the server
// drops it (and, with a hold time, also by the peer itself once it has been open that long),
// from 127.0.0.1 or from the source addresses given (other 127.x.y.z addresses stand for other
// devices, ::1 reaches the listener over IPv6). A peer either never says anything or sends one
// ClientHello and then nothing. Everything stops by itself at the deadline, or earlier on stop().

#include "RawTcp.h"

#include <QByteArray>
#include <QHostAddress>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

class StalledPeers {
public:
    struct Source {
        QHostAddress address;
        int count = 0;
    };
    struct Options {
        quint16 port = 0;
        int count = 64;                            // from 127.0.0.1, when no sources are given
        std::vector<Source> sources;
        QByteArray firstFlight;                   // sent once connected; empty: silent
        std::chrono::milliseconds hold {0};        // the peer closes and reopens after this; 0: never
        std::chrono::seconds deadline {120};       // the loop ends by itself after this
    };

    explicit StalledPeers(Options options) : m_options(std::move(options)) {
        if (m_options.sources.empty()) m_options.sources.push_back(Source{QHostAddress(QHostAddress::LocalHost), m_options.count});
        m_thread = std::thread([this] { run(); });
    }
    ~StalledPeers() { stop(); }

    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // Connections opened so far (reopenings included) and those the server ended.
    long opened() const { return m_opened; }
    long droppedByServer() const { return m_dropped; }

private:
    using Clock = std::chrono::steady_clock;
    struct Peer {
        QHostAddress from;
        int fd = -1;
        bool connected = false;
        Clock::time_point openedAt;
    };

    void open(Peer& peer) {
        const QHostAddress from = peer.from;
        peer = Peer{};
        peer.from = from;
        peer.openedAt = Clock::now();
        sockaddr_storage address {};
        socklen_t length = 0;
        const int fd = RawTcp::boundSocket(peer.from, m_options.port, &address, &length, false);
        if (fd < 0) return;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return;
        }
        peer.fd = fd;
        ++m_opened;
    }

    static void close(Peer& peer) {
        if (peer.fd >= 0) ::close(peer.fd);
        peer.fd = -1;
    }

    void run() {
        const auto end = Clock::now() + m_options.deadline;
        std::vector<Peer> peers;
        for (const Source& source : m_options.sources)
            for (int i = 0; i < source.count; ++i) {
                peers.emplace_back();
                peers.back().from = source.address;
            }
        for (Peer& peer : peers) open(peer);
        std::vector<pollfd> polled;
        while (!m_stop && Clock::now() < end) {
            polled.clear();
            for (const Peer& peer : peers)
                polled.push_back(pollfd{peer.fd, short(peer.connected ? POLLIN : POLLOUT), 0});
            ::poll(polled.data(), polled.size(), 10);
            const auto now = Clock::now();
            for (std::size_t i = 0; i < peers.size(); ++i) {
                Peer& peer = peers[i];
                if (peer.fd < 0) {  // could not even make a socket: try again on the next round
                    open(peer);
                    continue;
                }
                const short events = polled[i].revents;
                if (!peer.connected && (events & (POLLOUT | POLLERR | POLLHUP))) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(peer.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error != 0) {
                        close(peer);
                        open(peer);
                        continue;
                    }
                    peer.connected = true;
                    if (!m_options.firstFlight.isEmpty())
                        ::send(peer.fd, m_options.firstFlight.constData(), std::size_t(m_options.firstFlight.size()), MSG_NOSIGNAL);
                } else if (peer.connected && (events & (POLLIN | POLLERR | POLLHUP)) && serverEnded(peer.fd)) {
                    ++m_dropped;
                    close(peer);
                    open(peer);
                    continue;
                }
                if (m_options.hold.count() > 0 && now - peer.openedAt >= m_options.hold) {
                    close(peer);
                    open(peer);
                }
            }
        }
        for (Peer& peer : peers) close(peer);
    }

    // Reads (and forgets) what the server sent; true once it has closed.
    static bool serverEnded(int fd) {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) continue;
            if (count == 0) return true;
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }

    Options m_options;
    std::atomic<bool> m_stop {false};
    std::atomic<long> m_opened {0};
    std::atomic<long> m_dropped {0};
    std::thread m_thread;
};
