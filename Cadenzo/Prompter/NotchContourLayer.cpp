/*
 * Strokes a prompter shape's contour into three masks, blurs them by different amounts and tints
 * them from the voice's energy. configure() has to come first: it sets the frame and builds the
 * masks, coverage and runs that composeGlow() reads. updateGlow() then writes opacity, sway and
 * blend into the strands, and paintSelf() turns these into pixels. At rest this goes through
 * composeGlow() and its kept image; with a morph path set, corePath() is stroked directly with the
 * same gradient. Shape coordinates have y pointing up and image rows run down, so glowImage()
 * flips the axis.
 */
#include "NotchContourLayer.h"

#include "InterfaceKit/ImageBlur.h"
#include "InterfaceKit/PixelRuns.h"
#include "InterfaceKit/Tokens.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

struct Rgb {
    double r, g, b;
};
Rgb rgb(const Tokens::Color& c) { return {c.red, c.green, c.blue}; }
// The weight t belongs to x: t = 1 gives x alone, t = 0 gives y alone.
Rgb mix(double t, const Rgb& x, const Rgb& y) { return {t * x.r + (1 - t) * y.r, t * x.g + (1 - t) * y.g, t * x.b + (1 - t) * y.b}; }
QColor color(const Rgb& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b)); }

// Blends channel by channel, with v = 0 giving calm and v = 1 vivid; the result is opaque, as
// opacity is applied separately.
QColor blend(const QColor& calm, const QColor& vivid, double v) {
    return QColor::fromRgbF(float(calm.redF() * (1 - v) + vivid.redF() * v), float(calm.greenF() * (1 - v) + vivid.greenF() * v),
                            float(calm.blueF() * (1 - v) + vivid.blueF() * v));
}

// The strand gradient over the layer's width: the rotor reaches 12 % beyond each side and is
// shifted by the sway. Calm and vivid share their stops, so the blend of the two gradients is
// the gradient of the blended colours.
QLinearGradient strandGradient(double width, const NotchContourLayer::Strand& strand, const NotchContourLayer::Palette& calm,
                               const NotchContourLayer::Palette& vivid) {
    // For a width of 200 and no sway the axis runs from -24 to 224, so the stop at 0.5 lies at x =
    // 100, the middle. A sway of 12 moves it to 112.
    QLinearGradient gradient(-0.12 * width + strand.sway, 0, 1.12 * width + strand.sway, 0);
    const double v = std::clamp(strand.vividOpacity, 0.0, 1.0);
    const QColor a = blend(calm.a, vivid.a, v);
    const QColor b = blend(calm.b, vivid.b, v);
    const QColor c = blend(calm.c, vivid.c, v);
    const auto& at = NotchContourLayer::kStopLocations;
    gradient.setStops({{at[0], a}, {at[1], a}, {at[2], b}, {at[3], c}, {at[4], c}});
    return gradient;
}

// The [from, to) runs of non-zero values in a row of `width` coverages.
std::vector<std::pair<int, int>> runsOf(const quint8* row, int width) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    // The loop goes one step past the last pixel, which counts as uncovered, so a run touching the
    // right edge is closed too. The row 0, 5, 7, 0, 9 gives [1, 3) and [4, 5).
    for (int x = 0; x <= width; ++x) {
        const bool covered = x < width && row[x] != 0;
        if (covered && start < 0) start = x;
        if (!covered && start >= 0) {
            runs.emplace_back(start, x);
            start = -1;
        }
    }
    return runs;
}

}  // namespace

// Must give the same colours as strandGradient(), which paints the moving outline; if only one of
// them changed, the line would jump in colour when a morph starts or ends.
void NotchContourLayer::strandRow(const Strand& strand, const Palette& calm, const Palette& vivid, double scale,
                                  std::vector<quint32>& row) const {
    // The strand gradient of strandGradient(), sampled at the centre of every pixel column, with
    // the strand's opacity as the colour's alpha (premultiplied).
    const double width = frame().width();
    const double x0 = -0.12 * width + strand.sway, x1 = 1.12 * width + strand.sway;
    const double v = std::clamp(strand.vividOpacity, 0.0, 1.0);
    const double alpha = std::clamp(strand.opacity, 0.0, 1.0) * 255;
    struct Rgba {
        double r, g, b;
    };
    const auto stop = [alpha](const QColor& c) { return Rgba{c.redF() * alpha, c.greenF() * alpha, c.blueF() * alpha}; };
    const Rgba a = stop(blend(calm.a, vivid.a, v)), b = stop(blend(calm.b, vivid.b, v)), c = stop(blend(calm.c, vivid.c, v));
    const auto& at = kStopLocations;
    // Alpha and the colour channels are rounded alike, and no channel is larger than alpha before
    // rounding, so the pixel stays valid as premultiplied. An opacity of 0.5 gives 127.5, stored
    // as 128.
    const quint32 top = quint32(alpha + 0.5) << 24;
    // Column px has its centre at (px + 0.5) / scale points, and t is that position along x0 to
    // x1. With width 100, scale 2 and no sway, column 100 lies at 50.25, so t = 62.25 / 124, about
    // 0.502, just past the middle stop.
    const double step = 1 / (scale * (x1 - x0)), start = (0.5 / scale - x0) / (x1 - x0);
    for (std::size_t px = 0; px < row.size(); ++px) {
        const double t = start + double(px) * step;
        Rgba from = a, to = a;
        double k = 0;
        // Both ends are flat: up to the second stop the colour is a, from the fourth on it is c,
        // and k stays 0. This also covers t outside 0 to 1.
        if (t >= at[3]) {
            from = to = c;
        } else if (t >= at[2]) {
            from = b, to = c, k = (t - at[2]) / (at[3] - at[2]);
        } else if (t > at[1]) {
            from = a, to = b, k = (t - at[1]) / (at[2] - at[1]);
        }
        row[px] = top | (quint32(from.r + (to.r - from.r) * k + 0.5) << 16) |
                  (quint32(from.g + (to.g - from.g) * k + 0.5) << 8) | quint32(from.b + (to.b - from.b) * k + 0.5);
    }
}

// A higher level adds more of the paper colour to each of the three stops. At level 0 the second
// and third stops get none, while the first keeps at least 0.15 (calm) or 0.22 (vivid). At 0.45,
// calm, the shares are 0.45, 0.27 and 0.225.
NotchContourLayer::Palette NotchContourLayer::strandPalette(bool vivid, double level) {
    const Rgb L = rgb(Tokens::paper);
    const Rgb S = rgb(Tokens::sky);
    const Rgb M = rgb(Tokens::magenta);
    const double t = std::max(level, vivid ? 0.22 : 0.15);
    const Rgb A = mix(t, L, S);
    const double p = 0.6 * level;
    const Rgb B = mix(p, L, mix(0.45, S, M));
    const Rgb base = vivid ? M : mix(0.3, S, M);
    const double q = 0.5 * level;
    const Rgb C = mix(q, L, base);
    return {color(A), color(B), color(C)};
}

// The core palettes are lightened with paper and the halo palettes use level 0, so the line looks
// brighter than the glow around it.
NotchContourLayer::NotchContourLayer()
    : m_coreCalm(strandPalette(false, 0.45)), m_coreVivid(strandPalette(true, 0.4)), m_haloCalm(strandPalette(false, 0)),
      m_haloVivid(strandPalette(true, 0)) {}

void NotchContourLayer::configure(double scale, const PrompterShape& shape) {
    const QString key = shape.signature();
    if (m_configured == key) return;
    m_configured = key;
    const QRectF r = shape.bounds();
    // Has to precede the glowImage() calls, which take their pixel size from frame().
    setFrame(r);
    // Paths are kept in the parent's coordinates and moved into ours when painted.
    m_settledPath = shape.contourPath();
    const QPainterPath local = m_settledPath->translated(-r.topLeft());
    m_nearMask = glowImage(local, kLineWidth * 1.5, 3, scale);
    m_farMask = glowImage(local, kLineWidth * 2, 8, scale);
    m_coreMask = glowImage(local, kLineWidth, 0, scale);
    // Each strand's coverage, and for every row the runs of pixels it covers: only these are
    // coloured each frame (and cleared, for all strands together); the rest stays clear.
    m_glow = QImage();
    // The strands may have the same values as before while the masks are new; with the old key
    // kept, composeGlow() would return the blank image as finished.
    m_glowKey.reset();
    // An empty frame yields null masks; m_glow then stays null, and composeGlow() returns before
    // it touches the coverage of an earlier shape.
    if (m_coreMask.isNull()) return;
    const int w = m_coreMask.width(), h = m_coreMask.height();
    // The order far, near, core is shared with the arrays in composeGlow(), which find their
    // coverage by the same index. The masks have one size, since they come from the same frame and
    // scale.
    const QImage* masks[] = {&m_farMask, &m_nearMask, &m_coreMask};
    for (int k = 0; k < 3; ++k) {
        Coverage& coverage = m_coverage[k];
        coverage.alpha.assign(std::size_t(w) * std::size_t(h), 0);
        coverage.runs.assign(std::size_t(h), {});
        for (int y = 0; y < h; ++y) {
            const auto* pixels = reinterpret_cast<const quint32*>(masks[k]->constScanLine(y));
            quint8* alpha = coverage.alpha.data() + std::size_t(y) * std::size_t(w);
            // The masks are drawn in black, so alpha is the only channel that carries information.
            for (int x = 0; x < w; ++x) alpha[x] = quint8(pixels[x] >> 24);
            coverage.runs[std::size_t(y)] = runsOf(alpha, w);
        }
    }
    m_clearRuns.assign(std::size_t(h), {});
    std::vector<quint8> any(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
            // The bitwise or is non-zero exactly when at least one strand covers the pixel; its
            // value has no other use.
            any[std::size_t(x)] = m_coverage[0].alpha[at] | m_coverage[1].alpha[at] | m_coverage[2].alpha[at];
        }
        m_clearRuns[std::size_t(y)] = runsOf(any.data(), w);
    }
    m_glow = QImage(m_coreMask.size(), QImage::Format_ARGB32_Premultiplied);
    // Pixels outside the runs are never written afterwards, so they must start out clear.
    m_glow.fill(Qt::transparent);
    m_glow.setDevicePixelRatio(scale);
}

QImage NotchContourLayer::glowImage(const QPainterPath& path, double lineWidth, double blur, double scale) const {
    const QSize pixels(int(std::ceil(frame().width() * scale)), int(std::ceil(frame().height() * scale)));
    if (pixels.width() <= 0 || pixels.height() <= 0) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the bottom row and turns y upwards, so the path's lowest point ends
        // up at the bottom of the image.
        painter.translate(0, pixels.height());
        painter.scale(scale, -scale);
        painter.setPen(QPen(Qt::black, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    // A shadow blur of b points spreads about like a Gaussian of deviation b / 2.
    ImageBlur::gaussian(image, blur * scale / 2);
    // Set only after painting: a painter opened on an image with a pixel ratio scales by itself,
    // which would apply the scale twice.
    image.setDevicePixelRatio(scale);
    return image;
}

// The halos go dark at once, without waiting for the next updateGlow(). After the morph ends they
// stay dark until updateGlow() gives them an opacity again.
void NotchContourLayer::setMorphPath(const std::optional<QPainterPath>& path) {
    m_morphing = path.has_value();
    m_morphPath = path;
    if (m_morphing) {
        m_near.opacity = 0;
        m_far.opacity = 0;
    }
}

QPainterPath NotchContourLayer::corePath() const {
    if (m_morphing && m_morphPath) return *m_morphPath;
    return m_settledPath.value_or(QPainterPath());
}

void NotchContourLayer::updateGlow(const VoiceEnergy& energy, bool reduceMotion) {
    const double e = energy.energy;
    const double dx = reduceMotion ? 0.0 : e * 0.12 * std::sin(energy.swayPhase) * frame().width();
    // A slow pulse with a period of 3.6 in energy.time; its depth grows with the energy, from none
    // at 0 to between 0.92 and 1.08 at 1.
    const double k = 1 + 0.08 * e * std::sin(2 * std::numbers::pi * energy.time / 3.6);
    const double vivid = std::min(1.2 * energy.warmth, 1.0);
    for (Strand* strand : {&m_core, &m_near, &m_far}) {
        strand->sway = dx;
        strand->vividOpacity = vivid;
    }
    // Silence leaves the core at 0.3, and an energy of 1 brings it to 0.95 before the pulse, hence
    // the cap. Cutting negative energy to 0 keeps pow() from returning NaN.
    m_core.opacity = std::min(k * (0.3 + 0.65 * std::pow(std::max(e, 0.0), 0.8)), 1.0);
    m_near.opacity = m_morphing ? 0.0 : haloScale * e * 0.5 * k;
    // The power 1.5 makes the far halo lag behind the near one: at energy 0.5, before pulse and
    // haloScale, near has 0.25 and far about 0.11.
    m_far.opacity = m_morphing ? 0.0 : haloScale * k * 0.3 * std::pow(std::max(e, 0.0), 1.5);
}

bool NotchContourLayer::composeGlow() {
    if (m_glow.isNull()) return false;
    // The far strand's sway and blend are left out because updateGlow() gives the three strands
    // equal values. If they ever differ, they must join the key, or a change in them would not be
    // redrawn.
    const std::array<double, 7> key{m_far.opacity, m_near.opacity,      m_core.opacity,     m_core.sway,
                                    m_near.sway,   m_core.vividOpacity, m_near.vividOpacity};
    if (m_glowKey == key) return true;  // nothing changed since the last frame
    m_glowKey = key;
    const double scale = m_glow.devicePixelRatio();
    const int w = m_glow.width();
    // Far under near under the core line, as separate layers would lie.
    const Strand* strands[] = {&m_far, &m_near, &m_core};
    const Palette* calm[] = {&m_haloCalm, &m_haloCalm, &m_coreCalm};
    const Palette* vivid[] = {&m_haloVivid, &m_haloVivid, &m_coreVivid};
    bool shown[3] = {};
    for (int k = 0; k < 3; ++k) {
        shown[k] = strands[k]->opacity > 0;
        if (!shown[k]) continue;
        m_rows[k].resize(std::size_t(w));
        strandRow(*strands[k], *calm[k], *vivid[k], scale, m_rows[k]);
    }
    for (int y = 0; y < m_glow.height(); ++y) {
        auto* out = reinterpret_cast<quint32*>(m_glow.scanLine(y));
        // Clears what any strand could have painted last time, including strands not shown now,
        // before the first one is put down.
        for (const auto& [from, to] : m_clearRuns[std::size_t(y)]) std::fill(out + from, out + to, 0u);
        bool first = true;  // the lowest strand shown lands on clear pixels
        for (int k = 0; k < 3; ++k) {
            if (!shown[k]) continue;
            const quint8* coverage = m_coverage[k].alpha.data() + std::size_t(y) * std::size_t(w);
            const quint32* colour = m_rows[k].data();
            for (const auto& [from, to] : m_coverage[k].runs[std::size_t(y)]) {
                if (first) PixelRuns::put(out + from, colour + from, coverage + from, to - from);
                else PixelRuns::over(out + from, colour + from, coverage + from, to - from);
            }
            first = false;
        }
    }
    return true;
}

void NotchContourLayer::paintSelf(QPainter& painter) {
    if (!m_configured || bounds().isEmpty()) return;
    // At rest the three strands are coloured into one image from masks made once per shape;
    // only a moving outline is stroked frame by frame.
    if (!m_morphing && composeGlow()) {
        drawUpright(painter, bounds(), m_glow);
        return;
    }
    if (m_core.opacity <= 0) return;
    // Moved into the layer's own coordinates, in which strandGradient() also measures its width,
    // so line and colours stay aligned.
    const QPainterPath path = corePath().translated(-frame().topLeft());
    if (path.isEmpty()) return;
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(m_core.opacity, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(strandGradient(frame().width(), m_core, m_coreCalm, m_coreVivid)), kLineWidth, Qt::SolidLine,
                        Qt::FlatCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}
