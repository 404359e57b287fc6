/*
 * Draws one centred text at rest and two while a change rolls. setText keeps the outgoing text in
 * m_previous and starts m_roll, whose values from 0 to 1 land in m_progress and trigger repaints.
 * paintEvent derives both the offsets and the opacities from that one number.
 */
#include "NumericText.h"

#include "InterfaceKit/Tokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

NumericText::NumericText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), m_text(text), m_color(color), m_roll(new QVariantAnimation(this)) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_roll->setStartValue(0.0);
    m_roll->setEndValue(1.0);
    m_roll->setDuration(Tokens::quick.durationMs());
    m_roll->setEasingCurve(Tokens::quick.easing());
    connect(m_roll, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
}

void NumericText::setText(const QString& text, bool animated, bool countsDown) {
    if (text == m_text) return;
    m_previous = m_text;
    m_text = text;
    m_countsDown = countsDown;
    m_roll->stop();
    // A stopped roll leaves m_progress wherever it was; 1 puts the new text at rest, which is all
    // an unanimated change needs.
    m_progress = 1;
    updateGeometry();
    if (animated) m_roll->start();
    update();
}

void NumericText::setColor(const QColor& color) {
    m_color = color;
    update();
}

bool NumericText::isRolling() const { return m_roll->state() == QAbstractAnimation::Running; }

QSize NumericText::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Room for the wider text, so rolling from 10 to 9 does not cut off the 10. The old text
    // counts until the next change replaces it.
    const double width = std::max(metrics.horizontalAdvance(m_text), metrics.horizontalAdvance(m_previous));
    return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())));
}

void NumericText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(m_color);
    const QRectF box(rect());
    if (m_progress >= 1) {
        painter.drawText(box, Qt::AlignCenter, m_text);
        return;
    }
    // Counting down, digits travel downwards: the old one leaves at the bottom, the new one
    // arrives from the top.
    const double travel = box.height() * 0.6 * (m_countsDown ? 1 : -1);
    // With a height of 50 and counting down, travel is 30: at progress 0.25 the old text is 7.5
    // lower at opacity 0.75, the new one 22.5 higher at 0.25.
    painter.setOpacity(1 - m_progress);
    painter.drawText(box.translated(0, travel * m_progress), Qt::AlignCenter, m_previous);
    painter.setOpacity(m_progress);
    painter.drawText(box.translated(0, -travel * (1 - m_progress)), Qt::AlignCenter, m_text);
}
