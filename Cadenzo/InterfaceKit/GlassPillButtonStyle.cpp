/*
 * Draws a capsule push button from an icon, a title and a GlassPanel, and sizes it to fit them.
 * Painting and hit testing share one pill shape built from the current rect, so the corners
 * outside the capsule take no click. The padding and the gap of 6 appear in both the size
 * calculation and the painting, so the two must change together.
 */
#include "GlassPillButtonStyle.h"

#include "FocusRing.h"
#include "FontRegistry.h"
#include "Tokens.h"

#include <QPainter>

#include <cmath>
#include <algorithm>

GlassPillButtonStyle::GlassPillButtonStyle(const QString& title, bool prominent, QWidget* parent)
    : QAbstractButton(parent), m_prominent(prominent) {
    setText(title);
    setFont(FontRegistry::font(FontRegistry::Family::heebo, 14, 600));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FocusRing::setCapsule(this);
}

QSize GlassPillButtonStyle::sizeHint() const {
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text());
    if (!icon().isNull()) width += iconSize().width() + (text().isEmpty() ? 0 : 6);
    width += 2 * kPadding;
    const double height = std::max(metrics.height(), double(icon().isNull() ? 0 : iconSize().height()));
    // Rounded up so a fractional width still fits: a title 50.3 wide gives 78.3 and so 79, while
    // one 5 wide gives 33 and is raised to 36.
    return QSize(int(std::ceil(std::max(width, kMinimumSide))), int(std::ceil(std::max(height, kMinimumSide))));
}

QPainterPath GlassPillButtonStyle::pillShape() const { return GlassPanel::capsule(QRectF(rect())); }

bool GlassPillButtonStyle::hitButton(const QPoint& pos) const { return pillShape().contains(QPointF(pos)); }

void GlassPillButtonStyle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity((isDown() ? kPressedOpacity : 1.0) * (isEnabled() ? 1.0 : kDisabledOpacity));
    const QPainterPath shape = pillShape();
    GlassPanel glass{shape, true, true};
    glass.paintBackground(painter);
    if (m_prominent) painter.fillPath(shape, Tokens::paper.color());

    const QColor foreground = (m_prominent ? Tokens::sky : Tokens::paper).color();
    QRectF content = QRectF(rect()).adjusted(kPadding, 0, -kPadding, 0);
    if (!icon().isNull()) {
        // The icon leads the title: on its left, or on its right in a right-to-left layout.
        const QSize size = iconSize();
        const double textWidth = text().isEmpty() ? 0 : QFontMetricsF(font()).horizontalAdvance(text());
        const double used = size.width() + (text().isEmpty() ? 0 : 6 + textWidth);
        const double left = content.center().x() - used / 2;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double iconX = rtl ? left + used - size.width() : left;
        icon().paint(&painter, QRect(int(iconX), int(content.center().y() - size.height() / 2.0), size.width(), size.height()));
        // A 16 wide icon and a 40 wide title in a 90 wide pill give used 62 and left 14: the title
        // starts at 36, or at 14 with the icon at 60 in a right-to-left layout. The width is set
        // last because setLeft keeps the right edge and so changes it.
        content.setLeft(rtl ? left : left + size.width() + 6);
        content.setWidth(textWidth);
    }
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, text());
    glass.paintBorder(painter);
}
