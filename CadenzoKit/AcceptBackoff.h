#pragma once

#include <algorithm>
#include <chrono>

// How long an accept loop pauses after failed accepts. A failure that repeats at once (out of
// descriptors, with the connection still waiting in the backlog) would otherwise spin a core;
// the pause doubles with each failure in a row, up to a ceiling, and a success starts afresh.
class AcceptBackoff {
public:
    static constexpr std::chrono::milliseconds kFirstDelay {10};
    static constexpr std::chrono::milliseconds kLongestDelay {1000};

    // Call after a failed accept: the pause to take before the next one.
    std::chrono::milliseconds failed() {
        const auto delay = m_next;
        m_next = std::min(m_next * 2, kLongestDelay);
        return delay;
    }

    // Call after a successful accept.
    void succeeded() { m_next = kFirstDelay; }

private:
    std::chrono::milliseconds m_next = kFirstDelay;
};
