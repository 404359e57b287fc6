#include "Platform/WhisperThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(WhisperThreadPool, everyItemOfEveryRoundRunsExactlyOnce) {
    // Many short rounds back to back, as a decoder step makes them: a worker that comes late
    // to one round must not run a chunk of the next one twice or skip it.
    WhisperThreadPool pool(4);
    std::vector<std::atomic<int>> visits(997);
    for (int round = 0; round < 2000; ++round) {
        const size_t count = 1 + size_t(round * 7919) % visits.size();
        const size_t grain = 1 + size_t(round) % 13;
        for (auto& v : visits) v.store(0);
        pool.parallelFor(count, grain, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) visits[i].fetch_add(1);
        });
        for (size_t i = 0; i < visits.size(); ++i)
            ASSERT_EQ(visits[i].load(), i < count ? 1 : 0) << "round " << round << ", item " << i;
    }
}
