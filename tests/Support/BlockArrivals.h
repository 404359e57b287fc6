#pragma once

// When a capture's blocks arrive, noted on its audio thread. Blocks of one piece from the
// sound server arrive back to back; pieces come tens of milliseconds apart.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

class BlockArrivals {
public:
    using Clock = std::chrono::steady_clock;

    void note() {
        std::lock_guard lock(m_mutex);
        m_times.push_back(Clock::now());
    }
    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_times.size();
    }
    // The blocks that arrived from `from` on.
    int blocksSince(Clock::time_point from) const {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_times.begin(), m_times.end(), [&](Clock::time_point t) { return t >= from; }));
    }
    // The median number of blocks in the pieces that arrived from `from` on (and before
    // `until`); 0 for none.
    int medianPieceSince(Clock::time_point from, Clock::time_point until = Clock::time_point::max()) const {
        std::lock_guard lock(m_mutex);
        std::vector<int> pieces;
        for (std::size_t i = 0; i < m_times.size(); ++i) {
            if (m_times[i] < from || m_times[i] >= until) continue;
            if (pieces.empty() || m_times[i] - m_times[i - 1] > std::chrono::milliseconds(10)) pieces.push_back(0);
            ++pieces.back();
        }
        if (pieces.empty()) return 0;
        std::nth_element(pieces.begin(), pieces.begin() + std::ptrdiff_t(pieces.size() / 2), pieces.end());
        return pieces[pieces.size() / 2];
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_times;
};
