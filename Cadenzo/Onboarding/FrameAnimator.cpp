/*
 * Ties a frame clock to a widget's visibility: an event filter attaches the clock on show and
 * detaches it on hide, and each frame runs the optional hook before asking for a repaint.
 */
#include "FrameAnimator.h"

#include <QEvent>
#include <QWidget>

FrameAnimator::FrameAnimator(std::shared_ptr<Clock> clock, QWidget& widget, std::function<bool(double now)> moving)
    : QObject(&widget), m_clock(std::move(clock)), m_widget(widget), m_moving(std::move(moving)), m_frameClock(m_clock, *this) {
    widget.installEventFilter(this);
    // A widget already on screen would send no show event now, so the clock is attached here.
    if (widget.isVisible()) m_frameClock.attach();
}

void FrameAnimator::frame(double now) {
    if (onFrame) onFrame(now);
    m_widget.update();
}

bool FrameAnimator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_widget) {
        if (event->type() == QEvent::Show) m_frameClock.attach();
        else if (event->type() == QEvent::Hide) m_frameClock.detach();
    }
    return QObject::eventFilter(watched, event);
}
