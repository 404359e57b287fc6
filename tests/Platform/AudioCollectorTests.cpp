#include "Platform/PocketSphinx/AudioCollector.h"

#include <gtest/gtest.h>

namespace {

std::vector<float> block(std::size_t frames, float first) {
    std::vector<float> samples(frames);
    for (float& s : samples) s = first++;
    return samples;
}

// Pieces as (samples, rate, first sample) for comparison.
struct Shape {
    std::size_t samples;
    double rate;
    float first;
    friend bool operator==(const Shape&, const Shape&) = default;
};
std::vector<Shape> shapes(const std::vector<AudioCollector::Piece>& pieces) {
    std::vector<Shape> out;
    for (const auto& p : pieces) out.push_back({p.samples.size(), p.sampleRate, p.samples.empty() ? -1.0f : p.samples.front()});
    return out;
}

}  // namespace

TEST(AudioCollector, handsOverPiecesOfAtLeastTheMinimumAndClosesAPieceWhenTheRateChanges) {
    struct Step {
        std::size_t frames;
        double rate;
        std::vector<Shape> complete;  // what this add returns
    };
    // 1,024 frames are 21.3 ms at 48 kHz and 64 ms at 16 kHz; the minimum is 40 ms.
    const Step steps[] = {
        {1024, 48000, {}},
        {1024, 48000, {{2048, 48000, 0}}},
        {1024, 48000, {}},
        {1024, 16000, {{1024, 48000, 2048}, {1024, 16000, 3072}}},
        {100, 16000, {}},
        {8000, 16000, {{8100, 16000, 4096}}},  // a long block is not cut
    };
    AudioCollector collector(0.04);
    float next = 0;
    for (const Step& step : steps) {
        const auto samples = block(step.frames, next);
        next += float(step.frames);
        EXPECT_EQ(shapes(collector.add(samples, step.rate)), step.complete) << step.frames << " at " << step.rate;
    }
    EXPECT_FALSE(collector.take());
    collector.add(block(10, 0), 48000);
    const auto rest = collector.take();
    ASSERT_TRUE(rest);
    EXPECT_EQ(shapes({*rest}), (std::vector<Shape>{{10, 48000, 0}}));
    EXPECT_FALSE(collector.take());
}
