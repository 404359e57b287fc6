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

namespace {

// The pieces a collector of 40 ms pieces, 200 ms while quiet, hands over for a run of 10 ms
// blocks at 48 kHz, in blocks: "n" is the room's noise, "S" speech 20 dB above it, "s" a murmur
// 6 dB above it.
std::vector<std::size_t> piecesInBlocks(const std::string& blocks) {
    AudioCollector collector(0.04, 0.2);
    std::vector<std::size_t> pieces;
    for (const char b : blocks) {
        const float amplitude = b == 'S' ? 0.01f : b == 's' ? 0.002f : 0.001f;
        std::vector<float> block(480);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = i % 2 ? amplitude : -amplitude;
        for (const auto& piece : collector.add(block, 48000)) pieces.push_back(piece.samples.size() / 480);
    }
    return pieces;
}

std::vector<std::size_t> operator+(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<std::size_t> times(std::size_t count, std::size_t blocks) { return std::vector<std::size_t>(count, blocks); }

}  // namespace

TEST(AudioCollector, growsThePiecesWhileTheRoomIsQuietAndHandsOverTheStartOfSpeechAtOnce) {
    const std::string room(100, 'n');
    // A start knows nothing of the room: its first half second goes in short pieces, then the
    // noise in long ones (blocks 89-100 are still collecting).
    const std::vector<std::size_t> roomPieces = times(12, 4) + times(2, 20);
    struct Case {
        const char* name;
        std::string blocks;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {"room noise", room, roomPieces},
        // The first block of speech closes the piece it joins; speech and the half second after
        // it go in short pieces, then the room in long ones again.
        {"speech after quiet", room + std::string(10, 'S') + std::string(70, 'n'),
         roomPieces + std::vector<std::size_t>{13} + times(2, 4) + times(12, 4) + times(1, 20)},
        // A murmur a little above the noise is no speech: nothing is cut short.
        {"murmur", room + std::string(30, 's'), roomPieces + times(2, 20)},
        // Speech from the very start sets the noise level itself; the start's short pieces carry it.
        {"speech from the start", std::string(30, 'S'), times(7, 4)},
    };
    for (const Case& c : cases) EXPECT_EQ(piecesInBlocks(c.blocks), c.pieces) << c.name;
}
