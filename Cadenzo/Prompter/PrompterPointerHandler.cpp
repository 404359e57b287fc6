/*
 * Turns the view's mouse, wheel and enter/leave events into hover changes, edge drags, icon
 * clicks, window moves and scrolling. The event filter hands each event on; the helpers behind it
 * do the arithmetic and drive the engine, while the drag state is kept here between press and
 * release. Hover state is changed first and then copied to the view, because badge and handles are
 * derived from it. Sizes go out through onResize, uncommitted while dragging and committed on
 * release.
 */
#include "PrompterPointerHandler.h"

#include "InterfaceKit/Layer.h"
#include "NotchShapeGeometry.h"
#include "PrompterEngine.h"
#include "PrompterShape.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPathStroker>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kTopStrip = 14;
constexpr double kEdgeStroke = 24;
// With kInnerBottom, the reference lines from which edge() decides whether a point belongs to the
// bottom or to a side.
constexpr double kInnerSide = 34;
constexpr double kInnerBottom = 14;
constexpr double kBottomRadius = 22;
constexpr double kHoverMargin = 12;
constexpr double kIconMargin = 10;
constexpr double kIconShown = 0.92;
constexpr double kBadgeShown = 0.55;
constexpr double kHandleActive = 0.95;
constexpr double kHandleIdle = 0.4;
constexpr double kWindowRim = 6;

PanelEdge panelEdge(PrompterView::Edge edge) {
    switch (edge) {
    case PrompterView::Edge::left: return PanelEdge::left;
    case PrompterView::Edge::right: return PanelEdge::right;
    case PrompterView::Edge::bottom: break;
    }
    return PanelEdge::bottom;
}

}  // namespace

PrompterPointerHandler::PrompterPointerHandler(PrompterView& view, std::function<void()> wake,
                                               std::function<double()> now)
    : m_view(view), m_wake(std::move(wake)), m_now(std::move(now)) {
    // Without tracking, Qt sends moves only while a button is held, and the edge highlight and
    // cursor would not follow a bare pointer.
    m_view.setMouseTracking(true);
    m_view.installEventFilter(this);
}

// The view is used here, so it has to outlive this handler.
PrompterPointerHandler::~PrompterPointerHandler() { m_view.removeEventFilter(this); }

QPointF PrompterPointerHandler::viewPoint(const QPointF& p) const { return {p.x(), m_view.height() - p.y()}; }

QPointF PrompterPointerHandler::screenPoint(const QMouseEvent& event) {
    // Only differences are used, so mirroring the window system's y is enough for y-up.
    return {event.globalPosition().x(), -event.globalPosition().y()};
}

bool PrompterPointerHandler::resizable() const {
    return m_view.mode() == PrompterView::Mode::notch && bool(m_view.onResize);
}

std::optional<PrompterView::Edge> PrompterPointerHandler::edge(QPointF p) const {
    if (!resizable()) return std::nullopt;
    const double maxX = m_view.width(), maxY = m_view.height();
    if (p.y() >= maxY - kTopStrip) return std::nullopt;

    const QRectF bounds(0, 0, maxX, maxY);
    NotchShapeGeometry::Metrics metrics;
    metrics.fillet = 14;
    metrics.taper = 6;
    metrics.bottomRadius = kBottomRadius;
    QPainterPath outline;
    outline.moveTo(kTopStrip, maxY);
    NotchShapeGeometry(bounds, m_view.topInset(), metrics).appendOutline(outline);
    // Stroking the outline gives a band 24 wide, so a point counts up to 12 to either side of the
    // line.
    QPainterPathStroker stroker;
    stroker.setWidth(kEdgeStroke);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(1);
    QPainterPath band = stroker.createStroke(outline);
    band.setFillRule(Qt::WindingFill);
    if (!band.contains(p)) return std::nullopt;

    // Near a corner the smaller distance decides. In a view 400 by 100 with an inner width of 332,
    // r is 22: the point (40, 8) gives dy -6 and dx 6 and is the bottom, while (30, 30) gives dy
    // 16 and dx 4 and is the left side.
    const double dy = p.y() - kInnerBottom;
    const double dx = std::min(std::abs(p.x() - kInnerSide), std::abs(p.x() - (maxX - kInnerSide)));
    const double r = std::min({(maxY - kInnerBottom) / 2, m_view.innerWidth() / 2, kBottomRadius});
    if (dy < r && dy <= dx) return PrompterView::Edge::bottom;
    return p.x() >= maxX / 2 ? PrompterView::Edge::right : PrompterView::Edge::left;
}

void PrompterPointerHandler::syncView() {
    m_view.isHovering = m_hover.isHovering();
    m_view.resumeOnExit = m_hover.resumeOnExit();
    m_view.updatePlayPauseIcon();
    m_view.update();
}

void PrompterPointerHandler::hoverBegan() {
    // began() stands first so that the engine is paused even when no callback is set; a repeated
    // Enter returns false and is not reported again.
    if (m_hover.began(m_view.engine()) && m_view.onHoverBegan) m_view.onHoverBegan();
    syncView();
    setControlsVisible(true);
}

void PrompterPointerHandler::hoverEnded() {
    m_hover.ended(m_view.engine());
    syncView();
    setControlsVisible(false);
    if (m_wake) m_wake();
}

void PrompterPointerHandler::setControlsVisible(bool visible) {
    m_view.playPauseIcon()->opacity = visible ? kIconShown : 0;
    m_view.stopIcon()->opacity = visible ? kIconShown : 0;
    // This reads m_hover, not the argument, so the hover state must be updated before the call.
    m_view.deckBadgeLayer()->opacity = (m_view.deckBadge() && !m_hover.isHovering()) ? kBadgeShown : 0;
    updateHandles();
}

void PrompterPointerHandler::updateHandles() {
    const bool shown = resizable() && m_hover.isHovering();
    for (auto edge : {PrompterView::Edge::left, PrompterView::Edge::right, PrompterView::Edge::bottom}) {
        // The dragged edge stays lit even when the pointer strays from it.
        const bool active = edge == m_hoveredEdge || edge == m_dragEdge;
        m_view.handle(edge)->opacity = shown ? (active ? kHandleActive : kHandleIdle) : 0;
    }
    m_view.update();
}

void PrompterPointerHandler::pressed(QMouseEvent& event) {
    m_windowDragAsked = false;
    m_pressPoint = m_view.mapTo(m_view.window(), event.position());
    const QPointF p = viewPoint(event.position());
    // Edges are tested before the icons, so a press where the two overlap starts a resize.
    if (const auto e = edge(p)) {
        // The size at the press is kept, so each move is computed from the start and clamping on
        // the way does not add up.
        m_drag = EdgeDrag{panelEdge(*e), screenPoint(event), m_view.innerWidth(), m_view.visibleLines()};
        m_dragEdge = e;
        updateHandles();
        return;
    }
    const auto hits = [&](const std::shared_ptr<Layer>& icon) {
        return icon->frame().adjusted(-kIconMargin, -kIconMargin, kIconMargin, kIconMargin).contains(p);
    };
    if (hits(m_view.playPauseIcon())) {
        m_hover.playPauseClicked(m_view.engine());
        syncView();
        if (m_wake) m_wake();
    } else if (hits(m_view.stopIcon())) {
        m_hover.stopClicked();
        syncView();
        if (m_view.onStop) m_view.onStop();
    }
}

void PrompterPointerHandler::moved(QMouseEvent& event) {
    if (event.buttons() != Qt::NoButton) {
        if (m_drag) {
            const EdgeDragResult r = dragResult(*m_drag, screenPoint(event), m_view.lineHeight());
            if (m_view.onResize && m_dragEdge) m_view.onResize(r.width, r.lines, false, *m_dragEdge);
            return;
        }
        if (m_view.mode() == PrompterView::Mode::floating && !m_windowDragAsked &&
            (event.buttons() & Qt::LeftButton)) {
            // The frameless card moves when dragged inside and resizes from its outer rim.
            m_windowDragAsked = true;
            QWidget* top = m_view.window();
            const QPointF p = m_pressPoint;
            // Window coordinates, y down. In a card 300 wide, a press at x 297 lies beyond 294 and
            // sets the right edge; near a corner two edges are set, and with none the card is
            // moved.
            Qt::Edges edges;
            if (p.x() < kWindowRim) edges |= Qt::LeftEdge;
            if (p.x() > top->width() - kWindowRim) edges |= Qt::RightEdge;
            if (p.y() < kWindowRim) edges |= Qt::TopEdge;
            if (p.y() > top->height() - kWindowRim) edges |= Qt::BottomEdge;
            if (startWindowDrag) {
                startWindowDrag(edges);
            } else if (QWindow* window = top->windowHandle()) {
                if (edges)
                    window->startSystemResize(edges);
                else
                    window->startSystemMove();
            }
        }
        return;
    }
    const auto e = edge(viewPoint(event.position()));
    if (e != m_hoveredEdge) {
        m_hoveredEdge = e;
        updateHandles();
    }
    if (!e)
        m_view.setCursor(Qt::ArrowCursor);
    else
        m_view.setCursor(*e == PrompterView::Edge::bottom ? Qt::SizeVerCursor : Qt::SizeHorCursor);
}

void PrompterPointerHandler::released(QMouseEvent& event) {
    m_windowDragAsked = false;
    if (!m_drag) return;
    // The drag state is cleared before the handles are updated and the final size is reported, so
    // the callback finds no drag in progress; the edge is kept aside for that call.
    const std::optional<PrompterView::Edge> edge = std::exchange(m_dragEdge, std::nullopt);
    m_drag.reset();
    updateHandles();
    if (m_view.onResize && edge) m_view.onResize(m_view.innerWidth(), m_view.visibleLines(), true, *edge);
    const QRectF area = m_view.shape()->surfaceRect().adjusted(-kHoverMargin, -kHoverMargin, kHoverMargin, kHoverMargin);
    // Leave is ignored during a drag, so a release outside the surface and its margin has to end
    // the hover here, or the controls would stay shown.
    if (!area.contains(viewPoint(event.position()))) hoverEnded();
}

// Returning true stops an event here, so the view's own handlers do not see these mouse and wheel
// events; enter, leave and the rest are passed on.
bool PrompterPointerHandler::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_view) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter: hoverBegan(); break;
    case QEvent::Leave:
        if (!m_drag) hoverEnded();
        break;
    case QEvent::MouseButtonPress: pressed(static_cast<QMouseEvent&>(*event)); return true;
    case QEvent::MouseMove: moved(static_cast<QMouseEvent&>(*event)); return true;
    case QEvent::MouseButtonRelease: released(static_cast<QMouseEvent&>(*event)); return true;
    case QEvent::Wheel: {
        auto& wheel = static_cast<QWheelEvent&>(*event);
        const ScrollStep step = m_scroll.normalise(wheel, m_now ? m_now() : 0);
        m_scroll.handle(step, m_view.lineHeight(), QGuiApplication::layoutDirection() == Qt::RightToLeft,
                        m_view.engine());
        if (m_wake) m_wake();
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
