#pragma once

#include "PrompterPointerInput.h"
#include "PrompterView.h"

#include <QObject>

#include <functional>
#include <optional>

class QMouseEvent;

// All pointer input of the prompter view, taken through an event filter on the view: hovering
// pauses a running prompter and shows its controls, leaving resumes it; clicks on the play/pause
// and stop icons; edge drags resize the notch prompter (reported through the view's onResize);
// a drag anywhere moves the floating panel; the wheel scrolls and a sideways swipe changes the
// speed. Main thread only.
class PrompterPointerHandler final : public QObject {
    Q_OBJECT
public:
    // `wake` restarts the frame clock after input that moves something.
    PrompterPointerHandler(PrompterView& view, std::function<void()> wake, std::function<double()> now);

    // Hands a floating card's drag to the window manager: a move, or a resize from the given
    // edges of its rim. Set by tests; by default the view's window asks the window system.
    std::function<void(Qt::Edges)> startWindowDrag;
    ~PrompterPointerHandler() override;

    // The resize edge at `point` (view coordinates, y up): only in notch mode with onResize set.
    std::optional<PrompterView::Edge> edge(QPointF point) const;

    void hoverBegan();
    void hoverEnded();

    const PrompterHover& hover() const { return m_hover; }
    const PrompterScrollInput& scrollInput() const { return m_scroll; }
    std::optional<PrompterView::Edge> hoveredEdge() const { return m_hoveredEdge; }
    bool isDraggingEdge() const { return m_drag.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointF viewPoint(const QPointF& widgetPoint) const;
    static QPointF screenPoint(const QMouseEvent& event);
    bool resizable() const;
    void setControlsVisible(bool visible);
    void updateHandles();
    void syncView();
    void pressed(QMouseEvent& event);
    void moved(QMouseEvent& event);
    void released(QMouseEvent& event);

    PrompterView& m_view;
    std::function<void()> m_wake;
    std::function<double()> m_now;
    PrompterHover m_hover;
    PrompterScrollInput m_scroll;
    std::optional<PrompterView::Edge> m_hoveredEdge;
    std::optional<EdgeDrag> m_drag;
    std::optional<PrompterView::Edge> m_dragEdge;
    // The window manager has been asked to move or resize the floating card for this press.
    // It takes the pointer from then on, so one request per press is all it may get: a
    // request that arrives after the release would leave the card following a pointer with
    // no button held.
    bool m_windowDragAsked = false;
    // Where the press landed, in the card's window: it decides between moving and resizing the
    // card, whatever the pointer did before the first move reached us.
    QPointF m_pressPoint;
};
