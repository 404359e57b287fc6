/*
 * Does the prompter's pointer arithmetic apart from the widget: wheel events become text scrolling
 * or speed changes, a dragged edge becomes a panel size, and hovering pauses or resumes the
 * engine. For a wheel event normalise() comes before handle(), since it supplies the phase by
 * which handle() starts a new gesture. Edge drags are computed from their starting values alone.
 */
#include "PrompterPointerInput.h"

#include "PrompterEngine.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDecideTravel = 2;
constexpr double kSidewaysRatio = 1.5;
constexpr double kAngleStep = 120;
constexpr double kFewestLines = 1.2;
constexpr double kMostLines = 8.0;
constexpr int kTopSpeed = 8;

ScrollPhase phaseOf(Qt::ScrollPhase phase) {
    switch (phase) {
    case Qt::ScrollBegin: return ScrollPhase::began;
    case Qt::ScrollUpdate: return ScrollPhase::changed;
    case Qt::ScrollEnd: return ScrollPhase::ended;
    case Qt::ScrollMomentum: return ScrollPhase::changed;
    case Qt::NoScrollPhase: break;
    }
    return ScrollPhase::none;
}

bool isEnd(ScrollPhase phase) { return phase == ScrollPhase::ended || phase == ScrollPhase::cancelled; }

}  // namespace

ScrollStep PrompterScrollInput::normalise(const QWheelEvent& event, double now) {
    ScrollStep step;
    step.inverted = event.inverted();
    const QPoint pixels = event.pixelDelta();
    if (!pixels.isNull()) {
        step.precise = true;
        step.dx = pixels.x();
        step.dy = pixels.y();
    } else {
        step.dx = event.angleDelta().x() / kAngleStep;
        step.dy = event.angleDelta().y() / kAngleStep;
    }
    if (event.phase() == Qt::ScrollMomentum) {
        step.momentumPhase = ScrollPhase::changed;
    } else if (event.phase() == Qt::NoScrollPhase) {
        // With the last event at 10.0 s, one at 10.2 continues the gesture and one at 10.5 begins
        // a new one.
        const bool idle = !m_lastEventAt || now - *m_lastEventAt >= kIdleGapSeconds;
        step.phase = idle ? ScrollPhase::began : ScrollPhase::changed;
    } else {
        step.phase = phaseOf(event.phase());
    }
    m_lastEventAt = now;
    return step;
}

void PrompterScrollInput::handle(const ScrollStep& step, double lineHeight, bool rightToLeft, PrompterEngine& engine) {
    if (step.phase == ScrollPhase::began || step.phase == ScrollPhase::mayBegin) {
        m_sidewaysTravel = 0;
        m_swipeIsSideways.reset();
    }
    // Judged on one step, not a sum: dx 3 with dy 1 is sideways, dx 3 with dy 2 is not, as 3 does
    // not exceed 1.5 × 2. Until decided, steps scroll the text.
    if (step.precise && !m_swipeIsSideways && std::abs(step.dx) + std::abs(step.dy) > kDecideTravel)
        m_swipeIsSideways = std::abs(step.dx) > kSidewaysRatio * std::abs(step.dy);

    if (!step.precise || !m_swipeIsSideways.value_or(false)) {
        const double delta = step.precise ? step.dy : step.dy * kLineStepPoints;
        // A dy of one line step is 10 points; at a line height of 25 it scrolls by -0.4 lines.
        if (lineHeight > 0 && delta != 0) engine.scroll(-delta / lineHeight);
        // An end event without pixel deltas is not precise and lands here even after a sideways
        // swipe, so the gesture is cleared in this branch too.
        if (isEnd(step.phase)) m_swipeIsSideways.reset();
        return;
    }

    double s = step.inverted ? step.dx : -step.dx;
    if (rightToLeft) s = -s;
    m_sidewaysTravel += s;
    // Travel of 130 gives two speed steps and leaves 10. At either end of the range travel is
    // still used up, so turning back takes effect without delay.
    while (std::abs(m_sidewaysTravel) >= kSpeedStepTravel) {
        const int index = engine.speedIndex();
        const int next = m_sidewaysTravel > 0 ? std::min(index + 1, kTopSpeed) : std::max(index - 1, 0);
        if (next != index) engine.setSpeedIndex(next);
        m_sidewaysTravel += m_sidewaysTravel > 0 ? -kSpeedStepTravel : kSpeedStepTravel;
    }
    if (isEnd(step.phase) || isEnd(step.momentumPhase)) m_swipeIsSideways.reset();
}

EdgeDragResult dragResult(const EdgeDrag& drag, QPointF pointer, double lineHeight) {
    double width = drag.width;
    double lines = drag.lines;
    switch (drag.edge) {
    // From 300 wide, a left edge pulled from x 100 to 90 gives 300 + 20 = 320.
    case PanelEdge::left: width = drag.width - 2 * (pointer.x() - drag.start.x()); break;
    case PanelEdge::right: width = drag.width + 2 * (pointer.x() - drag.start.x()); break;
    case PanelEdge::bottom:
        if (lineHeight > 0) lines = drag.lines + (drag.start.y() - pointer.y()) / lineHeight;
        break;
    }
    return {std::max(width, 0.0), std::clamp(lines, kFewestLines, kMostLines)};
}

bool PrompterHover::began(PrompterEngine& engine) {
    const bool starts = !m_isHovering;
    m_isHovering = true;
    // Read before pause(), and kept once set, so a second Enter on the paused engine does not lose
    // the resumption.
    m_resumeOnExit = m_resumeOnExit || engine.isRunning();
    engine.pause();
    return starts;
}

void PrompterHover::ended(PrompterEngine& engine) {
    m_isHovering = false;
    if (m_resumeOnExit && !engine.isRunning()) engine.play();
    m_resumeOnExit = false;
}

void PrompterHover::playPauseClicked(PrompterEngine& engine) {
    // A prompter paused by hovering counts as running here, so the click makes that pause a
    // lasting one.
    if (engine.isRunning() || m_resumeOnExit) {
        engine.pause();
        m_resumeOnExit = false;
    } else {
        engine.play();
        m_resumeOnExit = true;
    }
}

// Same test as in playPauseClicked(), so the icon matches what the next click does.
bool PrompterHover::showsPause(const PrompterEngine& engine) const { return engine.isRunning() || m_resumeOnExit; }
