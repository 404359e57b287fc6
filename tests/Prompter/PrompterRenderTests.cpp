// Checks of the drawn prompter that need no reference image: the view is painted offscreen and
// the pixels are compared with its own geometry.
#include "FakeClock.h"
#include "Prompter/LineLayout.h"
#include "Prompter/PrompterEngine.h"
#include "Prompter/PrompterView.h"

#include <gtest/gtest.h>

namespace {

// A view with its own engine and clock, sized for its mode and loaded with a script, ready to be
// painted at one pixel per point. The clock and the engine stand before the view because the view
// is built from them and must be destroyed first.
struct Rendered {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    PrompterEngine engine;
    PrompterView view{engine, clock};

    Rendered(PrompterView::Mode mode, const QString& script, TextDirection direction, double visibleLines = 3) {
        view.backingScaleOverride = 1;
        view.setMode(mode);
        if (mode == PrompterView::Mode::notch) {
            view.setTopInset(32);
            view.setCutoutWidth(185);
            view.setVisibleLines(visibleLines);
            // The notch height is the 32 pt band, the lines and 24 below: three 25 pt lines make
            // 131. The width is a 440 body with 34 on both sides.
            view.resize(440 + 68, int(32 + visibleLines * view.lineHeight() + 24));
        } else {
            view.resize(560, 190);
        }
        view.layoutLayers();
        // The lines go to the engine first; reloadLines() then builds the line layers from what
        // the engine holds, so the two calls cannot be swapped.
        engine.load(layoutLines(QStringView(script), 34, direction), {});
        view.reloadLines();
    }

    QImage image() { return view.renderImage(1).convertToFormat(QImage::Format_ARGB32); }
};

// y-up rectangle of the view → the image's pixel rectangle (y down).
QRect pixels(const QRectF& r, int imageHeight) {
    // toAlignedRect() grows outwards to whole pixels, so a pixel that is only partly covered still
    // counts as inside.
    return QRectF(r.x(), imageHeight - r.y() - r.height(), r.width(), r.height()).toAlignedRect();
}

// Speaks at full level whatever the time, so the view's energy can climb towards its maximum.
class SteadyVoice final : public LevelSource {
public:
    VoiceFrame currentFrame(double) const override {
        VoiceFrame frame;
        frame.level = 1;
        frame.isSpeaking = true;
        return frame;
    }
};

// The colour sum must pass 270, an average of 90 per channel, so the black surface and faint edge
// pixels do not count as text.
bool bright(QRgb p) { return qAlpha(p) > 40 && qRed(p) + qGreen(p) + qBlue(p) > 3 * 90; }

// Long enough to wrap over several lines at 34 characters.
const QString kHebrew = QStringLiteral("שלום לכולם, היום נדבר על הדרך שבה אנחנו בונים מוצר ולמה זה חשוב לנו מאוד. "
                                       "שאלה טובה והנה המערכת עובדת בזמן אמת כמו שראינו קודם.");

TEST(PrompterRender, textInkStaysInsideTheTextFrame) {
    for (auto mode : {PrompterView::Mode::notch, PrompterView::Mode::floating}) {
        Rendered withText(mode, kHebrew, TextDirection::rtl);
        // The same view with just a space: whatever differs between the two pictures must come
        // from the text, without having to tell ink from surface by colour.
        Rendered empty(mode, QStringLiteral(" "), TextDirection::rtl);
        const QImage a = withText.image();
        const QImage b = empty.image();
        ASSERT_EQ(a.size(), b.size());
        // One pixel more on all sides leaves room for smoothed glyph edges.
        const QRect frame = pixels(withText.view.textClip()->frame(), a.height()).adjusted(-1, -1, 1, 1);
        int ink = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                if (a.pixel(x, y) == b.pixel(x, y)) continue;
                ASSERT_TRUE(frame.contains(x, y)) << "text ink at " << x << "," << y;
                ++ink;
            }
        // Without this count the test would pass if no text were drawn.
        EXPECT_GT(ink, 200);
    }
}

TEST(PrompterRender, nothingIsDrawnOutsideTheShapeExceptTheGlow) {
    Rendered r(PrompterView::Mode::notch, kHebrew, TextDirection::rtl);
    const int h = r.view.height();
    const QPainterPath fill = *r.view.currentFill();
    // Without the glow every painted pixel lies on the surface.
    r.view.contour()->hidden = true;
    QImage image = r.image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0) continue;
            // The pixel's centre in y-up view points: row 0 lies half a point below the view's
            // top.
            const QPointF up(x + 0.5, h - y - 0.5);
            // A 3 pt square around the centre, not the point itself, lets smoothed pixels on the
            // outline pass.
            const bool near = fill.intersects(QRectF(up.x() - 1.5, up.y() - 1.5, 3, 3));
            ASSERT_TRUE(near) << "paint outside the shape at " << x << "," << y;
        }
    // With a full voice the halos spread into the 14 pt margin but stay inside the view, and a
    // band of that margin around the outline holds all of it.
    r.view.contour()->hidden = false;
    r.view.levelSource = std::make_shared<SteadyVoice>();
    // Three seconds in frames of 1/60 s, because the energy builds up over successive ticks and
    // one long step would not show the same path.
    for (int frame = 0; frame < 180; ++frame) {
        r.clock->advance(1.0 / 60);
        r.view.tick(r.clock->now());
    }
    // The glow must really be strong here, otherwise finding nothing outside would prove little.
    ASSERT_GT(r.view.energy().energy, 0.9);
    ASSERT_GT(r.view.contour()->farStrand().opacity, 0.2);
    QPainterPathStroker stroker;
    // A stroke is centred on its path, so a width of 28 reaches 14 pt to either side.
    stroker.setWidth(2 * 14);
    const QPainterPath reach = stroker.createStroke(r.view.contour()->corePath()).united(fill);
    image = r.image();
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0 && !reach.contains(QPointF(x + 0.5, h - y - 0.5))) ++outside;
    // Stray pixels are counted instead of stopping at the first, so a failure shows how far the
    // glow spills.
    EXPECT_EQ(outside, 0);
}

TEST(PrompterRender, rightToLeftLineReadsFromTheRight) {
    Rendered r(PrompterView::Mode::notch, QStringLiteral("היום נדבר על Zoom"), TextDirection::rtl);
    r.view.contour()->hidden = true;
    const QImage image = r.image();
    const PrompterLineLayer& line = *r.view.lineLayers()[0];
    // Map the line layer into the view: text frame + scroll layer + line frame.
    const QRectF clip = r.view.textClip()->frame();
    const QRectF scroll = r.view.scrollLayer()->frame();
    // A layer's frame is given in its parent's coordinates, so going from the line to the view
    // adds up the offsets of the line, the scroll layer and the text frame. All are y-up; pixels()
    // does the flip at the end.
    const auto toView = [&](const QRectF& inLine) {
        return inLine.translated(clip.x() + scroll.x() + line.frame().x(), clip.y() + scroll.y() + line.frame().y());
    };
    const auto inkIn = [&](const QRectF& viewRect) {
        int count = 0;
        // The box is cut to the image so that no pixel outside it is asked for.
        const QRect box = pixels(viewRect, image.height()) & image.rect();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) count += bright(image.pixel(x, y));
        return count;
    };
    // Words are numbered in reading order, not from left to right: 0 is the first Hebrew word and
    // 3 is the Latin one.
    const QRectF first = toView(*line.wordRect(0));
    const QRectF last = toView(*line.wordRect(3));
    EXPECT_GT(first.left(), last.right());  // the first word read is the rightmost
    EXPECT_GT(inkIn(first), 10);
    EXPECT_GT(inkIn(last), 10);
    // The line's ink is centred in the text frame.
    int minX = image.width(), maxX = -1;
    // The limits start crossed, the left one at the image width and the right one at -1, so a line
    // without ink fails the check on maxX instead of giving a false centre.
    const QRect band = pixels(toView(line.bounds()), image.height()) & image.rect();
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (bright(image.pixel(x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    ASSERT_GE(maxX, 0);
    EXPECT_NEAR((minX + maxX) / 2.0, clip.center().x(), 3);
}

TEST(PrompterRender, theWidgetPaintsTheSameTree) {
    Rendered r(PrompterView::Mode::floating, kHebrew, TextDirection::rtl);
    r.view.show();
    const QImage shown = r.view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(shown.isNull());
    // The grabbed picture is in device pixels, so the 10 pt distance from the bottom is multiplied
    // by the pixel ratio.
    const QPoint centre(shown.width() / 2, shown.height() - 10 * int(shown.devicePixelRatio()));
    EXPECT_EQ(shown.pixel(centre), qRgb(0, 0, 0));  // the card's black surface near its bottom
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);        // outside the rounded card
}

TEST(PrompterRender, closedNotchDrawsNoText) {
    Rendered r(PrompterView::Mode::notch, kHebrew, TextDirection::rtl);
    r.view.resetClosed();
    const QImage image = r.image();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_EQ(painted, 0);  // surface and content transparent, glow faded with the content
}

}  // namespace
