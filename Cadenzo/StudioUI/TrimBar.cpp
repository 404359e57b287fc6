/*
 * Draws a take's trim range and lets the mouse drag either end. A press picks a handle, a move
 * past a small distance starts the drag and changes only the bar's own copy of the points, and the
 * release reports them. Positions and seconds are converted by TrimBarGeometry, with the scale
 * taken from the take's duration.
 */
#include "TrimBar.h"

#include "TrimBarGeometry.h"

#include "InterfaceKit/GlassPanel.h"
#include "InterfaceKit/Tokens.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using namespace TrimBarGeometry;

TrimBar::TrimBar(const Take& take, QWidget* parent) : QWidget(parent) {
    // The bar is a time line: the file's start is on the left whatever the interface's direction.
    setLayoutDirection(Qt::LeftToRight);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTake(take);
}

void TrimBar::setTake(const Take& take) {
    m_take = take;
    // Points dragged but not yet reported are overwritten here. The handle state is left as it is,
    // so a drag under way goes on from the new points.
    std::tie(m_trimIn, m_trimOut) = points(take);
    update();
}

double TrimBar::scale() const { return scaleSeconds(m_take.duration); }

QRectF TrimBar::keptRect() const {
    const double w = width();
    return QRectF(TrimBarGeometry::x(m_trimIn, w, scale()), 0, keptWidth(m_trimIn, m_trimOut, w, scale()), kHeight);
}

QRectF TrimBar::inHandleRect() const {
    return QRectF(TrimBarGeometry::x(m_trimIn, width(), scale()) - kHandleWidth / 2, 0, kHandleWidth, kHeight);
}

QRectF TrimBar::outHandleRect() const {
    return QRectF(TrimBarGeometry::x(m_trimOut, width(), scale()) - kHandleWidth / 2, 0, kHandleWidth, kHeight);
}

QSize TrimBar::sizeHint() const { return QSize(180, int(kHeight)); }

void TrimBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillPath(GlassPanel::capsule(QRectF(rect())), Tokens::paper.color(0.15));
    painter.fillPath(GlassPanel::capsule(keptRect()), Tokens::sky.color(0.8));
    painter.fillPath(GlassPanel::capsule(inHandleRect()), Tokens::paper.color());
    // Drawn last, so it covers the in handle where they overlap, matching the order of the tests
    // in mousePressEvent().
    painter.fillPath(GlassPanel::capsule(outHandleRect()), Tokens::paper.color());
}

void TrimBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPointF at = event->position();
    // The out handle lies in front of the in handle.
    if (outHandleRect().contains(at)) m_handle = Handle::out;
    else if (inHandleRect().contains(at)) m_handle = Handle::in;
    else m_handle = Handle::none;
    m_dragging = false;
    m_pressedAt = at;
    event->accept();
}

void TrimBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_handle == Handle::none) return;
    const QPointF at = event->position();
    if (!m_dragging) {
        const QPointF moved = at - m_pressedAt;
        // A move 3 across and 4 down counts as 5. Once past the threshold the drag stays on, even
        // if the pointer comes back; a click that stays below it leaves the points alone.
        if (std::hypot(moved.x(), moved.y()) < kDragStart) return;
        m_dragging = true;
    }
    if (m_handle == Handle::in) m_trimIn = dragIn(at.x(), width(), scale(), m_trimOut);
    else m_trimOut = dragOut(at.x(), width(), scale(), m_trimIn);
    update();
}

void TrimBar::mouseReleaseEvent(QMouseEvent* event) {
    const bool dragged = m_dragging && m_handle != Handle::none;
    m_handle = Handle::none;
    m_dragging = false;
    event->accept();
    // Sent last, with the drag state already cleared, so a slot that calls setTake() finds the bar
    // at rest.
    if (dragged) emit trimChanged(m_trimIn, m_trimOut);
}
