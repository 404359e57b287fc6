/*
 * Draws a checkable button as a capsule track with a round knob and leaves the toggling and its
 * signals to QAbstractButton. Each paint works out the look from the checked, enabled and layout
 * direction state, so no separate state has to be kept in step.
 */
#include "ToggleSwitch.h"

#include "InterfaceKit/FocusRing.h"
#include "InterfaceKit/Tokens.h"

#include <QPainter>
#include <QPainterPath>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FocusRing::setCapsule(this);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QColor off = palette().color(QPalette::WindowText);
    off.setAlphaF(0.22f);
    QColor fill = isChecked() ? Tokens::sky.color() : off;
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    // On: the knob sits at the trailing end, which is the left in a right-to-left interface.
    const bool knobRight = isChecked() != isRightToLeft();
    // At the size hint of 40 by 24 the track is 38 by 22, so the knob is 18 wide; its x is 19 at
    // the right end and 3 at the left.
    const double knob = track.height() - 4;
    const double x = knobRight ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Tokens::paper.color(isEnabled() ? 1.0 : 0.7));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
