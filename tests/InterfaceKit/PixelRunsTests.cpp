#include "InterfaceKit/PixelRuns.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

namespace {

// The raster engine's x × a / 255 for one 8-bit channel.
quint32 channelMul(quint32 x, quint32 a) {
    const quint32 t = x * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

// A premultiplied pixel, channel by channel: colour × coverage, and that over `under` (the
// raster engine's source over).
quint32 expected(quint32 colour, quint8 coverage, std::optional<quint32> under) {
    quint32 source[4], out = 0;
    for (int c = 0; c < 4; ++c) source[c] = channelMul((colour >> (8 * c)) & 0xff, coverage);
    for (int c = 0; c < 4; ++c) {
        quint32 v = source[c];
        if (under) v += channelMul((*under >> (8 * c)) & 0xff, 255 - source[3]);
        out |= v << (8 * c);
    }
    return out;
}

// A random premultiplied colour: no channel above its alpha; the extremes come up often.
quint32 premultiplied(std::mt19937& random) {
    const quint32 picks[] = {0, 1, 127, 128, 254, 255};
    const quint32 alpha = random() % 3 ? random() % 256 : picks[random() % 6];
    quint32 pixel = alpha << 24;
    for (int c = 0; c < 3; ++c) pixel |= (alpha ? random() % (alpha + 1) : 0) << (8 * c);
    return pixel;
}

// Runs of every length up to three times the four pixels taken at once, at every offset, so the
// pixels left over after the groups of four meet the same rule; nothing before a run is touched.
TEST(PixelRuns, everyPixelAsTheRasterEngineRoundsIt) {
    std::mt19937 random(11);
    for (int length = 0; length <= 13; ++length) {
        for (int offset = 0; offset < 4; ++offset) {
            std::vector<quint32> colour(std::size_t(offset + length)), under(colour.size()), mask(colour.size());
            std::vector<quint8> coverage(colour.size());
            for (std::size_t i = 0; i < colour.size(); ++i) {
                colour[i] = premultiplied(random);
                under[i] = (i / 4) % 3 == 1 ? 0 : premultiplied(random);  // clear stretches too (a text's gaps)
                // Stretches of opaque mask (a fade's middle) beside any other.
                mask[i] = (i / 4) % 2 ? 0xff000000 | (random() & 0xffffff) : premultiplied(random);
                coverage[i] = quint8(i % 5 == 0 ? (i % 2 ? 255 : 0) : random() % 256);
            }
            std::vector<quint32> put(colour.size(), 0xdeadbeef), over = under, kept = under;
            PixelRuns::put(put.data() + offset, colour.data() + offset, coverage.data() + offset, length);
            PixelRuns::over(over.data() + offset, colour.data() + offset, coverage.data() + offset, length);
            PixelRuns::keep(kept.data() + offset, mask.data() + offset, length);
            for (int i = 0; i < offset + length; ++i) {
                const std::size_t k = std::size_t(i);
                if (i < offset) {
                    EXPECT_EQ(put[k], 0xdeadbeef) << "written before the run";
                    EXPECT_EQ(over[k], under[k]) << "written before the run";
                    EXPECT_EQ(kept[k], under[k]) << "written before the run";
                    continue;
                }
                EXPECT_EQ(put[k], expected(colour[k], coverage[k], std::nullopt)) << length << " at " << i;
                EXPECT_EQ(over[k], expected(colour[k], coverage[k], under[k])) << length << " at " << i;
                EXPECT_EQ(kept[k], expected(under[k], quint8(mask[k] >> 24), std::nullopt)) << length << " at " << i;
            }
        }
    }
}

}  // namespace
