/*
 * Approximates a Gaussian blur with box averages in both directions, rewriting the image's pixels
 * in place. gaussian() derives three radii from sigma, then for each radius sweeps the rows and
 * afterwards the columns. Both sweeps use boxRun(), which differs between them only in its stride.
 */
#include "ImageBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Radii of three box passes whose sum approximates a Gaussian of deviation sigma.
std::array<int, 3> boxRadii(double sigma) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    // Counts the passes that take the narrower window. For sigma 2, ideal is about 4.12, so lower
    // is 3 and upper 5; m rounds 1.5 to 2, giving radii 1, 1 and 2.
    const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i) radii[size_t(i)] = std::max(((i < m ? lower : upper) - 1) / 2, 0);
    return radii;
}

// One box pass along a run of `count` pixels `stride` apart, all four channels.
void boxRun(quint32* data, int count, int stride, int radius, std::vector<quint32>& line) {
    if (radius <= 0 || count <= 0) return;
    line.resize(size_t(count));
    // The run is copied first because results written into data would otherwise feed back into the
    // sliding sum.
    for (int i = 0; i < count; ++i) line[size_t(i)] = data[i * stride];
    const int window = 2 * radius + 1;
    std::array<int, 4> sum{};
    const auto add = [&](quint32 p, int sign) {
        for (int c = 0; c < 4; ++c) sum[size_t(c)] += sign * int((p >> (8 * c)) & 0xff);
    };
    // Pixels beyond the ends count as transparent, so the blur fades out at the image border.
    const auto at = [&](int i) { return (i < 0 || i >= count) ? 0u : line[size_t(i)]; };
    for (int i = -radius; i <= radius; ++i) add(at(i), 1);
    for (int i = 0; i < count; ++i) {
        quint32 out = 0;
        for (int c = 0; c < 4; ++c) out |= quint32(std::clamp((sum[size_t(c)] + window / 2) / window, 0, 255)) << (8 * c);
        data[i * stride] = out;
        add(at(i + radius + 1), 1);
        add(at(i - radius), -1);
    }
}

}  // namespace

namespace ImageBlur {

void gaussian(QImage& image, double sigma) {
    if (image.isNull() || sigma <= 0.1) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    const int stride = int(image.bytesPerLine() / 4);
    // bits() detaches a shared QImage, so copies held elsewhere keep their pixels.
    auto* bits = reinterpret_cast<quint32*>(image.bits());
    std::vector<quint32> line;
    for (int radius : boxRadii(sigma)) {
        for (int y = 0; y < h; ++y) boxRun(bits + y * stride, w, 1, radius, line);
        for (int x = 0; x < w; ++x) boxRun(bits + x, h, stride, radius, line);
    }
}

}  // namespace ImageBlur
