/*
 * Checks the captions drawn over a film, from their place in the picture down to their pixels.
 * captionTool joins a frame size, the captions, an aspect and a style into timed layers, and its
 * image and frame turn a layer into a picture and the rectangle it fills. CaptionImageOverlays
 * then picks the layers due at a given time. Images are drawn at twice the size they take in the
 * film, so their pixels have to be halved before they are compared with layout numbers.
 */
#include "FilmFixtures.h"

#include "Studio/CaptionImage.h"
#include "Studio/CaptionImageOverlays.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using CaptionStyle = ExportSettings::CaptionStyle;
using FilmFixtures::count;
using StudioExporter::CaptionLayer;

// Takes the times as given, with no check that the end follows the start, so tests can build
// broken captions too. Without wordStarts the caption has no word times.
Caption caption(double start, double end, QStringList lines, QList<double> wordStarts = {}) {
    Caption result;
    result.id = QUuid::createUuid();
    result.start = start;
    result.end = end;
    result.lines = std::move(lines);
    result.wordStarts = std::move(wordStarts);
    return result;
}

// The expected numbers are shares of the frame. At 1080 × 1920 the width limit is 0.8 × 1080 = 864
// and the bottom margin 0.2 × 1920 = 384; the other shapes use 0.86 of the width and 0.08 of the
// height. The font is 0.056 × 1080 = 60.48 in full-size landscape, but 0.056 × 180 = 10.08 falls
// below the floor of 22.
TEST(CaptionImage, layoutFollowsTheFramesAspectAndSize) {
    struct Case {
        QSize size;
        Framing::Aspect aspect;
        StudioExporter::CaptionLayout layout;
    };
    const Case cases[] = {
        {{1080, 1920}, Framing::Aspect::vertical, {71.28, 864.0, 384.0, 64.8, 885.6}},
        {{1920, 1080}, Framing::Aspect::landscape, {60.48, 1651.2, 86.4, 0.0, 1920.0}},
        {{1080, 1080}, Framing::Aspect::square, {60.48, 928.8, 86.4, 0.0, 1080.0}},
        {{320, 180}, Framing::Aspect::landscape, {22.0, 275.2, 14.4, 0.0, 320.0}},
    };
    for (const Case& c : cases) {
        const auto layout = StudioExporter::captionLayout(c.size, c.aspect);
        EXPECT_NEAR(layout.fontSize, c.layout.fontSize, 1e-9) << c.size.width();
        EXPECT_NEAR(layout.maxWidth, c.layout.maxWidth, 1e-9) << c.size.width();
        EXPECT_NEAR(layout.bottom, c.layout.bottom, 1e-9) << c.size.width();
        EXPECT_NEAR(layout.bandLeft, c.layout.bandLeft, 1e-9) << c.size.width();
        EXPECT_NEAR(layout.bandWidth, c.layout.bandWidth, 1e-9) << c.size.width();
    }

    // An 800 × 200 image is a 400 × 100 layer: centred in the vertical film's band, its bottom
    // 384 pixels above the picture's bottom edge (rows counted down from the top).
    const auto vertical = StudioExporter::captionTool({1080, 1920}, {caption(0, 1, {QStringLiteral("a")})},
                                                      Framing::Aspect::vertical, CaptionStyle::clean);
    // frame takes the image's size in pixels. x is the band's middle, 64.8 + 885.6 / 2 = 507.6,
    // less half of the layer's 400; y is 1920 - 384 - 100.
    const QRectF frame = vertical.frame({800, 200});
    EXPECT_NEAR(frame.x(), 307.6, 1e-9);
    EXPECT_NEAR(frame.y(), 1436.0, 1e-9);
    EXPECT_EQ(frame.size(), QSizeF(400, 100));
    const auto landscape = StudioExporter::captionTool({1920, 1080}, {caption(0, 1, {QStringLiteral("a")})},
                                                       Framing::Aspect::landscape, CaptionStyle::clean);
    // Halving keeps fractions: 801 becomes 400.5, so x is (1920 - 400.5) / 2 = 759.75 and y is
    // 1080 - 86.4 - 50 = 943.6.
    EXPECT_EQ(landscape.frame({801, 100}), QRectF(759.75, 943.6, 400.5, 50));
}

// A range is a start and a length in UTF-16 units. Several spaces in a row make no empty word, a
// tab does not part words, and direction marks belong to their word: in the Hebrew line the two
// isolates make Hello 7 units long from 5 on, and the next word starts at 13.
TEST(CaptionImage, wordRangesAreRunsBetweenSpaces) {
    struct Case {
        const char16_t* line;
        std::vector<StudioExporter::WordRange> ranges;
    };
    const Case cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u"one", {{0, 3}}},
        {u"one two", {{0, 3}, {4, 3}}},
        {u"  lead  trail ", {{2, 4}, {8, 5}}},
        {u"שלום \u2066Hello\u2069 עולם", {{0, 4}, {5, 7}, {13, 4}}},
        {u"tab\there", {{0, 8}}},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        EXPECT_EQ(StudioExporter::wordRanges(line), c.ranges) << line.toStdString();
    }
    // Words are counted over the lines together, 2 + 1.
    EXPECT_EQ(StudioExporter::captionWordCount(caption(0, 1, {QStringLiteral("one  two"), QStringLiteral(" three ")})), 3);
}

// With the brand style and word times that fit, a word's layer runs to the next word's start and
// the last one to the caption's end: 1.4 to 1.9, then 1.9 to 2.5. Caption 3 ends before it starts
// and gets no layer, yet the caption after it keeps its index 4.
TEST(CaptionImage, layersShowEachCaptionOrEachWordInItsTime) {
    const QList<Caption> captions{
        caption(1.1, 2.5, {QStringLiteral("one two"), QStringLiteral("three")}, {1.0, 1.4, 1.9}),
        caption(3.0, 3.02, {QStringLiteral("short")}, {3.0}),
        caption(4.0, 5.0, {QStringLiteral("counts differ")}, {4.0}),
        caption(6.0, 5.5, {QStringLiteral("backwards")}),
        caption(7.0, 8.0, {QStringLiteral("tied words")}, {7.0, 7.0}),
    };
    const auto brand = StudioExporter::captionTool({1080, 1920}, captions, Framing::Aspect::vertical, CaptionStyle::brand);
    const std::vector<CaptionLayer> expected{
        {0, 0, 1.1, 0.3}, {0, 1, 1.4, 0.5}, {0, 2, 1.9, 0.6},  // the first word raised to the caption's start
        {1, 0, 3.0, 0.04},                                      // 0.02 s is shown for 0.04 s
        {2, std::nullopt, 4.0, 1.0},                            // word times that do not fit: one layer
        {4, 1, 7.0, 1.0},                                       // a word of no length gets none
    };
    ASSERT_EQ(brand.layers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(brand.layers[i].caption, expected[i].caption) << i;
        EXPECT_EQ(brand.layers[i].highlight, expected[i].highlight) << i;
        EXPECT_NEAR(brand.layers[i].begin, expected[i].begin, 1e-12) << i;
        EXPECT_NEAR(brand.layers[i].duration, expected[i].duration, 1e-12) << i;
    }

    const auto clean = StudioExporter::captionTool({1080, 1920}, captions, Framing::Aspect::vertical, CaptionStyle::clean);
    // The clean style highlights no word, so a caption gets one layer at most: captions 0, 1, 2
    // and 4. The first lasts 2.5 - 1.1 = 1.4 s, whatever its word times are.
    ASSERT_EQ(clean.layers.size(), 4u);
    EXPECT_EQ(clean.layers[0].highlight, std::nullopt);
    EXPECT_NEAR(clean.layers[0].duration, 1.4, 1e-12);
    EXPECT_EQ(clean.layers[3].caption, 4);
}

QColor colourAt(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Where the highlighted word is drawn: the mean x of the magenta pixels, as a share of the
// image's width.
double highlightPlace(const QString& line, int word) {
    const QImage image = StudioExporter::captionImage(caption(0, 1, {line}), CaptionStyle::brand, word, 22.0, 1000.0);
    const auto magenta = count(image, image.rect(), FilmFixtures::isMagenta);
    // Enough magenta has to be there first, because the mean of a few stray pixels would say
    // nothing about the word's place.
    EXPECT_GT(magenta.pixels, 100) << line.toStdString() << " " << word;
    return magenta.meanX / image.width();
}

TEST(CaptionImage, imageMeasuresItsLinesAndHighlightsWordsInReadingOrder) {
    // Font 22 doubled: padding 15.4 above and below, lines 57.2 high.
    const Caption twoLines = caption(0, 1, {QStringLiteral("Hello there"), QStringLiteral("world")});
    const QImage image = StudioExporter::captionImage(twoLines, CaptionStyle::clean, std::nullopt, 22.0, 1000.0);
    ASSERT_FALSE(image.isNull());
    // The sum is 145.2 and an image has whole rows, hence the tolerance of 1.
    EXPECT_NEAR(image.height(), 2 * 15.4 + 2 * 57.2, 1.0);
    const QImage oneLine = StudioExporter::captionImage(caption(0, 1, {QStringLiteral("Hello there")}), CaptionStyle::clean,
                                                        std::nullopt, 22.0, 1000.0);
    EXPECT_EQ(oneLine.width(), image.width());  // the widest line decides
    EXPECT_LT(StudioExporter::captionImage(caption(0, 1, {QStringLiteral("world")}), CaptionStyle::clean, std::nullopt,
                                           22.0, 1000.0).width(), image.width());

    // Clean: paper-white text with a dark shadow below it, no background.
    EXPECT_EQ(qAlpha(image.pixel(1, image.height() / 2)), 0);
    EXPECT_GT(count(image, image.rect(), FilmFixtures::isWhite).pixels, 200);
    // A fully clear pixel can read as black as well, so the alpha test keeps the empty background
    // out of the count.
    const auto shadow = count(image, image.rect(), [](QColor c) { return c.alpha() > 40 && c.lightness() < 60; });
    EXPECT_GT(shadow.pixels, 200);

    // Box: navy text on a rounded paper box whose corners stay clear.
    const QImage boxed = StudioExporter::captionImage(twoLines, CaptionStyle::box, std::nullopt, 22.0, 1000.0);
    EXPECT_EQ(qAlpha(boxed.pixel(0, 0)), 0);
    // At half height the rounding of the corners has ended, so three pixels in from the left is
    // already paper.
    EXPECT_TRUE(FilmFixtures::isWhite(colourAt(boxed, 3, boxed.height() / 2)));
    EXPECT_GT(count(boxed, boxed.rect(), [](QColor c) { return c.blue() < 90 && c.red() < 40 && c.alpha() == 255; }).pixels, 100);

    // Word by word, in each line's reading direction: Latin left to right, Hebrew and a line
    // of digits right to left.
    EXPECT_LT(highlightPlace(QStringLiteral("one two three"), 0), 0.3);
    EXPECT_GT(highlightPlace(QStringLiteral("one two three"), 2), 0.7);
    // Word indices follow the order of the text, not the screen: word 0 of the Hebrew line stands
    // at the right and word 2 at the left.
    EXPECT_GT(highlightPlace(QStringLiteral("אחת שתיים שלוש"), 0), 0.7);
    EXPECT_LT(highlightPlace(QStringLiteral("אחת שתיים שלוש"), 2), 0.3);
    EXPECT_GT(highlightPlace(QStringLiteral("1 2 3"), 0), 0.6);
    // Counted over all lines: word 2 is the second line's only word.
    const QImage second = StudioExporter::captionImage(caption(0, 1, {QStringLiteral("one two"), QStringLiteral("three")}),
                                                       CaptionStyle::brand, 2, 22.0, 1000.0);
    // With two lines of equal height the image's middle parts them, so the upper half holds the
    // first line alone.
    EXPECT_EQ(count(second, QRect(0, 0, second.width(), second.height() / 2), FilmFixtures::isMagenta).pixels, 0);
    EXPECT_GT(count(second, QRect(0, second.height() / 2, second.width(), second.height()), FilmFixtures::isMagenta).pixels, 100);
    // Index 3 lies past the only word, and then nothing is highlighted.
    const QImage past = StudioExporter::captionImage(caption(0, 1, {QStringLiteral("one")}), CaptionStyle::brand, 3, 22.0, 1000.0);
    EXPECT_EQ(count(past, past.rect(), FilmFixtures::isMagenta).pixels, 0);
}

// The width limit is in film pixels and the image has twice as many, so a limit of 400 allows 800.
// The lower bound of 700 shows that shrinking stops once the line fits.
TEST(CaptionImage, tooWideLinesShrinkTheFontDownToTwelve) {
    const Caption wide = caption(0, 1, {QStringLiteral("a line that is far too wide for the picture it goes on")});
    const QImage natural = StudioExporter::captionImage(wide, CaptionStyle::clean, std::nullopt, 40.0, 10000.0);
    const QImage fitted = StudioExporter::captionImage(wide, CaptionStyle::clean, std::nullopt, 40.0, 400.0);
    EXPECT_LE(fitted.width(), 800);
    EXPECT_GT(fitted.width(), 700);
    EXPECT_LT(fitted.height(), natural.height());
    // At 12 points the line is drawn however wide it is.
    const QImage smallest = StudioExporter::captionImage(wide, CaptionStyle::clean, std::nullopt, 40.0, 50.0);
    EXPECT_GT(smallest.width(), 100);
    // Padding and line height follow the shrunken font: 12 doubled is 24, so 2 × 8.4 + 31.2 = 48.
    EXPECT_NEAR(smallest.height(), 2 * 0.35 * 24 + 1.3 * 24, 1.0);
}

// A layer is due from its begin up to, but not including, its end: at 2.0 the first caption is
// gone and at 3.0 the second.
TEST(CaptionImage, overlaysAreMadeWhenTheirTimeComesAndPlacedAtHalfSize) {
    const QList<Caption> captions{caption(1.0, 2.0, {QStringLiteral("first")}), caption(1.5, 3.0, {QStringLiteral("second")})};
    const auto tool = StudioExporter::captionTool({320, 180}, captions, Framing::Aspect::landscape, CaptionStyle::clean);
    StudioExporter::CaptionImageOverlays overlays(tool);
    EXPECT_TRUE(overlays.at(0.5).empty());
    const auto one = overlays.at(1.2);
    ASSERT_EQ(one.size(), 1u);
    const QImage image = tool.image(tool.layers[0]);
    const QRectF frame = tool.frame(image.size());
    EXPECT_EQ(one[0]->rect(), QRect(int(std::lround(frame.x())), int(std::lround(frame.y())),
                                    int(std::lround(frame.width())), int(std::lround(frame.height()))));
    // QRect::bottom() is top + height - 1, hence the + 1. For an image 88 rows high the frame is
    // 44 high at y = 121.6, which rounds to 122, and 122 + 44 = 166.
    EXPECT_EQ(one[0]->rect().bottom() + 1, 180 - 14);  // 14.4 above the bottom, rounded
    ASSERT_EQ(overlays.at(1.6).size(), 2u);
    // Adding 1 before the whole-number division rounds an odd width's half up, as lround does: 801
    // gives 401.
    EXPECT_EQ(overlays.at(1.6)[1]->rect().width(), (tool.image(tool.layers[1]).width() + 1) / 2);
    EXPECT_EQ(overlays.at(2.0).size(), 1u);
    EXPECT_TRUE(overlays.at(3.0).empty());
}

// The word images of a caption made together (as the export makes them) are the images made
// one by one.
TEST(CaptionImage, aCaptionsImagesMadeTogetherMatchThoseMadeOneByOne) {
    Caption twoLines = caption(0.0, 2.0, {QStringLiteral("one two"), QStringLiteral("three")});
    // Three times for three words, so the tool makes one layer per word; another count would leave
    // a single layer.
    twoLines.wordStarts = {0.0, 0.5, 1.0};
    const auto tool = StudioExporter::captionTool({320, 180}, {twoLines}, Framing::Aspect::landscape, CaptionStyle::brand);
    ASSERT_EQ(tool.layers.size(), 3u);
    std::vector<std::optional<int>> highlights;
    for (const auto& layer : tool.layers) highlights.push_back(layer.highlight);
    // The drawing without a highlight joins the batch, so the empty optional is compared as well.
    highlights.push_back(std::nullopt);
    // The 0 is the caption's index in the tool, and the images come back in the order of the
    // highlights.
    const std::vector<QImage> together = tool.images(0, highlights);
    ASSERT_EQ(together.size(), highlights.size());
    for (std::size_t k = 0; k < highlights.size(); ++k) {
        // The tool's own font size and width limit are passed on, since the images can be equal
        // pixel by pixel only when both ways start from the same layout.
        const QImage alone = StudioExporter::captionImage(twoLines, CaptionStyle::brand, highlights[k],
                                                          tool.layout.fontSize, tool.layout.maxWidth);
        ASSERT_FALSE(alone.isNull());
        EXPECT_EQ(together[k], alone) << k;
    }
    // Without this, drawing that ignored the highlight both times would pass the comparisons
    // above.
    EXPECT_NE(together[0], together[1]);
}

}  // namespace
