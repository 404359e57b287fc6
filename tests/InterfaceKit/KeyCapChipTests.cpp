#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/KeyCapChip.h"
#include "InterfaceKit/Tokens.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

QLabel* label(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(FontRegistry::font(FontRegistry::Family::heebo, 14, 500));
    return label;
}

// The chip is its content plus 8 pt at each end and 3 pt above and below, in both forms.
TEST(KeyCapChip, addsSixteenPointsOfWidthAndSixOfHeightToItsContent) {
    QLabel* word = label(QStringLiteral("Recording"));
    std::unique_ptr<KeyCapChip> chip(keyCapChip(word));
    chip->adjustSize();
    EXPECT_EQ(chip->size(), word->sizeHint() + QSize(16, 6));
    EXPECT_EQ(word->geometry(), QRect(QPoint(8, 3), word->sizeHint())) << "the content sits inside the padding";
    EXPECT_EQ(KeyCapChip::chipSize(QSizeF(50, 20)), QSizeF(66, 26));

    // The composite form without a symbol wraps its text alone the same way.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* text = label(QStringLiteral("Recording"));
    layout->addWidget(text);
    std::unique_ptr<KeyCapChip> composite(keyCapChip(row));
    composite->adjustSize();
    EXPECT_EQ(composite->size(), chip->size());

    // The font and colour stay the caller's.
    EXPECT_EQ(word->font(), FontRegistry::font(FontRegistry::Family::heebo, 14, 500));
}

TEST(KeyCapChip, isAHalfOpaqueNavyCapsuleWithFullyRoundedEnds) {
    std::unique_ptr<KeyCapChip> chip(keyCapChip(label(QStringLiteral("Steps"))));
    chip->setAttribute(Qt::WA_TranslucentBackground);
    chip->adjustSize();
    const int w = chip->width();
    const int h = chip->height();
    QImage image(chip->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    chip->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);

    // In the padding, left of the text: navy at half opacity.
    const QColor padding = image.pixelColor(5, h / 2);
    const QColor navy = Tokens::navy.color();
    EXPECT_NEAR(padding.alphaF(), KeyCapChip::kOpacity, 0.01);
    EXPECT_NEAR(padding.red(), navy.red(), 2);
    EXPECT_NEAR(padding.green(), navy.green(), 2);
    EXPECT_NEAR(padding.blue(), navy.blue(), 2);
    // The ends are half circles: the corners stay empty, the middle of each end is filled.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(w - 1, h - 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(2, 1).alpha(), 0);
    EXPECT_GT(image.pixelColor(1, h / 2).alpha(), 100);
    EXPECT_GT(image.pixelColor(w - 2, h / 2).alpha(), 100);
}

}  // namespace
