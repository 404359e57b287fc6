#include "NotchContourLayer.h"

#include "InterfaceKit/ImageBlur.h"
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
Rgb mix(double t, const Rgb& x, const Rgb& y) { return {t * x.r + (1 - t) * y.r, t * x.g + (1 - t) * y.g, t * x.b + (1 - t) * y.b}; }
QColor color(const Rgb& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b)); }

QColor blend(const QColor& calm, const QColor& vivid, double v) {
    return QColor::fromRgbF(float(calm.redF() * (1 - v) + vivid.redF() * v), float(calm.greenF() * (1 - v) + vivid.greenF() * v),
                            float(calm.blueF() * (1 - v) + vivid.blueF() * v));
}

// The strand gradient over the layer's width: the rotor reaches 12 % beyond each side and is
// shifted by the sway. Calm and vivid share their stops, so the blend of the two gradients is
// the gradient of the blended colours.
QLinearGradient strandGradient(double width, const NotchContourLayer::Strand& strand, const NotchContourLayer::Palette& calm,
                               const NotchContourLayer::Palette& vivid) {
    QLinearGradient gradient(-0.12 * width + strand.sway, 0, 1.12 * width + strand.sway, 0);
    const double v = std::clamp(strand.vividOpacity, 0.0, 1.0);
    const QColor a = blend(calm.a, vivid.a, v);
    const QColor b = blend(calm.b, vivid.b, v);
    const QColor c = blend(calm.c, vivid.c, v);
    const auto& at = NotchContourLayer::kStopLocations;
    gradient.setStops({{at[0], a}, {at[1], a}, {at[2], b}, {at[3], c}, {at[4], c}});
    return gradient;
}

}  // namespace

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

NotchContourLayer::NotchContourLayer()
    : m_coreCalm(strandPalette(false, 0.45)), m_coreVivid(strandPalette(true, 0.4)), m_haloCalm(strandPalette(false, 0)),
      m_haloVivid(strandPalette(true, 0)) {}

void NotchContourLayer::configure(double scale, const PrompterShape& shape) {
    const QString key = shape.signature();
    if (m_configured == key) return;
    m_configured = key;
    const QRectF r = shape.bounds();
    setFrame(r);
    // Paths are kept in the parent's coordinates and moved into ours when painted.
    m_settledPath = shape.contourPath();
    const QPainterPath local = m_settledPath->translated(-r.topLeft());
    m_nearMask = glowImage(local, kLineWidth * 1.5, 3, scale);
    m_farMask = glowImage(local, kLineWidth * 2, 8, scale);
}

QImage NotchContourLayer::glowImage(const QPainterPath& path, double lineWidth, double blur, double scale) const {
    const QSize pixels(int(std::ceil(frame().width() * scale)), int(std::ceil(frame().height() * scale)));
    if (pixels.width() <= 0 || pixels.height() <= 0) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, pixels.height());
        painter.scale(scale, -scale);
        painter.setPen(QPen(Qt::black, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    // A shadow blur of b points spreads about like a Gaussian of deviation b / 2.
    ImageBlur::gaussian(image, blur * scale / 2);
    image.setDevicePixelRatio(scale);
    return image;
}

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
    const double k = 1 + 0.08 * e * std::sin(2 * std::numbers::pi * energy.time / 3.6);
    const double vivid = std::min(1.2 * energy.warmth, 1.0);
    for (Strand* strand : {&m_core, &m_near, &m_far}) {
        strand->sway = dx;
        strand->vividOpacity = vivid;
    }
    m_core.opacity = std::min(k * (0.3 + 0.65 * std::pow(std::max(e, 0.0), 0.8)), 1.0);
    m_near.opacity = m_morphing ? 0.0 : haloScale * e * 0.5 * k;
    m_far.opacity = m_morphing ? 0.0 : haloScale * k * 0.3 * std::pow(std::max(e, 0.0), 1.5);
}

void NotchContourLayer::paintHalo(QPainter& painter, const Strand& strand, const QImage& mask, const Palette& calm,
                                  const Palette& vivid) {
    if (strand.opacity <= 0 || mask.isNull()) return;
    const double scale = mask.devicePixelRatio();
    if (m_scratch.size() != mask.size()) m_scratch = QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
    m_scratch.setDevicePixelRatio(1);
    {
        QPainter colour(&m_scratch);
        colour.setCompositionMode(QPainter::CompositionMode_Source);
        colour.drawImage(QRect(0, 0, mask.width(), mask.height()), mask);
        colour.setCompositionMode(QPainter::CompositionMode_SourceIn);
        colour.scale(scale, scale);
        colour.fillRect(QRectF(0, 0, frame().width(), frame().height()), strandGradient(frame().width(), strand, calm, vivid));
    }
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(strand.opacity, 1.0));
    drawUpright(painter, bounds(), m_scratch);
    painter.restore();
}

void NotchContourLayer::paintSelf(QPainter& painter) {
    if (!m_configured || bounds().isEmpty()) return;
    paintHalo(painter, m_far, m_farMask, m_haloCalm, m_haloVivid);
    paintHalo(painter, m_near, m_nearMask, m_haloCalm, m_haloVivid);
    if (m_core.opacity <= 0) return;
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
