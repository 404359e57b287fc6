#include "Platform/Whisper/WhisperThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(WhisperThreadPool, everyItemOfEveryRoundRunsExactlyOnce) {
    // Many short rounds back to back, as a decoder step makes them, then rounds far enough apart
    // that the workers block between them, and rounds where one chunk outlasts the caller's
    // active wait: a worker that comes late to one round must not run a chunk of the next one
    // twice or skip it, and no wake-up may be lost.
    struct Case {
        const char* what;
        int rounds;
        std::chrono::microseconds between;
        std::chrono::microseconds slowChunk;
    };
    const Case cases[] = {
        {"back to back", 2000, {}, {}},
        {"workers asleep between rounds", 8, std::chrono::microseconds(300), {}},
        {"the caller waits for a slow chunk", 8, {}, std::chrono::microseconds(300)},
    };
    WhisperThreadPool pool(4);
    std::vector<std::atomic<int>> visits(997);
    for (const Case& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            const size_t count = 1 + size_t(round * 7919) % visits.size();
            const size_t grain = 1 + size_t(round) % 13;
            for (auto& v : visits) v.store(0);
            std::this_thread::sleep_for(c.between);
            pool.parallelFor(count, grain, [&](size_t begin, size_t end) {
                if (begin == 0) std::this_thread::sleep_for(c.slowChunk);
                for (size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
            });
            for (size_t i = 0; i < visits.size(); ++i)
                ASSERT_EQ(visits[i].load(), i < count ? 1 : 0) << c.what << ", round " << round << ", item " << i;
        }
    }
}
