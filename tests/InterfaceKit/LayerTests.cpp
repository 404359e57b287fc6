#include "InterfaceKit/GradientLayer.h"
#include "InterfaceKit/ImageBlur.h"
#include "InterfaceKit/LayerView.h"
#include "InterfaceKit/ShapeLayer.h"
#include "InterfaceKit/SymbolImage.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A 100 × 50 layer view painted at 1×.
struct Canvas {
    LayerView view;
    Canvas() {
        view.resize(100, 50);
        view.rootLayer()->setFrame(QRectF(0, 0, 100, 50));
    }
    std::shared_ptr<Layer> add(const QRectF& frame, QColor colour) {
        auto layer = std::make_shared<Layer>();
        layer->setFrame(frame);
        layer->backgroundColor = colour;
        view.rootLayer()->addSublayer(layer);
        return layer;
    }
    QImage image() const { return view.renderImage(1).convertToFormat(QImage::Format_ARGB32); }
};

TEST(Layer, geometryIsYUpAndFlippedOnceWhenPainted) {
    Canvas c;
    c.add(QRectF(0, 0, 100, 10), Qt::red);  // the bottom band
    const QImage image = c.image();
    EXPECT_EQ(image.pixel(50, 45), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(image.pixel(50, 5)), 0);
}

TEST(Layer, imagesAreShownUpright) {
    Canvas c;
    QImage picture(2, 2, QImage::Format_ARGB32_Premultiplied);
    picture.setPixel(0, 0, qRgb(255, 0, 0));  // first row: red
    picture.setPixel(1, 0, qRgb(255, 0, 0));
    picture.setPixel(0, 1, qRgb(0, 0, 255));
    picture.setPixel(1, 1, qRgb(0, 0, 255));
    auto layer = c.add(QRectF(0, 0, 100, 50), Qt::transparent);
    layer->contents = picture;
    const QImage image = c.image();
    EXPECT_EQ(image.pixel(50, 5), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(50, 45), qRgb(0, 0, 255));
}

TEST(Layer, opacityTransformAndAnchor) {
    Canvas c;
    auto layer = c.add(QRectF(40, 0, 20, 50), Qt::white);
    layer->opacity = 0.5;
    // Scaled to half its size about its top centre: it covers y 25…50 (up), x 45…55.
    layer->anchorPoint = QPointF(0.5, 1);
    layer->transform = QTransform::fromScale(0.5, 0.5);
    const QImage image = c.image();
    EXPECT_NEAR(qAlpha(image.pixel(50, 10)), 128, 2);
    EXPECT_EQ(qAlpha(image.pixel(50, 40)), 0);
    EXPECT_EQ(qAlpha(image.pixel(42, 10)), 0);
    EXPECT_EQ(layer->toParent().map(QPointF(10, 50)), QPointF(50, 50));
}

TEST(Layer, clipsToBoundsToAPathAndToAMasksAlpha) {
    Canvas c;
    auto holder = c.add(QRectF(0, 0, 50, 50), Qt::transparent);
    holder->masksToBounds = true;
    auto wide = std::make_shared<Layer>();
    wide->setFrame(QRectF(0, 0, 100, 50));
    wide->backgroundColor = Qt::green;
    holder->addSublayer(wide);

    auto shaped = c.add(QRectF(50, 0, 50, 50), Qt::blue);
    QPainterPath lower;
    lower.addRect(0, 0, 50, 25);
    shaped->maskPath = lower;

    QImage image = c.image();
    EXPECT_EQ(image.pixel(25, 25), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(75, 40), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(75, 10)), 0);

    // A gradient mask: transparent at the bottom, opaque at the top.
    auto fade = std::make_shared<GradientLayer>();
    fade->setFrame(QRectF(0, 0, 50, 50));
    fade->stops = {{0, QColor(0, 0, 0, 0)}, {1, QColor(0, 0, 0, 255)}};
    holder->mask = fade;
    image = c.image();
    EXPECT_GT(qAlpha(image.pixel(25, 2)), 240);
    EXPECT_LT(qAlpha(image.pixel(25, 47)), 15);
    EXPECT_NEAR(qAlpha(image.pixel(25, 25)), 128, 8);
}

TEST(Layer, cachedDrawingRunsOnceAndOnlyForLayersInView) {
    Canvas c;
    int draws = 0;
    auto inside = c.add(QRectF(0, 0, 10, 10), Qt::transparent);
    auto outside = c.add(QRectF(0, 200, 10, 10), Qt::transparent);
    for (const auto& layer : {inside, outside}) {
        layer->drawContents = [&](QPainter& p, const QSizeF& size) {
            ++draws;
            p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
        };
        layer->needsDisplayOnBoundsChange = true;
        layer->setNeedsDisplay();
    }
    c.image();
    c.image();
    EXPECT_EQ(draws, 1);
    EXPECT_TRUE(outside->needsDisplay());
    inside->setFrame(QRectF(5, 0, 10, 10));  // moved, same size: no redraw
    c.image();
    EXPECT_EQ(draws, 1);
    inside->setFrame(QRectF(5, 0, 12, 10));
    c.image();
    EXPECT_EQ(draws, 2);
}

TEST(Layer, treeKeepsOneParent) {
    auto a = std::make_shared<Layer>();
    auto b = std::make_shared<Layer>();
    auto child = std::make_shared<Layer>();
    a->addSublayer(child);
    b->addSublayer(child);
    EXPECT_TRUE(a->sublayers().empty());
    EXPECT_EQ(child->superlayer(), b.get());
    child->removeFromSuperlayer();
    EXPECT_TRUE(b->sublayers().empty());
    EXPECT_EQ(child->superlayer(), nullptr);
}

TEST(ImageBlur, spreadsAndKeepsTheTotal) {
    QImage image(41, 41, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.fillRect(QRect(18, 18, 5, 5), Qt::black);
    }
    const auto total = [](const QImage& i) {
        long sum = 0;
        for (int y = 0; y < i.height(); ++y)
            for (int x = 0; x < i.width(); ++x) sum += qAlpha(i.pixel(x, y));
        return sum;
    };
    const long before = total(image);
    ImageBlur::gaussian(image, 3);
    EXPECT_NEAR(double(total(image)), double(before), before * 0.05);
    EXPECT_LT(qAlpha(image.pixel(20, 20)), 255);
    EXPECT_GT(qAlpha(image.pixel(20, 26)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(SymbolImage, bundledSymbolsInOneColour) {
    for (const char* name : {"xmark", "play.fill", "pause.fill", "rectangle.on.rectangle"}) {
        const QImage image = SymbolImage::make(QString::fromLatin1(name), 15, QColor(10, 200, 30), 2).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.height(), 30) << name;
        bool painted = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) < 255) continue;
                painted = true;
                EXPECT_EQ(qRgb(qRed(p), qGreen(p), qBlue(p)), qRgb(10, 200, 30)) << name;
            }
        EXPECT_TRUE(painted) << name;
    }
    EXPECT_TRUE(SymbolImage::make(QStringLiteral("no.such.symbol"), 15, Qt::white, 1).isNull());
}

}  // namespace
