/*
 * Checks the ribbed glass picture at two levels: the pixel filter on a made-up image, and the
 * widget that keeps the rendered result. The widget tests compare its picture with a direct render
 * of the same size and flute, after changes of size, flute and layout direction.
 */
#include "InterfaceKit/FlutedBackdrop.h"

#include <gtest/gtest.h>

TEST(FlutedBackdrop, ribsReadOnlyTheirOwnRowWithinOneRibWidth) {
    // A flat field with one bright column: the glass may move it sideways by at most one rib
    // width and never up or down.
    const Tokens::Flute flute{13, 0.55, 0.0, 0.0};
    QImage field(200, 40, QImage::Format_RGB32);
    field.fill(Qt::black);
    // Only rows 0 to 19 are lit, so a lit pixel at row 20 or below must have come from another
    // row.
    for (int y = 0; y < 20; ++y) field.setPixel(100, y, qRgb(255, 255, 255));
    const QImage glass = FlutedBackdrop::applyFlute(field, flute);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool lit = qRed(glass.pixel(x, y)) > 0;
            if (lit) {
                EXPECT_LT(y, 20) << x << "," << y;
                // With ribs 13 pixels wide, light from column 100 may land on columns 87 to 113.
                EXPECT_LE(std::abs(x - 100), 13) << x << "," << y;
            }
        }
}

TEST(FlutedBackdrop, theStillPictureIsCachedPerSizeAndFlute) {
    FlutedBackdrop backdrop(Tokens::Flute{13, 0.55, 0.22, 0.16});
    backdrop.resize(320, 200);
    const QImage first = backdrop.picture();
    EXPECT_EQ(first.size(), QSize(320, 200));
    // Equal cache keys mean the same image data was handed out again; a fresh render with equal
    // pixels would have another key.
    EXPECT_EQ(backdrop.picture().cacheKey(), first.cacheKey());
    EXPECT_EQ(first, FlutedBackdrop::render(QSize(320, 200), backdrop.flute(), false));
    backdrop.setFlute(Tokens::Flute{16, 0.45, 0.18, 0.12});
    EXPECT_NE(backdrop.picture(), first);
    backdrop.resize(100, 80);
    EXPECT_EQ(backdrop.picture().size(), QSize(100, 80));
}

TEST(FlutedBackdrop, aRightToLeftWindowMirrorsThePicture) {
    FlutedBackdrop backdrop(Tokens::Flute{13, 0.55, 0.22, 0.16});
    backdrop.resize(320, 200);
    backdrop.setLayoutDirection(Qt::RightToLeft);
    const QImage mirrored = FlutedBackdrop::render(QSize(320, 200), backdrop.flute(), false).mirrored(true, false);
    EXPECT_EQ(backdrop.picture(), mirrored);
    // Switching back must bring the unmirrored picture again, so a cached mirrored one may not
    // outlive the change of direction.
    backdrop.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(backdrop.picture(), FlutedBackdrop::render(QSize(320, 200), backdrop.flute(), false));
}
