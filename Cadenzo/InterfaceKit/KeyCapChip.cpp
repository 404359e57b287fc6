/*
 * Wraps a content widget in a layout with fixed margins and fills the widget's resulting rectangle
 * with a capsule, through the same static function that callers drawing a chip by hand can use.
 */
#include "KeyCapChip.h"

#include "GlassPanel.h"
#include "Tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

KeyCapChip::KeyCapChip(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    // Ties the widget's size to the layout's size hint, so the chip follows its content when that
    // grows or shrinks.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(int(kHorizontalPadding), int(kVerticalPadding), int(kHorizontalPadding),
                               int(kVerticalPadding));
    layout->setSpacing(0);
    layout->addWidget(content);
}

QSizeF KeyCapChip::chipSize(QSizeF contentSize) {
    // Content of 20 by 14 becomes 36 by 20.
    return contentSize + QSizeF(2 * kHorizontalPadding, 2 * kVerticalPadding);
}

void KeyCapChip::paintBackground(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(GlassPanel::capsule(rect), Tokens::navy.color(kOpacity));
    painter.restore();
}

void KeyCapChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBackground(painter, QRectF(rect()));
}

KeyCapChip* keyCapChip(QLabel* text, QWidget* parent) { return new KeyCapChip(text, parent); }

KeyCapChip* keyCapChip(QWidget* content, QWidget* parent) { return new KeyCapChip(content, parent); }
