/*
 * Hosts a neon outline layer in a view that lets the mouse through. A resize schedules layOut(),
 * which fits the layer to the view and wakes the frame animator; each paint then brings the layer
 * to the clock's time before drawing it.
 */
#include "WindowContour.h"

#include "FrameAnimator.h"

#include <QPainter>
#include <QResizeEvent>

WindowContour::WindowContour(std::shared_ptr<Clock> clock, std::shared_ptr<const MotionPreferences> motion, QWidget* parent)
    : LayerView(parent), m_clock(clock), m_contour(std::make_shared<NeonContourLayer>(clock, std::move(motion))) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_contour->outlineRadius = kOutlineRadius;
    m_contour->inset = kInset;
    m_contour->anchorPoint = QPointF(0, 0);
    rootLayer()->addSublayer(m_contour);
    m_animator = new FrameAnimator(std::move(clock), *this, [this](double now) { return m_contour->isAnimating(now); });
}

WindowContour::~WindowContour() = default;

void WindowContour::resizeEvent(QResizeEvent* event) {
    LayerView::resizeEvent(event);
    m_layout = m_clock->schedule(0, [this] { layOut(); });
}

void WindowContour::layOut() {
    // This runs inside the callback of the timer that m_layout holds. Parking the timer in
    // m_spentLayout keeps it alive until the next layout, so a resize that refills m_layout
    // meanwhile cannot destroy it during its own callback.
    m_spentLayout = std::move(m_layout);
    m_contour->contentsScale = backingScale();
    m_contour->setFrame(QRectF(0, 0, width(), height()));
    m_contour->layoutSublayers();
    m_animator->wake();
    update();
}

void WindowContour::paintEvent(QPaintEvent*) {
    m_contour->present(m_clock->now());
    // Painted over what lies beneath it in the window (the layer view's own painting would
    // clear that first).
    QPainter painter(this);
    renderTo(painter);
}
