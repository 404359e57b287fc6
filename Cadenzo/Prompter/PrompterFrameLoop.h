#pragma once

#include "PrompterFrameClock.h"

#include <QObject>
#include <QPainterPath>

#include <functional>
#include <memory>
#include <optional>

class PrompterView;

// Drives the prompter view with a frame clock: frames run while the engine needs them, the
// voice glow has not decayed, speech is heard or an open/close plan plays, and stop otherwise.
// The clock runs while the view is shown; the engine's activity wakes it. After each frame the
// outline that takes pointer input is reported when it changed (empty: a closed prompter at
// rest lets every click through). Main thread only.
class PrompterFrameLoop final : public QObject, public FrameTarget {
    Q_OBJECT
public:
    PrompterFrameLoop(PrompterView& view, std::shared_ptr<Clock> clock);
    ~PrompterFrameLoop() override;

    PrompterFrameClock& frameClock() { return m_frameClock; }
    void wake() { m_frameClock.wake(); }

    // The area that takes pointer input, in the view's y-up coordinates: the outline on screen,
    // widened by the resize edges when `resizable`; empty while closed and at rest.
    QPainterPath inputOutline(bool resizable) const;
    // Called with inputOutline() whenever it changes.
    std::function<void(const QPainterPath&)> onInputOutline;
    bool resizable = false;

    bool needsFrames() const override;
    void frame(double now) override;
    void framesResumed() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reportOutline();
    // The outline on screen without the resize edges; empty while closed and at rest.
    QPainterPath surfaceOutline() const;
    static QPainterPath withResizeEdges(const QPainterPath& outline);

    PrompterView& m_view;
    std::shared_ptr<Clock> m_clock;
    PrompterFrameClock m_frameClock;
    std::optional<QPainterPath> m_lastOutline;
    // What the last report was made from.
    std::optional<QPainterPath> m_lastSurface;
    bool m_lastResizable = false;
};
