/*
 * Checks two operations on media frames: cutting, scaling and turning a picture, and drawing
 * overlays on a copy of one. Each test makes a small frame, runs the operation, turns the result
 * into a QImage through imageOf and samples pixels whose colour is known beforehand. Samples lie
 * inside flat areas, or right at an overlay's border where its placement is the point. Time stamps
 * and null input are checked beside the colours.
 */
#include "FilmFixtures.h"
#include "MediaFixtures.h"

#include "Platform/Media/MediaImage.h"
#include "Platform/Media/MediaOverlay.h"
#include "Platform/Media/MediaPictureTransform.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace FilmFixtures;

// A 160 × 120 picture in four quarters: red, lime / blue, white.
MediaFrame quarters() {
    // Each colour lasts 0.04 s, one frame at the 25 per second FFmpeg's color source uses by
    // default. hstack joins the 80 × 60 tiles into 160 × 60 rows, and vstack sets one row on the
    // other.
    const auto frames = MediaFixtures::frames(QStringLiteral(
        "color=c=red:s=80x60:d=0.04[a];color=c=lime:s=80x60:d=0.04[b];color=c=blue:s=80x60:d=0.04[c];"
        "color=c=white:s=80x60:d=0.04[d];[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack"));
    return frames.empty() ? MediaFrame() : frames.front();
}

QImage imageOf(const MediaFrame& frame) {
    MediaImageScaler scaler;
    return scaler.toImage(frame);
}

TEST(MediaPictureTransform, cutsScalesAndTurnsClockwise) {
    const MediaFrame source = quarters();
    ASSERT_FALSE(source.isNull());
    struct Case {
        const char* name;
        MediaPictureTransform::Geometry geometry;
        // Colours at the centres of the result's quarters: top-left, top-right, bottom-left,
        // bottom-right.
        ColourTest quarters[4];
    };
    // A geometry is the cut in source pixels, the clockwise turn and the size after the turn, so a
    // quarter turn of 160 × 120 asks for 120 × 160. It brings the blue from bottom-left to
    // top-left and the red from top-left to top-right.
    const Case cases[] = {
        {"as it is", {{0, 0, 160, 120}, 0, {160, 120}}, {isRed, isGreen, isBlue, isWhite}},
        {"a quarter turn", {{0, 0, 160, 120}, 90, {120, 160}}, {isBlue, isRed, isWhite, isGreen}},
        {"a half turn", {{0, 0, 160, 120}, 180, {160, 120}}, {isWhite, isBlue, isGreen, isRed}},
        {"three quarters", {{0, 0, 160, 120}, 270, {120, 160}}, {isGreen, isWhite, isRed, isBlue}},
        {"right half, smaller", {{80, 0, 80, 120}, 0, {40, 60}}, {isGreen, isGreen, isWhite, isWhite}},
        {"top half, turned", {{0, 0, 160, 60}, 90, {60, 160}}, {isRed, isRed, isGreen, isGreen}},
        {"past the edge: held inside", {{80, 60, 200, 200}, 0, {20, 20}}, {isWhite, isWhite, isWhite, isWhite}},
        // Large pictures turn on several threads.
        {"a quarter turn, larger", {{0, 0, 160, 120}, 90, {480, 640}}, {isBlue, isRed, isWhite, isGreen}},
        {"a half turn, larger", {{0, 0, 160, 120}, 180, {640, 480}}, {isWhite, isBlue, isGreen, isRed}},
        {"three quarters, larger", {{0, 0, 160, 120}, 270, {480, 640}}, {isGreen, isWhite, isRed, isBlue}},
    };
    for (const Case& c : cases) {
        MediaPictureTransform transform(c.geometry);
        const MediaFrame result = transform.apply(source);
        ASSERT_FALSE(result.isNull()) << c.name;
        EXPECT_EQ(QSize(result.width(), result.height()), c.geometry.size) << c.name;
        EXPECT_EQ(result.timeSeconds(), source.timeSeconds()) << c.name;
        const QImage image = imageOf(result);
        const int w = image.width();
        const int h = image.height();
        // A 40 × 60 result is sampled at (10, 15), (30, 15), (10, 45) and (30, 45), away from the
        // borders where scaling mixes colours.
        const QPoint centres[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(c.quarters[q](image.pixelColor(centres[q]))) << c.name << " quarter " << q << " is "
                                                                     << image.pixelColor(centres[q]).name().toStdString();
    }

    MediaError error;
    // This cut shares no pixel with the 160 × 120 source, so there is nothing to hold inside: the
    // result is null and the error is set.
    MediaPictureTransform outside({{500, 500, 10, 10}, 0, {10, 10}});
    EXPECT_TRUE(outside.apply(source, &error).isNull());
    EXPECT_FALSE(error.isNone());
    EXPECT_TRUE(MediaPictureTransform({{0, 0, 10, 10}, 0, {10, 10}}).apply(MediaFrame()).isNull());
}

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

TEST(MediaOverlay, drawsOverACopyWithItsOpacityAndColourAndStaysInside) {
    const MediaFrame black = MediaPictureTransform::blank({64, 48}, 2.5);
    ASSERT_FALSE(black.isNull());
    EXPECT_EQ(black.timeSeconds(), 2.5);

    const MediaOverlay white(filled({10, 10}, Qt::white), {5, 7});  // odd place: chroma shared with neighbours
    const MediaOverlay grey(filled({8, 8}, QColor(255, 255, 255, 128)), {40, 4});
    const MediaOverlay magenta(filled({12, 12}, QColor(216, 57, 149)), {20, 30});
    const MediaOverlay corner(filled({12, 12}, Qt::white), {-6, -6});
    const MediaOverlay edge(filled({12, 12}, Qt::white), {58, 42});
    EXPECT_EQ(white.rect(), QRect(5, 7, 10, 10));
    const MediaOverlay* all[] = {&white, &grey, &magenta, &corner, &edge};
    const MediaFrame drawn = MediaOverlay::drawn(black, all);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.timeSeconds(), 2.5);

    const QImage image = imageOf(drawn);
    // The square covers x 5 to 14 and y 7 to 16, so these are its first and last pixels. Their
    // neighbours at x 4 and 15 may be lifted by the shared chroma, hence the limit of 60 instead
    // of 30.
    EXPECT_TRUE(isWhite(image.pixelColor(5, 7)));
    EXPECT_TRUE(isWhite(image.pixelColor(14, 16)));
    EXPECT_LT(image.pixelColor(4, 7).lightness(), 60);
    EXPECT_LT(image.pixelColor(15, 16).lightness(), 60);
    // White at opacity 128 of 255 over black gives 128.
    EXPECT_NEAR(image.pixelColor(44, 8).lightness(), 128, 12);
    const QColor pink = image.pixelColor(26, 36);
    EXPECT_NEAR(pink.red(), 216, 10);
    EXPECT_NEAR(pink.green(), 57, 10);
    EXPECT_NEAR(pink.blue(), 149, 10);
    // Of the corner overlay, 12 pixels from -6, only 0 to 5 is on the picture; the one at 58, 42
    // is cut off after 63, 47.
    EXPECT_TRUE(isWhite(image.pixelColor(0, 0)));
    EXPECT_TRUE(isWhite(image.pixelColor(5, 5)));
    EXPECT_TRUE(isWhite(image.pixelColor(63, 47)));
    EXPECT_LT(image.pixelColor(30, 20).lightness(), 30);

    // The picture drawn over is shared, not changed.
    EXPECT_LT(imageOf(black).pixelColor(10, 10).lightness(), 30);
    // One null entry, as opposed to the empty list on the next line: neither may cost the caller
    // the picture.
    const MediaOverlay* none[] = {nullptr};
    EXPECT_LT(imageOf(MediaOverlay::drawn(black, std::span<const MediaOverlay* const>())).pixelColor(10, 10).lightness(), 30);
    EXPECT_FALSE(MediaOverlay::drawn(black, none).isNull());
    EXPECT_TRUE(MediaOverlay::drawn(MediaFrame(), all).isNull());
    EXPECT_TRUE(MediaOverlay(QImage(), {0, 0}).isEmpty());
}

}  // namespace
