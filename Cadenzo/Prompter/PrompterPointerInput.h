#pragma once

#include <QPointF>

#include <optional>

class PrompterEngine;
class QWheelEvent;

// The phase of a scroll gesture as the pointer device reports it.
enum class ScrollPhase { none, mayBegin, began, changed, ended, cancelled };

// One scroll event: deltas in points (precise, from a touchpad) or in wheel line steps.
struct ScrollStep {
    double dx = 0;
    double dy = 0;
    bool precise = false;
    ScrollPhase phase = ScrollPhase::none;
    ScrollPhase momentumPhase = ScrollPhase::none;
    bool inverted = false;  // natural scrolling: the deltas follow the fingers
};

// Scrolling and sideways swiping over the prompter. A vertical wheel or swipe scrolls the text
// by hand; a sideways touchpad swipe changes the speed one step per 60 pt of travel. Each
// gesture is classified once, on its first movement of more than 2 pt.
class PrompterScrollInput {
public:
    static constexpr double kSpeedStepTravel = 60;
    static constexpr double kLineStepPoints = 10;
    // X11 wheels report no phases: a pause this long between events ends a gesture.
    static constexpr double kIdleGapSeconds = 0.3;

    // A Qt wheel event as a scroll step: pixel deltas are precise, angle deltas count line steps
    // (120 eighths of a degree each). Events without phases get a began phase after an idle gap
    // of at least kIdleGapSeconds and a changed phase otherwise; `now` is the event's time.
    ScrollStep normalise(const QWheelEvent& event, double now);

    // Applies one step to the engine; `lineHeight` in points, `rightToLeft` the interface's
    // layout direction. The caller wakes the frame clock afterwards.
    void handle(const ScrollStep& step, double lineHeight, bool rightToLeft, PrompterEngine& engine);

    double sidewaysTravel() const { return m_sidewaysTravel; }
    std::optional<bool> swipeIsSideways() const { return m_swipeIsSideways; }

private:
    double m_sidewaysTravel = 0;
    std::optional<bool> m_swipeIsSideways;
    std::optional<double> m_lastEventAt;
};

// The resize edges of the notch panel.
enum class PanelEdge { left, right, bottom };

// An edge drag in progress: the edge, the pointer where it began (screen points, y up) and the
// body width and line count at that moment.
struct EdgeDrag {
    PanelEdge edge = PanelEdge::bottom;
    QPointF start;
    double width = 0;
    double lines = 0;
};

struct EdgeDragResult {
    double width = 0;  // at least 0
    double lines = 0;  // 1.2 … 8
};

// The width and line count an edge drag reports with the pointer at `pointer` (screen points, y
// up). The panel stays centred, so a side moves by the pointer's travel and the body changes by
// twice that; dragging the bottom edge down adds lines.
EdgeDragResult dragResult(const EdgeDrag& drag, QPointF pointer, double lineHeight);

// Hover over the prompter and its play/pause icon: hovering pauses a running prompter and
// remembers to resume it when the pointer leaves; a click on the icon decides for good.
class PrompterHover {
public:
    // The pointer entered; true when this begins a hover (the caller then reports it).
    bool began(PrompterEngine& engine);
    // The pointer left (no edge drag in progress).
    void ended(PrompterEngine& engine);
    // A click on the play/pause icon.
    void playPauseClicked(PrompterEngine& engine);
    // A click on the stop icon: nothing is resumed afterwards.
    void stopClicked() { m_resumeOnExit = false; }

    bool isHovering() const { return m_isHovering; }
    bool resumeOnExit() const { return m_resumeOnExit; }
    // The icon shows "pause.fill" while the prompter runs or will run again.
    bool showsPause(const PrompterEngine& engine) const;

private:
    bool m_isHovering = false;
    bool m_resumeOnExit = false;
};
