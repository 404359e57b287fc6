/*
 * Draws a faint ring with a brighter arc that goes round once a second. A looping animation
 * supplies the angle and asks for repaints, and runs only between show and hide.
 */
#include "BusySpinner.h"

#include "InterfaceKit/Tokens.h"

#include <QPainter>
#include <QVariantAnimation>

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

void BusySpinner::showEvent(QShowEvent*) { m_turn->start(); }

void BusySpinner::hideEvent(QHideEvent*) { m_turn->stop(); }

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the pen, which reaches 1 beyond the line.
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(Tokens::paper.color(0.25), 2));
    painter.drawEllipse(ring);
    // The negative angle makes the arc run clockwise: at 90 degrees it starts at the bottom.
    painter.setPen(QPen(Tokens::paper.color(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise.
    painter.drawArc(ring, int(-m_angle * 16), 100 * 16);
}
