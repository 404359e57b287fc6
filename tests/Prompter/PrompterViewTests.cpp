/*
 * Checks the prompter view's layer tree: where layers are laid out, how text, underline and
 * countdown are shown, and how the notch or floating window opens and closes. The fixture lays a
 * view out once; a test then changes the view or its engine, calls the matching update and reads
 * frames, opacities and images from the layers. Animations run on the fake clock: advance() moves
 * time on and tick() brings the layers to that time. Layer frames are y-up, so a larger y is
 * higher on the screen.
 */
#include "FakeClock.h"
#include "Prompter/LineLayout.h"
#include "Prompter/PrompterEngine.h"
#include "Prompter/PrompterView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A prompter view of a given mode and size with its own engine and fake clock, laid out at 1×.
struct ViewFixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    PrompterEngine engine;
    // Built from the engine and the clock, so it must stay below them: members are created in this
    // order and destroyed in reverse.
    PrompterView view{engine, clock};

    ViewFixture(PrompterView::Mode mode, int width, int height, double visibleLines = 2, double topInset = 0) {
        // Fixed at 1 so that the expected positions do not depend on the display the tests run on.
        view.backingScaleOverride = 1;
        view.setMode(mode);
        view.setVisibleLines(visibleLines);
        view.setTopInset(topInset);
        view.resize(width, height);
        view.layoutLayers();
    }

    void load(const QString& script, int width = 40, TextDirection direction = TextDirection::rtl) {
        // The view takes its lines from the engine, so the engine is loaded before reloadLines()
        // rebuilds the layers.
        engine.load(layoutLines(QStringView(script), width, direction), {});
        view.reloadLines();
    }
};

// Compares the four numbers one by one, so a failure names the side that is off; the tolerance
// absorbs floating-point rounding.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

TEST(PrompterViewLayout, textFrameIconsAndHandlesOfTheNotchShape) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    EXPECT_EQ(f.view.lineHeight(), 25);  // 18 × 1.35 = 24.3, rounded up
    // 34 pt on both sides lie outside the body: 500 - 68 = 432.
    EXPECT_EQ(f.view.innerWidth(), 432);
    // The text sits at the bottom of the shape, 24 above its lower edge, and is two 25 pt lines
    // high. Its sides are 18 further in than the body: 34 + 18 = 52.
    expectRect(f.view.textClip()->frame(), QRectF(52, 24, 500 - 104, 50), "text frame");
    // The mask starts at 0,0 because its frame is relative to the text frame, not to the view.
    expectRect(f.view.fadeMask()->frame(), QRectF(0, 0, 396, 50), "fade mask");
    expectRect(f.view.countdownLayer()->frame(), f.view.textClip()->frame(), "countdown");
    // No cutout: the stop icon at the leading icon place, play/pause 15 pt before the trailing.
    const double midY = 140 - 32 / 2.0;
    expectRect(f.view.stopIcon()->frame(), QRectF(48, midY - 7.5, 15, 15), "stop");
    expectRect(f.view.playPauseIcon()->frame(), QRectF(500 - 48 - 15, midY - 7.5, 15, 15), "play");
    // Handles: r = min((140 − 14) / 2, 432 / 2, 22) = 22, cy = (0 + 22 + 140) / 2 = 81.
    expectRect(f.view.handle(PrompterView::Edge::left)->frame(), QRectF(35.5, 81 - 13, 3, 26), "left handle");
    // The mirror image of the left handle: that one spans 35.5 to 38.5, this one 461.5 to 464.5.
    expectRect(f.view.handle(PrompterView::Edge::right)->frame(), QRectF(500 - 38.5, 81 - 13, 3, 26), "right handle");
    expectRect(f.view.handle(PrompterView::Edge::bottom)->frame(), QRectF(250 - 13, 18.5, 26, 3), "bottom handle");
}

TEST(PrompterViewLayout, iconsFlankTheCameraCutout) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    f.view.setCutoutWidth(200);
    // The cutout spans 150 to 350 in a 500 pt view. The 15 pt stop icon ends 10 before it, so it
    // starts at 125; play/pause starts 10 after it, at 360. The setter lays the icons out again by
    // itself.
    EXPECT_EQ(f.view.stopIcon()->frame().x(), 250 - 100 - 25);
    EXPECT_EQ(f.view.playPauseIcon()->frame().x(), 360);
    // A cutout so wide that the icons would leave the shape keeps them at the icon places.
    f.view.setCutoutWidth(420);
    // A 420 cutout spans 40 to 460, which would put the stop icon at 15, outside the body that
    // starts at 34.
    EXPECT_EQ(f.view.stopIcon()->frame().x(), 48);
    EXPECT_EQ(f.view.playPauseIcon()->frame().x(), 500 - 48 - 15);
}

TEST(PrompterViewLayout, floatingTextFrameAndTextWidthReport) {
    ViewFixture f(PrompterView::Mode::floating, 560, 190);
    // Inside the bounds inset by 6: x = 6 + 18, y = 6 + 10, width = 548 − 36, height = 178 − 38.
    expectRect(f.view.textClip()->frame(), QRectF(24, 16, 512, 140), "text frame");
    expectRect(f.view.stopIcon()->frame(), QRectF(20, 190 - 20 - 7.5, 15, 15), "stop");
    expectRect(f.view.playPauseIcon()->frame(), QRectF(560 - 20 - 15, 190 - 20 - 7.5, 15, 15), "play");

    std::vector<double> reported;
    // Set after the first layout, so the initial width of 512 is not in the list.
    f.view.onTextWidthChange = [&](double w) { reported.push_back(w); };
    f.view.resize(600, 190);
    f.view.layoutLayers();
    f.view.resize(600, 200);  // same width: no report
    f.view.layoutLayers();
    // 600 - 12 - 36 = 552, reported once: the later change of height leaves the width alone.
    EXPECT_EQ(reported, std::vector<double>{552});
}

TEST(PrompterViewLayout, floatingModeIgnoresTheRevealState) {
    ViewFixture f(PrompterView::Mode::floating, 560, 190);
    NotchReveal closed;
    // Values of 0 with isOpen false would hide the shape and the content in notch mode; the checks
    // below show that floating mode stays fully visible and unscaled.
    closed.shape = {0, 0, 0, 0.4, 1};
    closed.content = {0, 0, 0, 0.4, 1};
    closed.isOpen = false;
    f.view.applyReveal(closed);
    EXPECT_EQ(f.view.shapeLayer()->opacity, 1);
    EXPECT_EQ(f.view.contentLayer()->opacity, 1);
    EXPECT_EQ(f.view.contour()->opacity, 1);
    EXPECT_TRUE(f.view.contentLayer()->transform.isIdentity());
    EXPECT_FALSE(f.view.contour()->morphing());
}

TEST(PrompterViewLayout, closedNotchRestsInTheCutoutWithContentRaised) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    f.view.setCutoutWidth(200);
    f.view.resetClosed();
    // The cutout: x = 250 − 100 − 14, width 228, from the top down by the band + 14.
    const QRectF fill = f.view.currentFill()->boundingRect();
    // The 228 pt wide rectangle includes a 14 pt margin on both sides, so the fill itself starts
    // at 150 and is exactly as wide as the cutout.
    EXPECT_NEAR(fill.x(), 136 + 14, 1e-6);
    EXPECT_NEAR(fill.width(), 200, 1e-6);
    EXPECT_NEAR(fill.y() + fill.height(), 140, 1e-6);
    // The fill covers just the 32 pt band at the top, the same area as the cutout, so the shape
    // can grow out of it.
    EXPECT_NEAR(fill.y(), 140 - 32, 1e-6);
    EXPECT_EQ(f.view.shapeLayer()->opacity, 0);
    EXPECT_EQ(f.view.contentLayer()->opacity, 0);
    // Hidden content sits 3 pt higher at 98.5 %.
    const QTransform t = f.view.contentLayer()->transform;
    EXPECT_NEAR(t.m11(), 0.985, 1e-12);
    // Positive, because y points up in the layers.
    EXPECT_NEAR(t.dy(), 3, 1e-12);
    EXPECT_TRUE(f.view.contour()->morphing());

    // With reduce motion the hidden content neither shrinks nor rises; it only fades.
    NotchReveal still = f.view.reveal();
    // A copy of the current state is changed and applied by hand, so no animation is involved. At
    // a content value of 0.5 the scale and the lift would show if they were still used.
    still.reduceMotion = true;
    still.content.value = 0.5;
    f.view.applyReveal(still);
    EXPECT_TRUE(f.view.contentLayer()->transform.isIdentity());
    EXPECT_NEAR(f.view.contentLayer()->opacity, 0.5, 1e-12);
}

TEST(PrompterViewBadge, badgeImageFollowsTextButStaysHiddenWhileHovering) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    f.view.setDeckBadge(QStringLiteral("3/12"));
    EXPECT_FALSE(f.view.deckBadgeLayer()->contents.isNull());
    EXPECT_EQ(f.view.deckBadgeLayer()->opacity, 0.55);
    // The badge takes the place of the play/pause icon, so the two must not be visible together;
    // this is why hovering hides the badge.
    EXPECT_EQ(f.view.deckBadgeLayer()->frame().x(), f.view.playPauseIcon()->frame().x());

    // Setting the flag alone changes no layer; the next setDeckBadge() call reads it and picks the
    // opacity.
    f.view.isHovering = true;
    const QImage before = f.view.deckBadgeLayer()->contents;
    f.view.setDeckBadge(QStringLiteral("4/12"));
    // The picture is redrawn even while hidden, so the right number is there when hovering ends.
    EXPECT_NE(f.view.deckBadgeLayer()->contents, before);
    EXPECT_EQ(f.view.deckBadgeLayer()->opacity, 0);

    // An empty optional removes the picture, not just its opacity.
    f.view.setDeckBadge(std::nullopt);
    EXPECT_TRUE(f.view.deckBadgeLayer()->contents.isNull());
}

TEST(PrompterViewIcons, playPauseSymbolFollowsTheEngine) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    EXPECT_FALSE(f.view.stopIcon()->contents.isNull());
    f.view.updatePlayPauseIcon();
    // The engine has no lines and is not running, so the icon offers play.
    EXPECT_EQ(f.view.showsPauseIcon(), false);
    const QImage play = f.view.playPauseIcon()->contents;
    EXPECT_FALSE(play.isNull());
    // The lines are loaded before play() so that the engine has something to run through.
    f.load(QStringLiteral("one two three four five six"), 40, TextDirection::ltr);
    f.engine.play();
    f.view.updatePlayPauseIcon();
    EXPECT_EQ(f.view.showsPauseIcon(), true);
    EXPECT_NE(f.view.playPauseIcon()->contents, play);
}

// --- text lines ---

struct FadeCase {
    PrompterView::Mode mode;
    double lines;
    // Alphas and locations belong together index by index. A location is a share of the text
    // area's height, counted from the bottom (0) to the top (1).
    std::vector<double> alphas;
    std::vector<double> locations;
};

TEST(PrompterViewText, fadeMaskStops) {
    // Ratio 2 (two 25 pt lines in a 50 pt area): v = 2. Ratio 2.6 would need 65 pt: 2.6 lines.
    const FadeCase cases[] = {
        {PrompterView::Mode::notch, 2, {0, 1, 1, 0.175}, {0, 0.225, 0.75, 1}},
        {PrompterView::Mode::notch, 2.6, {0, 1, 1, 0.35, 0}, {0, 0.45 / 2.6, 1 - 1 / 2.6, 1 - 0.85 / 2.6, 1}},
        {PrompterView::Mode::notch, 4, {0, 1, 1, 0.35, 0}, {0, 0.1125, 0.75, 1 - 0.85 / 4, 1}},
    };
    // Distances are set in lines and divided by the number of visible lines. With 4 lines, 0.45 of
    // a line at the bottom is 0.1125 and the top line starts at 1 - 1/4 = 0.75. From 2.6 lines on,
    // a fifth stop fades the top out completely; with 2 lines the top edge keeps 0.175.
    for (const FadeCase& c : cases) {
        ViewFixture f(c.mode, 500, 200, c.lines, 32);
        const QGradientStops stops = f.view.fadeMask()->stops;
        // Stops here rather than going on, since the loop below indexes both lists by the expected
        // count.
        ASSERT_EQ(size_t(stops.size()), c.alphas.size()) << c.lines;
        for (size_t i = 0; i < c.alphas.size(); ++i) {
            EXPECT_NEAR(stops[int(i)].first, c.locations[i], 1e-9) << c.lines << " stop " << i;
            EXPECT_NEAR(stops[int(i)].second.alphaF(), c.alphas[i], 0.003) << c.lines << " stop " << i;
        }
        EXPECT_EQ(f.view.fadeMask()->startPoint, QPointF(0.5, 0));
        EXPECT_EQ(f.view.fadeMask()->endPoint, QPointF(0.5, 1));
    }
    // Floating: the text area is the card less 38 pt, here 140 pt = 5.6 lines.
    ViewFixture floating(PrompterView::Mode::floating, 560, 190);
    const QGradientStops stops = floating.view.fadeMask()->stops;
    ASSERT_EQ(stops.size(), 5);
    // The bottom fade is a whole line high in this case, not 0.45 of one as in the notch.
    EXPECT_NEAR(stops[1].first, 1 / 5.6, 1e-9);
    // A floating area under 2.6 lines fades only at the bottom.
    ViewFixture low(PrompterView::Mode::floating, 560, 100);
    ASSERT_EQ(low.view.fadeMask()->stops.size(), 3);
    // 100 - 12 - 38 leaves 50 pt, which is two lines.
    EXPECT_NEAR(low.view.fadeMask()->stops[1].first, 0.45 / (50.0 / 25), 1e-9);
}

TEST(PrompterViewText, linesHangFromTheScrollLayerAtTheReadingAnchor) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    QList<FormattedLine> lines = layoutLines(u"one two three four five six seven eight nine ten eleven twelve", 12, TextDirection::ltr);
    // The closing line is added by hand, with the id that follows the last text line, because its
    // look is checked below.
    FormattedLine end;
    end.id = int(lines.size());
    end.kind = FormattedLine::Kind::end;
    lines.append(end);
    f.engine.load(lines, {});
    f.view.reloadLines();
    ASSERT_GE(f.view.lineLayers().size(), 3u);
    // Line n hangs below the scroll layer's origin at -(n + 1) × 25. Scrolling therefore moves the
    // scroll layer alone and leaves the line frames as they are.
    expectRect(f.view.lineLayers()[0]->frame(), QRectF(0, -25, 396, 25), "line 0");
    expectRect(f.view.lineLayers()[2]->frame(), QRectF(0, -75, 396, 25), "line 2");
    EXPECT_EQ(f.view.readingAnchor(), 0.5);
    // The reading line's top is half a line below the area's top: 50 + 25 × (0 − 0.5).
    EXPECT_EQ(f.view.scrollLayer()->frame().y(), 37.5);
    f.engine.setOffset(1.5);
    // Carries the engine's new offset into the layer. At 1.5 the origin is 50 + 25 × 1 = 75, which
    // is 37.5 higher than at offset 0.
    f.view.layoutScroll();
    EXPECT_EQ(f.view.scrollLayer()->frame().y(), 50 + 25 * (1.5 - 0.5));
    // The end line is drawn at 45 %.
    EXPECT_EQ(f.view.lineLayers().back()->opacity, 0.45);
    EXPECT_EQ(f.view.lineLayers().front()->opacity, 1);

    ViewFixture floating(PrompterView::Mode::floating, 560, 100);
    // The anchor depends on mode and height: 0 for this low floating card, 0.5 for a notch of two
    // lines, and 1 for a notch of 2.6 lines, which puts the reading line one full line down.
    EXPECT_EQ(floating.view.readingAnchor(), 0.0);
    ViewFixture tall(PrompterView::Mode::notch, 500, 200, 2.6, 32);
    EXPECT_EQ(tall.view.readingAnchor(), 1.0);
}

TEST(PrompterViewText, rightToLeftLineKeepsItsIsolatedLatinWordAndUnderlinesTheRightWord) {
    ViewFixture f(PrompterView::Mode::notch, 600, 140, 2, 32);
    f.load(QStringLiteral("היום נדבר על Zoom Meetings עכשיו"));
    ASSERT_FALSE(f.view.lineLayers().empty());
    const PrompterLineLayer& line = *f.view.lineLayers()[0];
    // U+2066 is Unicode's left-to-right isolate. It keeps the Latin words together as one run, so
    // that the Hebrew around them cannot reorder them.
    ASSERT_TRUE(line.text().contains(QChar(0x2066))) << line.text().toStdString();

    std::vector<QRectF> words;
    for (int k = 0; k < 6; ++k) {
        const auto rect = line.wordRect(k);
        ASSERT_TRUE(rect.has_value()) << k;
        EXPECT_GT(rect->width(), 4) << k;
        words.push_back(*rect);
    }
    // Six words have the indexes 0 to 5; the index after the last gives no rectangle instead of
    // the last one.
    EXPECT_FALSE(line.wordRect(6).has_value());
    // Hebrew words run right to left around the Latin run, which keeps its own order.
    EXPECT_GT(words[0].left(), words[1].right() - 0.5);
    EXPECT_GT(words[1].left(), words[2].right() - 0.5);
    // Word 2 is compared with word 4, not word 3, because "Meetings" is the right end of the Latin
    // run and so stands next to it.
    EXPECT_GT(words[2].left(), words[4].right() - 0.5);
    EXPECT_LT(words[3].right(), words[4].left() + 0.5);  // "Zoom" before "Meetings", left to right
    EXPECT_GT(words[3].left(), words[5].right() - 0.5);
    const int z = int(line.text().indexOf(QLatin1Char('Z')));
    const int m = int(line.text().indexOf(QLatin1Char('m'), z));
    // Z and the m of the same word: the letters inside the Latin word must run left to right too.
    EXPECT_LT(line.line().span(z, z + 1)->first, line.line().span(m, m + 1)->first);
    // The line is centred in the text width.
    const double left = words[5].left();
    const double right = f.view.textClip()->bounds().width() - words[0].right();
    EXPECT_NEAR(left, right, 2.0);

    f.view.moveUnderline(0, 3);
    const QRectF underline = f.view.wordUnderline()->frame();
    // The word's rectangle is relative to its line, so the line's own position is added.
    EXPECT_NEAR(underline.x(), line.frame().x() + words[3].x(), 1e-9);
    EXPECT_NEAR(underline.width(), words[3].width(), 1e-9);
    // With a height of 2 the underline covers the strip from 3 to 1 pt below the baseline.
    EXPECT_NEAR(underline.y(), line.frame().y() + line.baselineY() - 3, 1e-9);
    EXPECT_EQ(underline.height(), 2);
    EXPECT_NEAR(f.view.wordUnderline()->opacity, 0.9, 1e-12);
}

TEST(PrompterViewText, underlineShowsInPlaceThenGlides) {
    ViewFixture f(PrompterView::Mode::notch, 600, 140, 2, 32);
    f.load(QStringLiteral("one two three four five six"), 40, TextDirection::ltr);
    f.view.moveUnderline(0, 0);
    const QRectF first = f.view.wordUnderline()->frame();
    // Coming from hidden there is no place to glide from, so it stands at the word at once, with
    // no tick needed.
    EXPECT_NEAR(f.view.wordUnderline()->opacity, 0.9, 1e-12);

    f.view.moveUnderline(0, 2);
    EXPECT_EQ(f.view.wordUnderline()->frame(), first);  // the glide starts where it was
    // 0.08 s is in the middle of the glide; 0.1 s more is past its end, where the position must be
    // the target itself.
    f.clock->advance(0.08);
    f.view.tick(f.clock->now());
    const double halfway = f.view.wordUnderline()->frame().x();
    const QRectF target = *f.view.lineLayers()[0]->wordRect(2);
    EXPECT_GT(halfway, first.x());
    EXPECT_LT(halfway, target.x());
    f.clock->advance(0.1);
    f.view.tick(f.clock->now());
    EXPECT_NEAR(f.view.wordUnderline()->frame().x(), target.x(), 1e-9);

    // Words that cannot be placed hide the underline.
    for (auto [line, word] : {std::pair<std::optional<int>, std::optional<int>>{std::nullopt, 0}, {0, std::nullopt}, {-1, 0}, {99, 0}, {0, 99}}) {
        // Shows the underline on a real word first and lets it settle, so an opacity of 0
        // afterwards must come from the second call. The rows cover a missing line, a missing
        // word, a negative line and indexes past the end of both.
        f.view.moveUnderline(0, 1);
        f.clock->advance(1);
        f.view.tick(f.clock->now());
        f.view.moveUnderline(line, word);
        f.clock->advance(1);
        f.view.tick(f.clock->now());
        EXPECT_EQ(f.view.wordUnderline()->opacity, 0);
    }
}

TEST(PrompterViewText, countdownDigit) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    f.load(QStringLiteral("one two three"), 40, TextDirection::ltr);
    f.view.updateCountdown();
    EXPECT_FALSE(f.view.countdownDigit().has_value());
    EXPECT_TRUE(f.view.countdownLayer()->hidden);

    // The seconds left are rounded up: 2.01 shows 3, while exactly 1.0 shows 1. The last half
    // second still shows 1, so 0 does not appear.
    const std::pair<double, int> cases[] = {{2.01, 3}, {2.3, 3}, {1.0, 1}, {0.5, 1}};
    for (auto [seconds, digit] : cases) {
        f.engine.setCountdown(seconds);
        f.view.updateCountdown();
        EXPECT_EQ(f.view.countdownDigit(), digit) << seconds;
        EXPECT_FALSE(f.view.countdownLayer()->hidden);
        EXPECT_EQ(f.view.scrollLayer()->opacity, 0.15);
        // A new digit replaces the old layer instead of being stacked on it.
        ASSERT_EQ(f.view.countdownLayer()->sublayers().size(), 1u);
    }
    f.engine.setCountdown(3.0);
    f.view.updateCountdown();
    // Kept as a bare pointer just to compare identity later; the countdown layer owns the digit.
    const auto* digitLayer = f.view.countdownLayer()->sublayers().front().get();
    EXPECT_EQ(static_cast<const PrompterLineLayer*>(digitLayer)->line().text(), QStringLiteral("3"));
    f.engine.setCountdown(2.5);  // still 3: the same layer stays
    f.view.updateCountdown();
    // Updating runs often while the digit stays the same, so the layer must not be rebuilt for 2.5
    // after 3.0.
    EXPECT_EQ(f.view.countdownLayer()->sublayers().front().get(), digitLayer);

    f.engine.setCountdown(std::nullopt);
    f.view.updateCountdown();
    EXPECT_FALSE(f.view.countdownDigit().has_value());
    EXPECT_TRUE(f.view.countdownLayer()->hidden);
    EXPECT_EQ(f.view.scrollLayer()->opacity, 1);
}

// --- open and close ---

TEST(PrompterViewReveal, interruptedOpenResumesFromTheFrameOnScreen) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    f.view.setCutoutWidth(200);
    f.view.resetClosed();
    f.view.setOpen(true);
    // A copy, because setOpen(false) below replaces the plan and the old frames are still needed.
    const std::vector<NotchReveal> opening = f.view.plan();
    // Guarantees that frame 12 exists before it is read.
    ASSERT_GT(opening.size(), 30u);
    EXPECT_EQ(opening.front().shape.value, 0);

    f.clock->advance(0.1);
    f.view.tick(f.clock->now());
    // Plans hold 120 frames per second, so 0.1 s after the start is frame 12.
    const NotchReveal onScreen = opening[12];
    EXPECT_EQ(f.view.revealAt(f.clock->now()), onScreen);

    f.view.setOpen(false);
    ASSERT_FALSE(f.view.plan().empty());
    const NotchReveal first = f.view.plan().front();
    EXPECT_EQ(first.shape.value, onScreen.shape.value);
    // The velocity is carried over as well as the value, so the closing motion starts at the speed
    // the opening had and does not jerk.
    EXPECT_EQ(first.shape.velocity, onScreen.shape.velocity);
    EXPECT_EQ(first.content.value, onScreen.content.value);
    EXPECT_FALSE(first.isOpen);
    EXPECT_TRUE(f.view.explicitStart());
    EXPECT_EQ(f.view.planStart(), f.clock->now());
    // The frame shown now is that state: no jump.
    const QRectF shown = f.view.currentFill()->boundingRect();
    // Applying the state that was on screen must leave the outline unchanged; a difference here
    // would be a visible jump at the moment of reversal.
    f.view.applyReveal(onScreen);
    EXPECT_EQ(f.view.currentFill()->boundingRect(), shown);
}

TEST(PrompterViewReveal, closeCallsOnClosedOnlyAfterSettlingAndStalePlansAreIgnored) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    f.view.setCutoutWidth(200);
    int closed = 0;
    f.view.onClosed = [&] { ++closed; };

    f.view.setOpen(false);  // from rest open
    // The generation tells this plan from later ones, so that a late completion can be recognised.
    const int closing = f.view.planGeneration();
    // The first frame is at time 0, so n frames span n - 1 intervals of 1/120 s.
    const double duration = double(f.view.plan().size() - 1) / 120;
    EXPECT_TRUE(f.view.plan().back().isSettled());
    f.clock->advance(duration / 2);
    f.view.setOpen(true);  // overtakes the close
    f.view.finishReveal(closing, true);  // a completion of the old plan changes nothing
    // The close was overtaken, so its completion must neither report closed nor drop the plan that
    // is opening now.
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(f.view.plan().empty());

    // Longer than the plan. Advancing the clock is enough to complete it, without a tick from the
    // test.
    f.clock->advance(2.1);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(f.view.plan().empty());
    EXPECT_FALSE(f.view.contour()->morphing());

    f.view.setOpen(false);
    f.clock->advance(2.1);
    // One call in total: the interrupted close has added none.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(f.view.plan().empty());
    EXPECT_EQ(f.view.shapeLayer()->opacity, 0);
}

TEST(PrompterViewReveal, openingASettledOpenPromptYieldsOneFrame) {
    ViewFixture f(PrompterView::Mode::notch, 500, 140, 2, 32);
    f.view.setOpen(true);
    // Start and target are the same, so the plan is a single settled frame and not empty; it goes
    // through the usual completion.
    EXPECT_EQ(f.view.plan().size(), 1u);
    // A one-frame plan lasts 0 s, so letting the clock run what is already due finishes it.
    f.clock->advance(0);
    EXPECT_TRUE(f.view.plan().empty());
    EXPECT_FALSE(f.view.contour()->morphing());
}

TEST(PrompterViewReveal, floatingModeFadesTheWindow) {
    ViewFixture f(PrompterView::Mode::floating, 560, 190);
    std::vector<double> alphas;
    f.view.onWindowAlpha = [&](double a) { alphas.push_back(a); };
    int closed = 0;
    f.view.onClosed = [&] { ++closed; };
    // Starts from fully transparent; in floating mode the whole window fades, while the shape and
    // content layers stay opaque.
    f.view.resetClosed();
    EXPECT_EQ(f.view.windowAlpha(), 0);
    f.view.setOpen(true);
    f.clock->advance(0.12);
    f.view.tick(f.clock->now());
    // 0.12 s into the opening the window is more than half visible but not yet complete; at 0.32 s
    // it is fully opaque.
    EXPECT_GT(f.view.windowAlpha(), 0.5);
    EXPECT_LT(f.view.windowAlpha(), 1);
    f.clock->advance(0.2);
    EXPECT_EQ(f.view.windowAlpha(), 1);
    f.view.setOpen(false);
    f.clock->advance(0.15);
    // Not yet closed at 0.15 s, closed at 0.17 s: onClosed must wait for the end of the fade, or
    // the window could vanish while still partly visible.
    EXPECT_EQ(closed, 0);
    f.clock->advance(0.02);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(f.view.windowAlpha(), 0);
}

}  // namespace
