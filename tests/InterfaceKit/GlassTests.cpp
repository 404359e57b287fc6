/*
 * Checks the glass panel and the pill button by the pixels they paint, the sizes they ask for and
 * the mouse events they accept. The panel's pixel tests share one helper that paints a rounded
 * panel over opaque black, so differences in a sampled colour come from the panel's own layers.
 * The pill tests that click or sample pixels first size the button to its hint, since no layout
 * does it for them.
 */
#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/GlassPillButtonStyle.h"
#include "InterfaceKit/Tokens.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage paintedGlass(bool dark) {
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    // The shape spans x 20 to 100 and y 20 to 80, which leaves 20 pixels free above and at the
    // sides and 40 below for paint that falls outside it.
    GlassPanel glass{GlassPanel::roundedRect(QRectF(20, 20, 80, 60), 14), true, dark};
    glass.paintBackground(painter);
    glass.paintBorder(painter);
    return image;
}

TEST(GlassPanel, tintAndNavyLayerFollowTheAppearance) {
    EXPECT_DOUBLE_EQ((GlassPanel{{}, true, true}.tintOpacity()), 0.10);
    EXPECT_DOUBLE_EQ((GlassPanel{{}, true, false}.tintOpacity()), 0.15);
    // The navy layer makes the dark glass bluer than the light one over the same black.
    const QColor dark = paintedGlass(true).pixelColor(60, 50);
    const QColor light = paintedGlass(false).pixelColor(60, 50);
    // Blue minus red measures the shift in hue, so a layer that brightens both channels equally
    // does not count.
    EXPECT_GT(dark.blue() - dark.red(), light.blue() - light.red());
}

TEST(GlassPanel, glowSpreadsBelowTheShapeOnly) {
    // The shape ends at y 80, so row 86 lies six pixels under it, while row 2 lies 18 above its
    // top edge.
    const QImage image = paintedGlass(true);
    // Below the shape the sky glow shows; far above it nothing was painted.
    EXPECT_GT(image.pixelColor(60, 86).blue(), 0);
    EXPECT_EQ(image.pixelColor(60, 2), QColor(Qt::black));
}

TEST(GlassPillButtonStyle, growsToItsTitleAndKeepsItsMinimum) {
    GlassPillButtonStyle empty{QString()};
    EXPECT_EQ(empty.sizeHint(), QSize(36, 36));
    GlassPillButtonStyle shortTitle(QStringLiteral("Go"));
    GlassPillButtonStyle longTitle(QStringLiteral("Start recording the whole script from its first line"));
    EXPECT_GT(longTitle.sizeHint().width(), shortTitle.sizeHint().width() + 200);
    EXPECT_GE(shortTitle.sizeHint().width(), 36);
}

TEST(GlassPillButtonStyle, theWholeCapsuleTakesClicks) {
    GlassPillButtonStyle pill(QStringLiteral("Record"), true);
    pill.resize(pill.sizeHint());
    EXPECT_TRUE(pill.prominent());
    const QPoint centre = pill.rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(centre), QPointF(centre), Qt::LeftButton, Qt::LeftButton, {});
    int clicks = 0;
    QObject::connect(&pill, &QAbstractButton::clicked, [&] { ++clicks; });
    // The release counts as a click only if the button is already down, so the press goes first.
    QApplication::sendEvent(&pill, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(centre), QPointF(centre), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&pill, &release);
    EXPECT_EQ(clicks, 1);
    // The outer corner lies outside the capsule.
    QMouseEvent cornerPress(QEvent::MouseButtonPress, QPointF(0.5, 0.5), QPointF(0.5, 0.5), Qt::LeftButton, Qt::LeftButton, {});
    // In a 36-high pill the end circle has its centre at (18, 18) and radius 18; the point (0.5,
    // 0.5) is about 24.7 away, so the press must not push the button.
    QApplication::sendEvent(&pill, &cornerPress);
    EXPECT_FALSE(pill.isDown());
}

TEST(GlassPillButtonStyle, aDisabledPillIsDrawnFaded) {
    GlassPillButtonStyle pill(QStringLiteral("Record"), true);
    pill.resize(pill.sizeHint());
    const auto fill = [&] {
        QImage image(pill.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        // Leaving out DrawWindowBackground keeps the black behind the pill, so fading scales the
        // sampled red towards zero.
        pill.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(pill.width() / 2, 3);  // the paper fill, above the title
    };
    const QColor enabled = fill();
    pill.setEnabled(false);
    const QColor disabled = fill();
    // Without this check, a spot with no fill would read 0 both times and the ratio would still
    // pass.
    EXPECT_GT(enabled.red(), 200);
    EXPECT_NEAR(disabled.red(), enabled.red() * GlassPillButtonStyle::kDisabledOpacity, 12);
}

// The icon leads the title: at its left end, or at its right end in a right-to-left layout.
TEST(GlassPillButtonStyle, theIconLeadsTheTitleInEitherDirection) {
    QPixmap green(12, 12);
    green.fill(Qt::green);
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        GlassPillButtonStyle pill(QStringLiteral("Open the prompter"));
        pill.setIcon(green);
        pill.setIconSize(QSize(12, 12));
        pill.setLayoutDirection(direction);
        pill.resize(pill.sizeHint());
        const QImage image = pill.grab().toImage();
        // Both start out of range, so a row without green leaves the right end at -1 and the
        // assertion below stops the test.
        int greenLeft = image.width(), greenRight = -1;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, image.height() / 2);
            if (c.green() > 200 && c.red() < 60 && c.blue() < 60) {
                greenLeft = std::min(greenLeft, x);
                greenRight = std::max(greenRight, x);
            }
        }
        ASSERT_GE(greenRight, 0) << direction;
        if (direction == Qt::LeftToRight) EXPECT_LT(greenRight, image.width() / 3) << "icon at the left";
        else EXPECT_GT(greenLeft, 2 * image.width() / 3) << "icon at the right";
    }
}

}  // namespace
