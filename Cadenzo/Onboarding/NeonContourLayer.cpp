/*
 * Draws a neon outline as blurred alpha masks filled with turning conical gradients.
 * layoutSublayers() turns the frame's size into a path and a few mask tiles per strand, and its
 * first run with a width also fills the animation list. present() reduces that list to four
 * presentation values (layer opacity, wipe position, turn and strand opacities), and painting
 * reads only those. A frame therefore needs present() before the paint, or it repeats the values
 * of the previous one.
 */
#include "NeonContourLayer.h"

#include "InterfaceKit/GlowStroke.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The list reads the same both ways, so the colours meet without a seam where the conical gradient
// closes its circle.
constexpr std::array<Tokens::Color, 5> kStops{Tokens::neonCyan, Tokens::neonViolet, Tokens::neonPink, Tokens::neonViolet,
                                              Tokens::neonCyan};

// The outer max catches rectangles turned inside out: a frame 4 wide with an inset of 3 leaves a
// width of -2, and the radius becomes 0 instead of -1.
double clampedRadius(const QRectF& rect, double radius) {
    return std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
}

}  // namespace

QColor NeonContourLayer::mixedWithPaper(const Tokens::Color& stop, double paperShare) {
    const Tokens::Color& p = Tokens::paper;
    const double w = paperShare;
    return QColor::fromRgbF(float(w * p.red + (1 - w) * stop.red), float(w * p.green + (1 - w) * stop.green),
                            float(w * p.blue + (1 - w) * stop.blue));
}

// The clock must not be null, since start() reads it unchecked; a null `motion` counts as motion
// not being reduced.
NeonContourLayer::NeonContourLayer(std::shared_ptr<Clock> clock, std::shared_ptr<const MotionPreferences> motion)
    : m_clock(std::move(clock)), m_motion(std::move(motion)) {
    for (size_t i = 0; i < m_strands.size(); ++i) {
        Strand& strand = m_strands[i];
        strand.style = kStrandStyles[i];
        for (size_t k = 0; k < kStops.size(); ++k)
            strand.stops.append({double(k) / (kStops.size() - 1), mixedWithPaper(kStops[k], strand.style.paperShare)});
        // Gives containerOpacity() the model value even before the first present().
        m_containerOpacity[i] = strand.style.opacity;
    }
}

QPainterPath NeonContourLayer::outlinePath(const QRectF& rect, double radius) {
    const double r = clampedRadius(rect, radius);
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    const auto corner = [r](double cx, double cy) { return QRectF(cx - r, cy - r, 2 * r, 2 * r); };
    // Qt's arc angles turn from +x towards −y; the corners here are walked from +x towards +y,
    // so every angle and sweep is negated.
    QPainterPath path;
    path.moveTo(rect.center().x(), minY);
    if (r <= 0) {
        // Square corners (an empty arc would leave no corner at all).
        path.lineTo(maxX, minY);
        path.lineTo(maxX, maxY);
        path.lineTo(minX, maxY);
        path.lineTo(minX, minY);
        path.closeSubpath();
        return path;
    }
    // arcTo() first draws a line from the current point to the arc's start, which supplies the
    // straight edges. For a 200 by 100 rectangle at the origin with r = 20, this call draws (100,
    // 0) to (180, 0) and then the arc to (200, 20).
    path.arcTo(corner(maxX - r, minY + r), 90, -90);
    path.arcTo(corner(maxX - r, maxY - r), 0, -90);
    path.arcTo(corner(minX + r, maxY - r), -90, -90);
    path.arcTo(corner(minX + r, minY + r), -180, -90);
    path.closeSubpath();
    return path;
}

void NeonContourLayer::layoutSublayers() {
    const QSizeF size = frame().size();
    // Only the size is compared, so inset, outlineRadius and contentsScale take effect at the next
    // change of size.
    if (size == m_laidOutSize) return;
    m_laidOutSize = size;
    ++m_layouts;
    const QRectF box = bounds().adjusted(inset, inset, -inset, -inset);
    m_path = outlinePath(box, outlineRadius);
    const double scale = std::max(contentsScale, 0.25);
    // How far the middle of a corner arc lies from the two straight edges beside it: r - r·cos
    // 45°, about 18.2 for a radius of 62.
    const double corner = clampedRadius(box, outlineRadius) * (1 - std::numbers::sqrt2 / 2);
    for (Strand& strand : m_strands) {
        strand.tiles.clear();
        strand.maskScale = strand.style.shadowRadius >= 4 ? std::min(scale, 1.0) : scale;
        const double s = strand.maskScale;
        strand.maskPixels = QSize(int(std::ceil(size.width() * s)), int(std::ceil(size.height() * s)));
        const int w = strand.maskPixels.width();
        const int h = strand.maskPixels.height();
        if (w <= 0 || h <= 0) continue;
        // Nothing lies farther in than the stroke's half width and three deviations of its halo
        // beyond the outline (a rounded corner reaches a little further in).
        const double reach = inset + strand.style.lineWidth / 2 + 1.5 * strand.style.shadowRadius + corner + 2;
        // For the outer glow with radius 62 and scale 1 this is 3 + 5 + 33 + 18.2 + 2 = 61.2,
        // rounded up to 62 pixels.
        const int d = int(std::ceil(reach * s));
        std::vector<QRect> bands;
        // Bands that would meet in the middle are replaced by one tile of the whole mask.
        // Otherwise the side bands leave out the rows of the top and bottom ones, because a pixel
        // held by two tiles would be painted twice and glow brighter. A 400 by 300 mask with d =
        // 62 gives two tiles of 400 by 62 and two of 62 by 176.
        if (2 * d >= w || 2 * d >= h) bands = {QRect(0, 0, w, h)};
        else bands = {QRect(0, 0, w, d), QRect(0, h - d, w, d), QRect(0, d, d, h - 2 * d), QRect(w - d, d, d, h - 2 * d)};
        for (const QRect& band : bands) {
            const QImage alpha = GlowStroke::mask(m_path, size, s, strand.style.lineWidth, strand.style.shadowRadius,
                                                  GlowStroke::Kind::strokeOverHalo, Qt::RoundCap, band, kMaxBlurPixels);
            strand.tiles.push_back({band, alpha.convertToFormat(QImage::Format_Alpha8)});
        }
    }
    // Waits for a width because the sweep's distance is derived from it; later layouts leave the
    // running animations alone.
    if (!m_started && size.width() > 0) start();
}

// All animations share one begin time. The closing present() puts their first values in place, so
// that the next paint doesn't flash the finished outline.
void NeonContourLayer::start() {
    m_started = true;
    const bool reduce = m_motion && m_motion->reduceMotion();
    const double now = m_clock->now();
    m_animations.push_back({Target::contour, -1, QStringLiteral("fade"), 0, 1, now,
                            Motion::easeOut(reduce ? kReducedFadeSeconds : kFadeSeconds)});
    if (!reduce) {
        // At -1.5 widths the wipe's fade ends exactly at the left edge, so nothing is visible; at
        // 0 its opaque part spans the full width.
        m_animations.push_back({Target::reveal, -1, QStringLiteral("sweep"), -1.5 * m_laidOutSize.width(), 0, now,
                                Motion::designCurve(kSweepSeconds)});
        for (int i = 0; i < 3; ++i)
            m_animations.push_back({Target::gradient, i, QStringLiteral("turn"), 0, 2 * std::numbers::pi, now,
                                    Motion::linear(kTurnSeconds), true});
        for (int i = 0; i < 3; ++i) {
            const StrandStyle& style = m_strands[size_t(i)].style;
            if (!style.breathes) continue;
            // The outer glow swings between 0.65 · 0.9 = 0.585 and 0.9, taking 2.4 seconds there
            // and back.
            m_animations.push_back({Target::container, i, QStringLiteral("breathe"), kBreatheLow * style.opacity, style.opacity,
                                    now, Motion::easeInEaseOut(kBreatheSeconds), true, true});
        }
    }
    present(now);
}

// Folds the elapsed time into one pass of the curve. For the outer glow's breathing at 1.8 s, the
// remainder in the 2.4 s cycle is 1.8, past the 1.2 s turning point, so u = 0.6 and the value is
// halfway, 0.7425. Times before beginTime give the start value.
std::optional<double> NeonContourLayer::Animation::valueAt(double now) const {
    const double duration = timing.durationSeconds;
    const double t = std::max(now - beginTime, 0.0);
    if (!repeats && t >= duration) return std::nullopt;
    double u = t;
    if (repeats && duration > 0) {
        u = std::fmod(t, autoreverses ? 2 * duration : duration);
        if (autoreverses && u > duration) u = 2 * duration - u;  // the way back
    }
    return from + (to - from) * Motion::curveProgress(timing, u);
}

// Contour and reveal animations are stored with strand -1 and are found only with it. The result
// is null when nothing matches, and otherwise points into m_animations.
const NeonContourLayer::Animation* NeonContourLayer::animation(Target target, const QString& key, int strand) const {
    for (const Animation& a : m_animations)
        if (a.target == target && a.key == key && a.strand == strand) return &a;
    return nullptr;
}

// Finished animations stay in the list and are told apart by their missing value. A repeating one
// keeps this true for good.
bool NeonContourLayer::isAnimating(double now) const {
    return std::any_of(m_animations.begin(), m_animations.end(),
                       [now](const Animation& a) { return a.repeats || a.valueAt(now).has_value(); });
}

void NeonContourLayer::present(double now) {
    // Starting from the model values each time means an animation that has ended needs no
    // clean-up: its value simply isn't overwritten.
    opacity = 1;
    m_revealX = 0;
    m_turn = 0;
    for (size_t i = 0; i < m_strands.size(); ++i) m_containerOpacity[i] = m_strands[i].style.opacity;
    for (const Animation& a : m_animations) {
        const std::optional<double> value = a.valueAt(now);
        if (!value) continue;
        switch (a.target) {
        case Target::contour: opacity = *value; break;
        case Target::reveal: m_revealX = *value; break;
        case Target::gradient: m_turn = *value; break;  // every strand turns alike
        case Target::container: m_containerOpacity[size_t(a.strand)] = *value; break;
        }
    }
}

void NeonContourLayer::paintTile(QPainter& painter, const Strand& strand, const MaskTile& tile, double strandOpacity) {
    const double s = strand.maskScale;
    // Taking the tile's origin off the centre gives all tiles of a strand one common gradient, so
    // the colours run on across their borders.
    const QPointF origin = tile.pixels.topLeft();
    // The gradient turns about the layer's centre; it starts at the bottom and the turn goes
    // counter-clockwise on screen.
    QConicalGradient gradient(QPointF(strand.maskPixels.width() / 2.0, strand.maskPixels.height() / 2.0) - origin,
                              270 + m_turn * 180 / std::numbers::pi);
    gradient.setStops(strand.stops);
    std::function<void(QPainter&)> reveal;
    if (m_revealX != 0) {
        // The wipe: opaque up to one width right of its left edge, then fading out over half a
        // width.
        const double width = m_laidOutSize.width();
        const double left = m_revealX;
        const QSize area = tile.pixels.size();
        reveal = [s, width, left, origin, area](QPainter& p) {
            // In the tile's own pixels: with width 200, left = -150 and scale 1, a tile at x = 0
            // is opaque up to 50 and empty from 150.
            QLinearGradient fade((left + width) * s - origin.x(), 0, (left + 1.5 * width) * s - origin.x(), 0);
            fade.setColorAt(0, Qt::black);
            fade.setColorAt(1, Qt::transparent);
            // Keeps what is already painted in proportion to the fade's alpha; the black itself
            // never shows.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(QRect(QPoint(0, 0), area), fade);
        };
    }
    // The tile's place in the layer (points, y up): the mask's rows run from the top down.
    const QRectF target(tile.pixels.x() / s, m_laidOutSize.height() - (tile.pixels.y() + tile.pixels.height()) / s,
                        tile.pixels.width() / s, tile.pixels.height() / s);
    GlowStroke::paintThrough(painter, target, tile.alpha, QBrush(gradient), strandOpacity, m_scratch, reveal);
}

// Strands are painted in array order, which puts the thin core on top of both glows.
void NeonContourLayer::paintSelf(QPainter& painter) {
    if (!m_started || m_laidOutSize.isEmpty()) return;
    for (size_t i = 0; i < m_strands.size(); ++i)
        for (const MaskTile& tile : m_strands[i].tiles) paintTile(painter, m_strands[i], tile, m_containerOpacity[i]);
}
