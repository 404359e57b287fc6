#pragma once

#include "NeonContourLayer.h"

#include "InterfaceKit/LayerView.h"

#include <memory>

class FrameAnimator;

// The neon outline around a whole window: a layer view carrying a NeonContourLayer with outline
// radius 16 and inset 4, drawn at display rate while its animations run and it is on screen.
// Each resize lays the contour out for the new bounds on the next turn of the event loop, in
// one step without animation. Ignores the pointer.
class WindowContour final : public LayerView {
    Q_OBJECT
public:
    static constexpr double kOutlineRadius = 16;
    static constexpr double kInset = 4;

    WindowContour(std::shared_ptr<Clock> clock, std::shared_ptr<const MotionPreferences> motion, QWidget* parent = nullptr);
    ~WindowContour() override;

    NeonContourLayer& contour() { return *m_contour; }
    const FrameAnimator& animator() const { return *m_animator; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layOut();

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<NeonContourLayer> m_contour;
    FrameAnimator* m_animator;
    std::unique_ptr<Clock::Timer> m_layout;
    std::unique_ptr<Clock::Timer> m_spentLayout;
};
