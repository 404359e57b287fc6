#pragma once

// Plain connections from `from` (127.0.0.1 unless given) to the loopback listener at `port`
// that each begin a TLS handshake and stop: one sends its `firstFlight` (a ClientHello; nothing
// for a silent one) and then nothing more. refill() opens a new one for each that the server
// has closed, as a peer that keeps coming back does.

#include "RawTcp.h"

#include <vector>

class StalledHandshakes {
public:
    StalledHandshakes(quint16 port, int count, QByteArray firstFlight = {}, QHostAddress from = QHostAddress(QHostAddress::LocalHost))
        : m_port(port), m_firstFlight(std::move(firstFlight)), m_from(std::move(from)), m_sockets(std::size_t(count), -1) {
        refill();
    }
    ~StalledHandshakes() {
        for (int fd : m_sockets)
            if (fd >= 0) ::close(fd);
    }
    StalledHandshakes(const StalledHandshakes&) = delete;
    StalledHandshakes& operator=(const StalledHandshakes&) = delete;

    // Reopens every connection the server has closed (and opens those not open yet).
    void refill() {
        for (std::size_t i = 0; i < m_sockets.size(); ++i) {
            int& fd = m_sockets[i];
            qint64 received = 0;
            const bool closed = fd >= 0 && RawTcp::peerClosed(fd, &received);
            if (received > 0 && !m_answered[i]) {
                m_answered[i] = true;
                ++m_answeredCount;
            }
            if (fd >= 0 && !closed) continue;
            if (fd >= 0) {
                ::close(fd);
                ++m_reopened;
            }
            fd = RawTcp::connectFrom(m_from, m_port);
            m_answered[i] = false;
            if (fd >= 0 && !m_firstFlight.isEmpty()) RawTcp::sendAll(fd, m_firstFlight);
        }
    }
    // How many the server closed and were opened again.
    int reopened() const { return m_reopened; }
    // How many (reopened ones included) the server has answered, as of the last refill().
    int answered() const { return m_answeredCount; }

private:
    quint16 m_port;
    QByteArray m_firstFlight;
    QHostAddress m_from;
    std::vector<int> m_sockets;
    std::vector<bool> m_answered = std::vector<bool>(m_sockets.size(), false);
    int m_reopened = 0;
    int m_answeredCount = 0;
};
