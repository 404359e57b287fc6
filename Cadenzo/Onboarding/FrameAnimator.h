#pragma once

#include "Platform/Clock.h"
#include "Prompter/PrompterFrameClock.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

// Repaints a widget at display rate while something on it moves, and only while the widget is
// on screen: the prompter's frame clock runs while `moving(now)` says so and the widget is
// shown, and stops otherwise (its wake timer then checks ten times a second). Start an
// animation, then call wake(). Main thread only.
class FrameAnimator final : public QObject, public FrameTarget {
    Q_OBJECT
public:
    FrameAnimator(std::shared_ptr<Clock> clock, QWidget& widget, std::function<bool(double now)> moving);

    // Starts frames at once when something moves.
    void wake() { m_frameClock.wake(); }
    double now() const { return m_clock->now(); }
    const PrompterFrameClock& frameClock() const { return m_frameClock; }

    // Called on every frame before the widget is repainted.
    std::function<void(double now)> onFrame;

    bool needsFrames() const override { return m_moving(m_clock->now()); }
    void frame(double now) override;
    void framesResumed() override {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<Clock> m_clock;
    QWidget& m_widget;
    std::function<bool(double)> m_moving;
    PrompterFrameClock m_frameClock;
};
