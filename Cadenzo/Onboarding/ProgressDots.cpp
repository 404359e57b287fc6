/*
 * Draws a row of capsules whose widths and opacities blend between a previous and a current step.
 * setCurrent() records both steps and the start time and wakes the frame animator, whose running
 * condition is that progress() is below 1. Each paint works the blend out afresh from the clock,
 * so no intermediate sizes are stored.
 */
#include "ProgressDots.h"

#include "FrameAnimator.h"
#include "Motion.h"

#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/Tokens.h"
#include "Platform/Localization.h"

#include <QPainter>

#include <cmath>

ProgressDots::ProgressDots(int count, std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_count(count), m_clock(std::move(clock)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animator = new FrameAnimator(m_clock, *this, [this](double) { return progress() < 1; });
    setCurrent(0, false);
}

void ProgressDots::setCurrent(int step, bool animated) {
    // A change that interrupts a running one keeps the old starting step: 0 to 1, interrupted by
    // 2, goes on as a blend from 0 to 2 with a new start time.
    m_previous = m_changedAt && progress() < 1 ? m_previous : m_current;
    m_current = step;
    if (animated && step != m_previous) {
        m_changedAt = m_clock->now();
        m_animator->wake();
    } else {
        // Without a start time progress() is 1, so the dots stand at the current step at once.
        m_changedAt.reset();
    }
    setAccessibleName(Localization::format(QStringLiteral("onboarding.progress %lld %lld"), step + 1, m_count));
    update();
}

double ProgressDots::progress() const {
    if (!m_changedAt) return 1;
    return Motion::springProgress(Tokens::springMedium, m_clock->now() - *m_changedAt);
}

double ProgressDots::dotWidth(int index) const {
    const auto width = [this](int step, int i) { return i == step ? kCurrentWidth : kSide; };
    const double p = progress();
    // Halfway from step 0 to step 1, dot 0 has shrunk from 18 to 12 and dot 1 has grown from 6 to
    // 12. The sum does not change, so the row keeps its length during a change.
    return width(m_previous, index) + (width(m_current, index) - width(m_previous, index)) * p;
}

double ProgressDots::dotOpacity(int index) const {
    const auto opacity = [](int step, int i) { return i == step ? 0.95 : 0.35; };
    const double p = progress();
    return opacity(m_previous, index) + (opacity(m_current, index) - opacity(m_previous, index)) * p;
}

QSize ProgressDots::sizeHint() const {
    // Three dots need 18 + 2 * (6 + 6) = 42 points. The height is 18, and paintEvent() centres the
    // 6-point capsules in it.
    return QSize(int(std::ceil(kCurrentWidth + (m_count - 1) * (kSide + kSpacing))), int(kCurrentWidth));
}

void ProgressDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double total = (m_count - 1) * kSpacing;
    for (int i = 0; i < m_count; ++i) total += dotWidth(i);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double x = (width() - total) / 2;
    const double y = (height() - kSide) / 2;
    for (int k = 0; k < m_count; ++k) {
        // Steps run in the reading direction.
        const int i = rtl ? m_count - 1 - k : k;
        const double w = dotWidth(i);
        painter.fillPath(GlassPanel::capsule(QRectF(x, y, w, kSide)), Tokens::paper.color(dotOpacity(i)));
        x += w + kSpacing;
    }
}
