#pragma once

#include <QStyledItemDelegate>

// Paints one row of the library list: title, search snippet and relative date on a rounded
// tint (paper with navy text when selected, navy at half opacity with paper text otherwise).
class LibraryRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 14;
    static constexpr int kSpacing = 6;  // between rows

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
