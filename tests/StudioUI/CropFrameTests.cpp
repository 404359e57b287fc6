/*
 * Checks three widgets by drawing them into images, sending them mouse events and reading their
 * properties. The crop frame tests build a frame of 800 × 450, give it a framing, and then either
 * finish its fade and sample pixels or drag across it and count its signals. A landscape framing
 * must leave the picture and the mouse alone, while a vertical one dims, outlines and takes drags.
 * The remaining tests check the rectangle that makes a camera picture fill its view, and the level
 * meter's size, accessible value, segment colours and direction.
 */
#include "InterfaceKit/Tokens.h"
#include "StudioUI/CameraPreview.h"
#include "StudioUI/CropFrame.h"
#include "StudioUI/LevelMeter.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The crop frame drawn over a plain grey picture of 800 × 450.
QImage painted(CropFrame& frame) {
    // The image has the size the tests give the frame, so a pixel's coordinates are also widget
    // coordinates.
    QImage image(800, 450, QImage::Format_ARGB32);
    image.fill(QColor(128, 128, 128));
    // DrawChildren without DrawWindowBackground keeps the widget's own background from being
    // painted over the grey, which the dimming and the clear middle are measured against.
    frame.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void mouse(QWidget& widget, QEvent::Type type, QPointF at) {
    // Qt reports the buttons still held after the event, so a release must no longer include the
    // left button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and its effects can be checked right after the call.
    QApplication::sendEvent(&widget, &event);
}

void drag(QWidget& widget, QPointF from, QPointF to) {
    mouse(widget, QEvent::MouseButtonPress, from);
    // Four equal steps, so a drag from x 400 to 500 passes 425, 450 and 475 and the frame sees
    // several moves, not one jump.
    for (int i = 1; i <= 4; ++i) mouse(widget, QEvent::MouseMove, from + (to - from) * i / 4.0);
    mouse(widget, QEvent::MouseButtonRelease, to);
}

// Runs the frame's fade to its end at once instead of waiting for it.
void settle(CropFrame& frame) {
    // Finds the fade as a child object of the frame. Setting a running animation to its full
    // duration applies its end value and stops it, so no event loop is needed.
    for (auto* animation : frame.findChildren<QVariantAnimation*>())
        if (animation->state() == QAbstractAnimation::Running) animation->setCurrentTime(animation->duration());
}

const Framing kVertical{Framing::Aspect::vertical, 0.5, 0.5};

TEST(CropFrame, dimsOutsideTheRectangleAndOutlinesIt) {
    CropFrame frame;
    frame.resize(800, 450);
    frame.setFraming(kVertical);
    // A 9:16 strip of height 450 is 253.125 wide, here 253. Centred, it leaves 547 / 2 = 273.5 on
    // the left, here 273.
    ASSERT_EQ(frame.cropRect(), QRectF(273, 0, 253, 450));
    // Appearing fades in; the picture below is taken at the end of the fade.
    EXPECT_LT(frame.visibility(), 1.0);
    settle(frame);
    // The pixel values below hold at full visibility only, so the test stops here if the fade has
    // not ended.
    ASSERT_EQ(frame.visibility(), 1.0);
    const QImage image = painted(frame);

    // Black at 55% opacity over grey 128 leaves 128 × 0.45 = 57.6, rounded to 58. The checks allow
    // 2 either way for blending.
    const int dimmed = int(std::lround(128 * (1 - 0.55)));
    EXPECT_NEAR(image.pixelColor(100, 225).red(), dimmed, 2);
    EXPECT_NEAR(image.pixelColor(700, 225).red(), dimmed, 2);
    EXPECT_EQ(image.pixelColor(400, 225), QColor(128, 128, 128)) << "the crop rectangle stays clear";
    // The outline runs along the rectangle's edges, in paper.
    EXPECT_GT(image.pixelColor(272, 225).red(), 150);
    // 526 is 273 + 253, the first pixel past the rectangle, as 272 is the last before it. A value
    // above 150 is brighter than both the plain grey and the dimmed 58, so it can come from the
    // outline alone.
    EXPECT_GT(image.pixelColor(526, 225).red(), 150);
    // Five pixels left of the rectangle the dimming is back, which keeps the outline thin.
    EXPECT_NEAR(image.pixelColor(268, 225).red(), dimmed, 2);
}

TEST(CropFrame, aDragMovesTheCentreAndCommitsOnceAtItsEnd) {
    CropFrame frame;
    frame.resize(800, 450);
    frame.setFraming(kVertical);
    QSignalSpy edited(&frame, &CropFrame::framingEdited);
    QSignalSpy committed(&frame, &CropFrame::committed);

    // This moves 5 across and 3 down, about 5.8 in all, which stays under the threshold and must
    // count as no drag.
    drag(frame, {400, 225}, {405, 228});
    EXPECT_EQ(edited.count(), 0) << "shorter than 10 pt";
    EXPECT_EQ(committed.count(), 0);

    drag(frame, {400, 225}, {500, 225});
    // Edits are reported while the drag is under way, but the commit comes once, after the
    // release.
    ASSERT_GE(edited.count(), 2);
    // 100 of 800 pixels is 0.125 of the width, added to the starting centre of 0.5.
    EXPECT_DOUBLE_EQ(frame.framing().centerX, 0.625);
    EXPECT_DOUBLE_EQ(edited.last().at(0).value<Framing>().centerX, 0.625);
    EXPECT_EQ(committed.count(), 1);

    // The next drag starts where this one left the centre; far past the edge it stops at 1.
    drag(frame, {100, 100}, {2000, 100});
    // From 0.625 the drag would add 1900 / 800 = 2.375, so the result shows the limit at 1.
    EXPECT_DOUBLE_EQ(frame.framing().centerX, 1.0);
    // At centre 1 the rectangle still lies wholly inside the picture: 547 + 253 = 800.
    EXPECT_EQ(frame.cropRect(), QRectF(547, 0, 253, 450));
    EXPECT_EQ(committed.count(), 2);
}

TEST(CropFrame, aLandscapeFramingDrawsNothingAndLetsClicksThrough) {
    CropFrame frame;
    frame.resize(800, 450);
    frame.setFraming(Framing{Framing::Aspect::landscape, 0.5, 0.5});
    EXPECT_TRUE(frame.testAttribute(Qt::WA_TransparentForMouseEvents));
    const QImage image = painted(frame);
    EXPECT_EQ(image.pixelColor(100, 225), QColor(128, 128, 128));

    QSignalSpy edited(&frame, &CropFrame::framingEdited);
    // The helper sends events straight to the widget, past the hit testing that the attribute
    // controls, so the frame itself must ignore the drag too.
    drag(frame, {400, 225}, {500, 225});
    EXPECT_EQ(edited.count(), 0);

    // Turning to vertical fades the frame in and takes drags again; back to landscape fades it out.
    frame.setFraming(kVertical);
    EXPECT_FALSE(frame.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_LT(frame.visibility(), 1.0);
    frame.setFraming(Framing{Framing::Aspect::landscape, 0.5, 0.5});
    // The mouse is let through as soon as the framing changes, without waiting for the fade-out to
    // end.
    EXPECT_TRUE(frame.testAttribute(Qt::WA_TransparentForMouseEvents));
    settle(frame);
    EXPECT_EQ(frame.visibility(), 0.0);
}

TEST(CameraPreview, picturesFillTheViewCutAtTheLongSides) {
    struct Case {
        QSizeF image;
        QRectF bounds;
        QRectF expected;
    };
    // The larger of the two ratios sets the scale and the excess is split evenly. For 1280 × 720
    // in 400 × 400 the height decides: 400 / 720 gives a width of 711.1, so x is (400 − 711.1) / 2
    // = −155.6. For 640 × 480 in 800 × 450 the width decides: 1.25 gives a height of 600, so y is
    // −75.
    const Case cases[] = {
        {{1280, 720}, {0, 0, 800, 450}, {0, 0, 800, 450}},
        {{1280, 720}, {0, 0, 400, 400}, {-155.5555555555556, 0, 711.1111111111111, 400}},
        {{640, 480}, {0, 0, 800, 450}, {0, -75, 800, 600}},
    };
    for (const Case& c : cases) {
        const QRectF rect = CameraPreview::fillRect(c.image, c.bounds);
        EXPECT_NEAR(rect.x(), c.expected.x(), 1e-6);
        EXPECT_NEAR(rect.y(), c.expected.y(), 1e-6);
        EXPECT_NEAR(rect.width(), c.expected.width(), 1e-6);
        EXPECT_NEAR(rect.height(), c.expected.height(), 1e-6);
    }
}

TEST(LevelMeter, paintsItsLitSegmentsAndReadsItsLevelInPercent) {
    QWidget window;
    auto* meter = new LevelMeter(&window);
    meter->setLevel(0.5);
    meter->adjustSize();
    // Twelve segments 4 wide, eleven gaps of 2 and a margin of 6 on both sides make 82; the height
    // is 14 plus the same margins, 26.
    EXPECT_EQ(meter->sizeHint(), QSize(12 * 4 + 11 * 2 + 12, 14 + 12));

    // Qt owns this interface, so it is not deleted here. It is used again after the level changes,
    // which shows that the value is read anew.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(meter);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("50%"));
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());

    const auto segmentColour = [&](const QImage& image, int slot) {
        // Segments repeat every 4 + 2 = 6 pixels after the margin of 6, and 2 more lands inside
        // the segment: slot 0 is read at x = 8, slot 11 at x = 74. Slots count from the left
        // whatever the layout direction.
        return image.pixelColor(6 + slot * 6 + 2, meter->height() / 2);
    };
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
    };
    QImage image = meter->grab().toImage();
    // Comparing with i < 6 checks both halves at once: half of twelve segments must be lit and the
    // others must not be.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(near(segmentColour(image, i), Tokens::sky.color()), i < 6) << "segment " << i;

    meter->setLevel(1.0);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("100%"));
    image = meter->grab().toImage();
    EXPECT_TRUE(near(segmentColour(image, 9), Tokens::sky.color()));
    // At full level the colour changes between slots 9 and 10, so the last two segments are
    // magenta.
    EXPECT_TRUE(near(segmentColour(image, 10), Tokens::magenta.color()));
    EXPECT_TRUE(near(segmentColour(image, 11), Tokens::magenta.color()));

    // Segment 0 sits at the leading edge: on the right in a right-to-left interface.
    meter->setLevel(1.0 / 12 + 0.01);
    // The level is just over one twelfth, enough to light a single segment. Mirrored, that segment
    // lies in slot 11, counted from the left.
    meter->setLayoutDirection(Qt::RightToLeft);
    image = meter->grab().toImage();
    EXPECT_TRUE(near(segmentColour(image, 11), Tokens::sky.color()));
    EXPECT_FALSE(near(segmentColour(image, 0), Tokens::sky.color()));
}

}  // namespace
