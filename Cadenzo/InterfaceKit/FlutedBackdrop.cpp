/*
 * Paints a backdrop of soft coloured clouds seen through vertical ribs of glass. fieldFrame()
 * draws the clouds on a tiny image and enlarges it, applyFlute() then shifts and shades its
 * columns rib by rib, and render() chains the two for a fixed phase. Because this costs work per
 * pixel, picture() keeps the result and paintEvent() only copies it. The cached image depends on
 * the widget's size, the dark appearance, the layout direction and the flute, and a change in one
 * of them leads to a new rendering.
 */
#include "FlutedBackdrop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

Tokens::Color blend(const Tokens::Color& a, double wa, const Tokens::Color& b, double wb) {
    return {a.red * wa + b.red * wb, a.green * wa + b.green * wb, a.blue * wa + b.blue * wb};
}

// The clouds are drawn small and scaled up smoothly, which blurs them as strongly as the
// design asks (a radius of about 70 points) for a fraction of the cost of a real blur.
constexpr int kBlurDivisor = 12;

}  // namespace

FlutedBackdrop::FlutedBackdrop(Tokens::Flute flute, QWidget* parent) : QWidget(parent), m_flute(flute) {
    // Qt then does not clear the widget before painting, so the picture has to cover all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void FlutedBackdrop::setFlute(Tokens::Flute flute) {
    if (flute == m_flute) return;
    m_flute = flute;
    // picture() does not compare the flute, so without this reset the old ribs would stay on
    // screen.
    m_cache = {};
    update();
}

QImage FlutedBackdrop::fieldFrame(QSize size, double phase, bool dark) {
    if (size.isEmpty()) return {};
    const Tokens::Color base = dark ? blend(Tokens::sky, 0.28, Tokens::navy, 0.72) : Tokens::sky;
    // A size of 1200 × 800 is drawn as 100 × 66. The minimum of 1 keeps a widget narrower than 12
    // from giving an empty image.
    const QSize small(std::max(1, size.width() / kBlurDivisor), std::max(1, size.height() / kBlurDivisor));
    QImage field(small, QImage::Format_RGB32);
    field.fill(base.color());

    const double theta = 2 * std::numbers::pi * phase;
    // Centre and size are fractions of the field. At phase 0 the first cloud is centred at 0.38,
    // 0.54 and the second at 0.76, 0.62.
    struct Cloud { double cx, cy, w, h; };
    const Cloud clouds[] = {
        {0.38 + 0.16 * std::sin(theta), 0.42 + 0.12 * std::cos(0.8 * theta), 0.42, 0.62},
        {0.66 + 0.10 * std::cos(1.3 * theta), 0.62 + 0.10 * std::sin(0.9 * theta), 0.30, 0.40},
    };
    QPainter painter(&field);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double width = small.width();
    const double height = small.height();
    for (const Cloud& cloud : clouds) {
        const QRectF rect(width * (cloud.cx - cloud.w / 2), height * (cloud.cy - cloud.h / 2), width * cloud.w, height * cloud.h);
        // The radius is half the longer side: on a field of 100 × 66 the first cloud measures 42 ×
        // 40.9 and gets radius 21. The gradient is fully transparent at that distance, so the
        // cloud fades into the base colour there.
        QRadialGradient gradient(rect.center(), std::max(rect.width(), rect.height()) / 2);
        gradient.setColorAt(0.0, Tokens::magenta.color());
        gradient.setColorAt(0.5, Tokens::peach.color());
        gradient.setColorAt(1.0, Tokens::peach.color(0.0));
        painter.setBrush(gradient);
        painter.drawEllipse(rect);
    }
    painter.end();
    return field.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage FlutedBackdrop::applyFlute(const QImage& field, const Tokens::Flute& flute) {
    // Fixes the layout at 32 bits per pixel, which the QRgb casts below rely on.
    const QImage source = field.convertToFormat(QImage::Format_RGB32);
    const int width = source.width();
    const int height = source.height();
    const double rib = flute.ribWidth;
    // Written as a negation so that a NaN width is caught too; the picture then comes back without
    // ribs.
    if (width == 0 || height == 0 || !(rib >= 1)) return source;

    // Per column (the same on every row): where to read from and how much light to add.
    std::vector<int> sourceColumn(width);
    std::vector<double> light(width);
    for (int x = 0; x < width; ++x) {
        const double u = std::fmod(x + 0.5, rib) / rib;  // 0 … 1 across one rib
        const double slope = 2 * u - 1;                   // −1 at the left edge, +1 at the right
        // With ribs of 20 and a refraction of 0.4, column 24 has u = 0.225 and slope −0.55. The
        // offset is −4.4, so the column reads from 19.6, rounded to 20.
        const double offset = std::clamp(flute.refraction * rib * slope, -rib, rib);
        // Columns that would read beyond the picture repeat its border column.
        sourceColumn[x] = std::clamp(int(std::lround(x + offset)), 0, width - 1);
        // The highlight peaks at u = 0.25 and is gone at 0 and 0.5; the shadow starts at 0.7 and
        // grows to the right edge. They never overlap, so a column is either lightened or
        // darkened. At u = 0.85 the shadow has a quarter of its strength.
        const double highlight = flute.highlight * std::pow(std::max(0.0, 1 - std::abs(u - 0.25) * 4), 2);
        const double shadow = flute.shadow * std::pow(std::max(0.0, (u - 0.7) / 0.3), 2);
        light[x] = highlight - shadow;
    }

    QImage out(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = in[sourceColumn[x]];
            const double l = light[x];
            auto shade = [l](int c) {
                // Positive light moves a channel towards 255, negative light towards 0: a value of
                // 100 becomes 131 at 0.2 and 80 at −0.2.
                const double v = l >= 0 ? c + (255 - c) * l : c * (1 + l);
                return std::clamp(int(std::lround(v)), 0, 255);
            };
            line[x] = qRgb(shade(qRed(pixel)), shade(qGreen(pixel)), shade(qBlue(pixel)));
        }
    }
    return out;
}

QImage FlutedBackdrop::render(QSize size, const Tokens::Flute& flute, bool dark) {
    return applyFlute(fieldFrame(size, kStillPhase, dark), flute);
}

bool FlutedBackdrop::darkAppearance() const {
    // Qt 6.4 has no colour-scheme query; a dark window palette stands for the dark appearance.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

const QImage& FlutedBackdrop::picture() {
    const bool dark = darkAppearance();
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    if (m_cache.size() != size() || m_cacheDark != dark || m_cacheMirrored != mirrored) {
        m_cache = render(size(), m_flute, dark);
        // Flipped after the ribs are applied, so their highlights and shadows change sides
        // together with the clouds.
        if (mirrored) m_cache = m_cache.mirrored(true, false);
        m_cacheDark = dark;
        m_cacheMirrored = mirrored;
    }
    return m_cache;
}

void FlutedBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, picture());
}
