#include "GlanceArtwork.h"

#include "InterfaceKit/ImageBlur.h"
#include "InterfaceKit/Tokens.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kSide = GlanceArtwork::kSidePixels;
constexpr double kTileInset = 14;
constexpr double kTileRadius = 54;
constexpr QRectF kPanel{kSide / 2 - 50, kTileInset + 18, 100, 28};
constexpr double kLineStep = 30;         // distance between text lines
constexpr double kLineHeight = 11;
constexpr int kLinesPerLoop = 3;         // the text moves up three lines per loop
constexpr double kTextTop = 88;          // the reading window under the panel
constexpr double kTextBottom = kSide - kTileInset - 18;
constexpr double kReadingY = kTextTop + kLineStep;  // centre of the line being read
// Widths of the lines, as fractions of the text column; the pattern repeats every three lines,
// so a loop that moves three lines ends where it began.
constexpr std::array<double, kLinesPerLoop> kLineWidths{0.92, 0.74, 0.84};

QPainterPath tileShape() {
    QPainterPath path;
    const QRectF tile(kTileInset, kTileInset, kSide - 2 * kTileInset, kSide - 2 * kTileInset);
    path.addRoundedRect(tile, kTileRadius, kTileRadius);
    return path;
}

QPainterPath panelShape() {
    QPainterPath path;
    path.addRoundedRect(kPanel, kPanel.height() / 2, kPanel.height() / 2);
    return path;
}

QConicalGradient neonGradient(double turn) {
    QConicalGradient gradient(kPanel.center(), 90 - 360 * turn);
    const QColor cyan = Tokens::neonCyan.color();
    const QColor violet = Tokens::neonViolet.color();
    const QColor pink = Tokens::neonPink.color();
    gradient.setStops({{0, cyan}, {0.25, violet}, {0.5, pink}, {0.75, violet}, {1, cyan}});
    return gradient;
}

void paintTile(QPainter& painter) {
    const QPainterPath tile = tileShape();
    QLinearGradient body(QPointF(kTileInset, kTileInset), QPointF(kSide - kTileInset, kSide - kTileInset));
    body.setColorAt(0, QColor::fromRgbF(0.05f, 0.26f, 0.37f));
    body.setColorAt(0.55, Tokens::navy.color());
    body.setColorAt(1, QColor::fromRgbF(0.01f, 0.08f, 0.13f));
    painter.fillPath(tile, body);
    // A soft light from the top-left, as on glass.
    QRadialGradient sheen(QPointF(kSide * 0.3, kSide * 0.2), kSide * 0.75);
    sheen.setColorAt(0, Tokens::sky.color(0.35));
    sheen.setColorAt(1, Tokens::sky.color(0));
    painter.fillPath(tile, sheen);
    painter.save();
    painter.setClipPath(tile);
    painter.strokePath(tile, QPen(Tokens::paper.color(0.18), 3));
    painter.restore();
}

// The neon outline around the panel: a blurred halo and a sharp core in the same gradient.
void paintPanel(QPainter& painter, double turn) {
    const QPainterPath panel = panelShape();
    QImage halo(GlanceArtwork::kSidePixels, GlanceArtwork::kSidePixels, QImage::Format_ARGB32_Premultiplied);
    halo.fill(Qt::transparent);
    {
        QPainter glow(&halo);
        glow.setRenderHint(QPainter::Antialiasing);
        glow.strokePath(panel, QPen(QBrush(neonGradient(turn)), 7));
    }
    ImageBlur::gaussian(halo, 4.5);
    painter.drawImage(0, 0, halo);
    painter.fillPath(panel, Tokens::black.color());
    painter.strokePath(panel, QPen(QBrush(neonGradient(turn)), 2.2));
    // The camera dot the panel hangs under.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(28, 40, 52));
    painter.drawEllipse(QPointF(kPanel.center().x(), kPanel.top() + 8), 2.6, 2.6);
    // Two short lines of text inside the panel.
    painter.setBrush(Tokens::paper.color(0.9));
    painter.drawRoundedRect(QRectF(kPanel.left() + 18, kPanel.top() + 13, 64, 3.2), 1.6, 1.6);
    painter.setBrush(Tokens::paper.color(0.5));
    painter.drawRoundedRect(QRectF(kPanel.left() + 30, kPanel.top() + 19, 40, 3.2), 1.6, 1.6);
}

// Fades a line in near the top and the bottom of the reading window.
double edgeFade(double y) {
    const double fromTop = (y - kTextTop) / 22;
    const double fromBottom = (kTextBottom - y) / 22;
    return std::clamp(std::min(fromTop, fromBottom), 0.0, 1.0);
}

void paintText(QPainter& painter, double loop) {
    const double column = kSide - 2 * kTileInset - 64;
    const double right = kSide - kTileInset - 32;  // lines are set right to left
    const double shift = loop * kLinesPerLoop;     // lines moved so far in this loop
    const double step = shift - std::floor(shift);
    const int first = int(std::floor(shift));
    painter.setPen(Qt::NoPen);
    for (int k = -1; k < 6; ++k) {
        const int line = first + k;
        const double y = kTextTop + (k - step) * kLineStep + kLineStep;
        const double fade = edgeFade(y);
        if (fade <= 0) continue;
        const double width = column * kLineWidths[size_t(((line % kLinesPerLoop) + kLinesPerLoop) % kLinesPerLoop)];
        const QRectF bar(right - width, y - kLineHeight / 2, width, kLineHeight);
        // The line under the reading mark is brightest.
        const double nearReading = std::clamp(1 - std::abs(y - kReadingY) / kLineStep, 0.0, 1.0);
        painter.setBrush(Tokens::paper.color(fade * (0.35 + 0.55 * nearReading)));
        painter.drawRoundedRect(bar, kLineHeight / 2, kLineHeight / 2);
    }
    // The reading glow: travels along the line being read from its right end to its left while
    // that line passes the mark.
    const double along = step;
    const double x = right - along * column;
    QRadialGradient glow(QPointF(x, kReadingY), 26);
    glow.setColorAt(0, Tokens::sky.color(0.75));
    glow.setColorAt(0.45, Tokens::neonCyan.color(0.25));
    glow.setColorAt(1, Tokens::sky.color(0));
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(x, kReadingY), 26, 26);
    // The mark at the reading line's leading edge.
    painter.setBrush(Tokens::neonCyan.color(0.9));
    painter.drawRoundedRect(QRectF(right + 10, kReadingY - 7, 4, 14), 2, 2);
}

}  // namespace

QImage GlanceArtwork::frame(int index) {
    const double loop = double(((index % kFrameCount) + kFrameCount) % kFrameCount) / kFrameCount;
    QImage image(kSidePixels, kSidePixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTile(painter);
    painter.save();
    painter.setClipPath(tileShape());
    paintText(painter, loop);
    painter.restore();
    paintPanel(painter, loop);
    painter.end();
    return image;
}
