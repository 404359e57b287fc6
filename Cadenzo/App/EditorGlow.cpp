#include "EditorGlow.h"

#include "InterfaceKit/ImageBlur.h"
#include "InterfaceKit/Tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The blurred card, blurred at a quarter of its size (the blur hides the coarser grid) and
// scaled up smoothly. A blur radius is taken as two standard deviations.
QImage glowImage(QSize card) {
    const int spread = 2 * EditorGlow::kBlur;
    const QSize full = card + QSize(2 * spread, 2 * spread);
    constexpr int kDivisor = 4;
    QImage small(full / kDivisor + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    QPainter painter(&small);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double radius = double(EditorGlow::kCornerRadius) / kDivisor;
    path.addRoundedRect(QRectF(double(spread) / kDivisor, double(spread) / kDivisor, double(card.width()) / kDivisor,
                               double(card.height()) / kDivisor),
                        radius, radius);
    painter.fillPath(path, Tokens::sky.color(EditorGlow::kOpacity));
    painter.end();
    ImageBlur::gaussian(small, double(EditorGlow::kBlur) / 2 / kDivisor);
    return small.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

EditorGlow::EditorGlow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void EditorGlow::place(const QRect& card, const QRect& allowed) {
    const int spread = 2 * kBlur;
    const QRect glow = card.adjusted(-spread, -spread + kDrop, spread, spread + kDrop);
    if (card.size() != m_card.size()) m_image = {};
    m_card = card;
    setGeometry(glow.intersected(allowed));
    update();
}

void EditorGlow::paintEvent(QPaintEvent*) {
    if (m_card.isEmpty()) return;
    if (m_image.isNull()) m_image = glowImage(m_card.size());
    QPainter painter(this);
    const int spread = 2 * kBlur;
    // The image's origin in the parent, then in this widget.
    const QPoint origin = m_card.topLeft() + QPoint(-spread, -spread + kDrop) - pos();
    painter.drawImage(origin, m_image);
}
