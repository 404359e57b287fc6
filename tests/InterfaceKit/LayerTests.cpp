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

// A clip to a path that holds all a layer paints is left out: the picture is the one the clip
// gives. Content that reaches past the path, or that the layer cannot vouch for (a subclass
// painting by itself), is still cut by it.
TEST(Layer, aPathThatHoldsAllTheContentCutsNothingAndContentPastItIsCut) {
    QImage picture(30, 12, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qPremultiply(qRgba(9 * x, 20 * y, 200, 25 + 7 * x)));
    Canvas c;
    // A shape reaching the top edge of the view, as the prompter's notch does; its content too.
    auto holder = c.add(QRectF(0, 0, 100, 50), Qt::transparent);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(10, 5, 80, 60), 12, 12);
    holder->maskPath = shape;
    auto text = std::make_shared<Layer>();
    text->setFrame(QRectF(25.3, 20.6, 30, 29.4));
    text->contents = picture;
    holder->addSublayer(text);
    auto mark = std::make_shared<Layer>();
    mark->setFrame(QRectF(60.5, 15.25, 12, 3));
    mark->backgroundColor = QColor(120, 200, 255);
    mark->cornerRadius = 1.5;
    mark->shadowColor = QColor(120, 200, 255);
    mark->shadowRadius = 4;
    mark->shadowOpacity = 0.9;
    holder->addSublayer(mark);
    const QImage unclipped = c.image();
    holder->paint = [](QPainter&, const QSizeF&) {};  // the holder can no longer tell: clipped
    EXPECT_EQ(c.image(), unclipped);
    holder->paint = nullptr;

    const auto paintsOutside = [&](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0 && !shape.intersects(QRectF(x - 1, 50 - y - 2, 3, 3))) return true;
        return false;
    };
    auto wide = std::make_shared<Layer>();
    wide->setFrame(QRectF(0, 0, 100, 8));
    wide->backgroundColor = Qt::white;
    holder->addSublayer(wide);
    EXPECT_FALSE(paintsOutside(c.image()));
    EXPECT_EQ(c.image().pixel(50, 43), qRgb(255, 255, 255));  // inside the shape the band shows
    wide->removeFromSuperlayer();
    auto drawn = std::make_shared<ShapeLayer>();
    drawn->setFrame(QRectF(40, 20, 10, 10));
    drawn->path.addRect(-40, -20, 100, 50);  // far past its own frame
    holder->addSublayer(drawn);
    EXPECT_FALSE(paintsOutside(c.image()));
}

// A leaf is left out only when it can change no pixel. Content just past a clip path's edge,
// within the pixel the edge crosses, still shows there faintly: antialiased content and an
// antialiased clip share that pixel. Each case is drawn as a leaf and, for the reference, with
// an empty sublayer, which is never left out.
TEST(Layer, contentWithinAPixelPastAClipPathShowsAsWhenItIsDrawn) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(10.5, 5.5, 80, 39), 12, 12);   // edges halfway across pixels
    const QRectF kCases[] = {
        QRectF(90.7, 10, 8, 30),    // past the right edge
        QRectF(2, 10, 8.2, 30),     // before the left edge
        QRectF(30, 44.7, 40, 3),    // above the top
        QRectF(30, 1, 40, 4.3),     // below the bottom
    };
    for (const QRectF& frame : kCases) {
        Canvas c;
        auto holder = c.add(QRectF(0, 0, 100, 50), Qt::transparent);
        holder->maskPath = shape;
        auto content = std::make_shared<Layer>();
        content->setFrame(frame);
        content->backgroundColor = QColor(255, 255, 255);
        holder->addSublayer(content);
        const QImage asLeaf = c.image();
        content->addSublayer(std::make_shared<Layer>());
        const QImage drawn = c.image();
        EXPECT_EQ(asLeaf, drawn) << frame.x() << "," << frame.y();
        bool shows = false;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) shows = shows || qAlpha(drawn.pixel(x, y)) > 0;
        EXPECT_TRUE(shows) << "the case shows nothing: " << frame.x() << "," << frame.y();
    }
}

// The mask keeps of each pixel what QPainter's destination-in keeps, to the bit.
TEST(Layer, aMaskKeepsWhatDestinationInKeeps) {
    Canvas c;
    auto holder = c.add(QRectF(3.5, 0, 90, 50), Qt::transparent);
    for (int k = 0; k < 5; ++k) {
        auto band = std::make_shared<Layer>();
        band->setFrame(QRectF(k * 17.25, k * 3.5, 40, 30));
        band->backgroundColor = QColor::fromHsv(70 * k, 200, 230, 90 + 40 * k);
        band->cornerRadius = 6;
        holder->addSublayer(band);
    }
    const QImage content = c.view.renderImage(1);
    auto fade = std::make_shared<GradientLayer>();
    fade->setFrame(QRectF(0, 0, 90, 50));
    fade->stops = {{0, QColor(0, 0, 0, 0)}, {0.4, QColor(0, 0, 0, 255)}, {1, QColor(0, 0, 0, 60)}};
    Canvas maskOnly;
    auto maskHolder = maskOnly.add(QRectF(3.5, 0, 90, 50), Qt::transparent);
    maskHolder->addSublayer(fade);
    QImage expected = content;
    {
        QPainter painter(&expected);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, maskOnly.view.renderImage(1));
    }
    maskHolder->removeAllSublayers();
    holder->mask = fade;
    EXPECT_EQ(c.view.renderImage(1), expected);
}

// The shape's kept fill paints what filling the path again paints, to the bit, over what lies
// below it, wherever it lies on the device and at any density; a changed path, colour or place
// shows at once.
TEST(ShapeLayer, keptFillPaintsWhatFillingAgainPaints) {
    for (const double scale : {1.0, 2.0}) {
        Canvas kept, filled;
        for (Canvas* c : {&kept, &filled}) c->add(QRectF(0, 0, 100, 30), QColor(40, 90, 200, 180));  // below
        auto shape = std::make_shared<ShapeLayer>();
        kept.view.rootLayer()->addSublayer(shape);
        auto direct = std::make_shared<Layer>();
        filled.view.rootLayer()->addSublayer(direct);
        const auto place = [&](const QRectF& frame, const QPainterPath& path, const QColor& colour) {
            shape->setFrame(frame);
            shape->path = path;
            shape->fillColor = colour;
            direct->setFrame(frame);
            direct->paint = [path, colour](QPainter& painter, const QSizeF&) { painter.fillPath(path, colour); };
        };
        QPainterPath notch;
        notch.moveTo(0, 40);
        notch.cubicTo(10, 38, 12, 10, 30, 6);
        notch.lineTo(50, 6);
        notch.quadTo(68, 10, 70, 40);
        notch.closeSubpath();
        QPainterPath round;
        round.addEllipse(QRectF(3.3, 2.1, 40.6, 20.2));
        const struct {
            QRectF frame;
            QPainterPath path;
            QColor colour;
        } steps[] = {{QRectF(10, 5, 70, 40), notch, Qt::black},
                     {QRectF(10, 5, 70, 40), notch, Qt::black},  // the kept fill, unchanged
                     {QRectF(10.25, 5.5, 70, 40), notch, Qt::black},
                     {QRectF(27.7, 3.1, 70, 40), notch, QColor(255, 120, 0, 140)},
                     {QRectF(27.7, 3.1, 70, 40), round, QColor(255, 120, 0, 140)}};
        // Painted at the scale, and on a device of that many pixels a point (a dense screen).
        const auto onDevice = [scale](const Canvas& c) {
            QImage image(QSize(200, 100) * scale / 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            c.view.renderTo(painter);
            return image;
        };
        for (const auto& step : steps) {
            place(step.frame, step.path, step.colour);
            ASSERT_EQ(kept.view.renderImage(scale), filled.view.renderImage(scale))
                << "at " << step.frame.x() << "," << step.frame.y() << ", scale " << scale;
            ASSERT_EQ(onDevice(kept), onDevice(filled)) << "at " << step.frame.x() << "," << step.frame.y() << ", density " << scale;
        }
    }
}

// A stroke drawn after the kept fill lies on the path, in the layer's place, as drawing both
// anew puts it: the kept fill leaves the painter as it found it.
TEST(ShapeLayer, aStrokeOverAKeptFillLiesOnThePath) {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(2.5, 3, 50, 24), 8, 8);
    for (const double scale : {1.0, 2.0}) {
        Canvas kept, drawn;
        auto shape = std::make_shared<ShapeLayer>();
        shape->setFrame(QRectF(30, 12, 60, 32));
        shape->path = rounded;
        shape->fillColor = QColor(20, 20, 20);
        shape->strokeColor = QColor(255, 40, 40);
        shape->lineWidth = 2;
        kept.view.rootLayer()->addSublayer(shape);
        auto direct = std::make_shared<Layer>();
        direct->setFrame(shape->frame());
        direct->paint = [rounded](QPainter& painter, const QSizeF&) {
            painter.fillPath(rounded, QColor(20, 20, 20));
            painter.strokePath(rounded, QPen(QColor(255, 40, 40), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        };
        drawn.view.rootLayer()->addSublayer(direct);
        for (const char* pass : {"filled", "from the kept fill"})
            ASSERT_EQ(kept.view.renderImage(scale), drawn.view.renderImage(scale)) << pass << ", scale " << scale;
    }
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
