/*
 * Measures and paints one library row as a rounded card with a title, an optional snippet and a
 * date. sizeHint() and paint() share the fonts, the paddings and the test for a snippet, and must
 * change together or the text will no longer fit the card. What is shown comes from
 * LibraryListModel's roles, including whether the row is selected.
 */
#include "LibraryRowDelegate.h"

#include "LibraryListModel.h"

#include "InterfaceKit/FontRegistry.h"
#include "InterfaceKit/Tokens.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPadH = 12;
constexpr int kPadV = 9;
constexpr int kLineSpacing = 2;

QFont titleFont() { return FontRegistry::font(FontRegistry::Family::heebo, 15, 500); }
QFont detailFont() { return FontRegistry::font(FontRegistry::Family::heebo, 12, 400); }

}  // namespace

QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics title(titleFont());
    const QFontMetrics detail(detailFont());
    // With a title height of 20 and a detail height of 16 this is 9 + 20 + 2 + 16 + 9 = 56; a
    // snippet adds 16 + 2, giving 74. The gap below the card comes on top.
    int height = kPadV + title.height() + kLineSpacing + detail.height() + kPadV;
    if (index.data(LibraryListModel::snippetRole).isValid()) height += detail.height() + kLineSpacing;
    return {option.rect.width(), height + kSpacing};
}

void LibraryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool selected = index.data(LibraryListModel::selectedRole).toBool();
    const QRect row = option.rect.adjusted(0, 0, 0, -kSpacing);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(row), kCornerRadius, kCornerRadius);
    painter->fillPath(shape, selected ? Tokens::paper.color() : Tokens::navy.color(0.5));

    const QColor ink = selected ? Tokens::navy.color() : Tokens::paper.color();
    const Qt::LayoutDirection direction = option.direction;
    QRect text = row.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    // Draws one line at the top of `text`, then moves that top down past it, so the calls must
    // come in reading order. From a top of 9, a title 20 high puts the next line at 31.
    const auto drawLine = [&](const QString& line, const QFont& font, double opacity, Qt::TextElideMode elide = Qt::ElideRight) {
        const QFontMetrics metrics(font);
        QRect lineRect(text.left(), text.top(), text.width(), metrics.height());
        QColor color = ink;
        color.setAlphaF(float(opacity));
        painter->setFont(font);
        painter->setPen(color);
        // Turns the leading edge into right for a right-to-left row and left otherwise.
        const int alignment = int(QStyle::visualAlignment(direction, Qt::AlignLeading | Qt::AlignVCenter));
        painter->drawText(lineRect, alignment, metrics.elidedText(line, elide, lineRect.width()));
        text.setTop(text.top() + metrics.height() + kLineSpacing);
    };
    // A title too long for the row loses its middle: its start names the script, and its end
    // may tell copies of it apart (a conflicted copy's date and time).
    drawLine(index.data(LibraryListModel::titleRole).toString(), titleFont(), 1.0, Qt::ElideMiddle);
    const QVariant snippet = index.data(LibraryListModel::snippetRole);
    if (snippet.isValid()) drawLine(snippet.toString(), detailFont(), 0.9);
    drawLine(index.data(LibraryListModel::dateRole).toString(), detailFont(), 0.85);
    painter->restore();
}
