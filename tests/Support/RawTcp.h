#pragma once

// Plain TCP connections to a local listener, made with system calls so that the test holds
// the descriptor and decides what (if anything) the peer ever says.

#include <QByteArray>
#include <QHostAddress>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RawTcp {

// A connection to 127.0.0.1:`port`; -1 when it fails. Without `wait` the connect is left in
// flight, as a client that fires many connections at once leaves it.
// With `from` (another loopback address, as 0x7F000002 for 127.0.0.2) the connection comes
// from there, as from another device.
inline int connectTo(quint16 port, bool wait = true, quint32 from = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    if (from != 0) {
        sockaddr_in source {};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(from);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && (wait || errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket, not yet connected, bound to `from`: an IPv4 loopback address (127.x.y.z) or ::1;
// `to` is set to the loopback address of the same family at `port`. -1 when it fails.
inline int boundSocket(const QHostAddress& from, quint16 port, sockaddr_storage* to, socklen_t* toLength, bool blocking) {
    bool isIPv4 = false;
    const quint32 ipv4 = from.toIPv4Address(&isIPv4);
    const int fd = ::socket(isIPv4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    sockaddr_storage source {};
    *to = sockaddr_storage{};
    if (isIPv4) {
        auto* bound = reinterpret_cast<sockaddr_in*>(&source);
        bound->sin_family = AF_INET;
        bound->sin_addr.s_addr = htonl(ipv4);
        auto* target = reinterpret_cast<sockaddr_in*>(to);
        target->sin_family = AF_INET;
        target->sin_port = htons(port);
        target->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        *toLength = sizeof(sockaddr_in);
    } else {
        auto* bound = reinterpret_cast<sockaddr_in6*>(&source);
        bound->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = from.toIPv6Address();
        std::memcpy(&bound->sin6_addr, bytes.c, sizeof bytes.c);
        auto* target = reinterpret_cast<sockaddr_in6*>(to);
        target->sin6_family = AF_INET6;
        target->sin6_port = htons(port);
        target->sin6_addr = in6addr_loopback;
        *toLength = sizeof(sockaddr_in6);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), isIPv4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connection from `from` (see boundSocket()) to the loopback listener at `port`; without
// `wait` the connect is left in flight. -1 when it fails.
inline int connectFrom(const QHostAddress& from, quint16 port, bool wait = true) {
    sockaddr_storage to {};
    socklen_t toLength = 0;
    const int fd = boundSocket(from, port, &to, &toLength, wait);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), toLength) != 0 && (wait || errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const QByteArray& bytes) {
    return ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Reads what has arrived without waiting; true once the other end has closed (end of stream
// or reset). `received` counts the bytes read.
inline bool peerClosed(int fd, qint64* received = nullptr) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            if (received) *received += count;
            continue;
        }
        if (count == 0) return true;
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
}

}  // namespace RawTcp
