#pragma once

// Plain TCP connections to a local listener, made with system calls so that the test holds
// the descriptor and decides what (if anything) the peer ever says.

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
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
