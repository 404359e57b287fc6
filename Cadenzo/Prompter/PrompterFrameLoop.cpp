#include "PrompterFrameLoop.h"

#include "PrompterEngine.h"
#include "PrompterShape.h"
#include "PrompterView.h"

#include <QEvent>
#include <QPainterPathStroker>

PrompterFrameLoop::PrompterFrameLoop(PrompterView& view, std::shared_ptr<Clock> clock)
    : m_view(view), m_clock(clock), m_frameClock(std::move(clock), *this) {
    m_view.engine().onActivity = [this] { m_frameClock.wake(); };
    m_view.installEventFilter(this);
    if (m_view.isVisible()) m_frameClock.attach();
}

PrompterFrameLoop::~PrompterFrameLoop() {
    m_view.engine().onActivity = nullptr;
    m_view.removeEventFilter(this);
}

bool PrompterFrameLoop::needsFrames() const {
    const bool speaking = m_view.levelSource && m_view.levelSource->currentFrame(m_clock->now()).isSpeaking;
    return framesNeeded(m_view.engine().needsFrames(), m_view.energy().energy, speaking) || !m_view.plan().empty() ||
           m_view.isCrossFadingText();
}

void PrompterFrameLoop::frame(double now) {
    m_view.tick(now);
    reportOutline();
}

void PrompterFrameLoop::framesResumed() {
    // The view starts its frame interval afresh on its first tick after a pause: the engine caps
    // any interval at 0.1 s, so a long pause never turns into one large step.
    reportOutline();
}

QPainterPath PrompterFrameLoop::surfaceOutline() const {
    const NotchReveal& reveal = m_view.reveal();
    if (!reveal.isOpen && reveal.isSettled()) return {};
    return m_view.currentFill() ? *m_view.currentFill() : m_view.shape()->fillPath();
}

QPainterPath PrompterFrameLoop::withResizeEdges(const QPainterPath& outline) {
    if (outline.isEmpty()) return outline;
    QPainterPathStroker stroker;
    stroker.setWidth(24);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return outline.united(stroker.createStroke(outline));
}

QPainterPath PrompterFrameLoop::inputOutline(bool withEdges) const {
    const QPainterPath outline = surfaceOutline();
    return withEdges ? withResizeEdges(outline) : outline;
}

void PrompterFrameLoop::reportOutline() {
    if (!onInputOutline) return;
    // Every frame asks, but the outline changes only while the panel opens, closes or is laid
    // out again: the union with the resize edges, the costly part, is made only then.
    const QPainterPath surface = surfaceOutline();
    if (m_lastSurface && *m_lastSurface == surface && m_lastResizable == resizable) return;
    m_lastSurface = surface;
    m_lastResizable = resizable;
    const QPainterPath outline = resizable ? withResizeEdges(surface) : surface;
    if (m_lastOutline && *m_lastOutline == outline) return;
    m_lastOutline = outline;
    onInputOutline(outline);
}

bool PrompterFrameLoop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_view) {
        if (event->type() == QEvent::Show) m_frameClock.attach();
        if (event->type() == QEvent::Hide) m_frameClock.detach();
    }
    return QObject::eventFilter(watched, event);
}
