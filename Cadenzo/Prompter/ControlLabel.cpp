/*
 * Measures and paints a button face from the same constants: a symbol, optionally a caption
 * beneath it, and a highlight behind both. Painting calls size() again to centre the content, so
 * the paddings and gaps in the two methods must change together.
 */
#include "ControlLabel.h"

#include "ControlSymbol.h"
#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

QFont ControlLabel::captionFont() { return FontRegistry::font(FontRegistry::Family::heebo, 11, 500); }

QSizeF ControlLabel::size() const {
    double width = ControlSymbol::width(symbol, kSymbolHeight);
    double height = kSymbolHeight;
    if (captions) {
        const QFontMetricsF metrics(captionFont());
        // The widest reserved caption sets the width, measured in the current language.
        for (const QString& key : reserving) width = std::max(width, metrics.horizontalAdvance(Localization::text(key)));
        width = std::max(width, metrics.horizontalAdvance(Localization::text(caption)));
        height += 1 + metrics.height();
    }
    width += 2 * 5;
    height += 2 * 4;
    // Without captions the height is 16 + 2 * 4 = 24, and a narrow symbol still gets the minimum
    // width of 32.
    return {std::ceil(std::max(width, captions ? kMinimumWidthCaptions : kMinimumWidth)), std::ceil(height)};
}

void ControlLabel::paint(QPainter& painter, const QRectF& rect, bool enabled) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * (enabled ? 1.0 : 0.4));
    // A disabled prominent button loses its fill, so its content must also go back to the paper
    // colour.
    const bool filled = prominent && enabled;
    QPainterPath highlight;
    highlight.addRoundedRect(rect, kCornerRadius, kCornerRadius);
    if (filled) painter.fillPath(highlight, Tokens::paper.color());
    else if (hovering && enabled) painter.fillPath(highlight, Tokens::paper.color(0.16));

    const QColor content = (filled ? Tokens::sky : Tokens::paper).color();
    const QSizeF needed = size();
    // The 4 is the top padding from size(): in a rect 40 high with 24 needed, the symbol starts at
    // 20 - 12 + 4 = 12.
    const double top = rect.center().y() - needed.height() / 2 + 4;
    ControlSymbol::paint(painter, symbol, QRectF(rect.left(), top, rect.width(), kSymbolHeight), kSymbolHeight, content);
    if (captions) {
        const QFont font = captionFont();
        painter.setFont(font);
        painter.setPen(content);
        const QRectF line(rect.left(), top + kSymbolHeight + 1, rect.width(), QFontMetricsF(font).height());
        painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine, Localization::text(caption));
    }
    painter.restore();
}
