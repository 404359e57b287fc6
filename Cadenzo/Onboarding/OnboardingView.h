#pragma once

#include "Motion.h"
#include "OnboardingEnvironment.h"

#include "InterfaceKit/Tokens.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class FlutedBackdrop;
class FrameAnimator;
class GlassPillButtonStyle;
class ProgressDots;

// The onboarding window's content, 640 by 480 points: three steps — welcome, try it, tips —
// over the still fluted backdrop, with progress dots and two buttons below. A step change slides
// the new page in from 24 points away while the old one slides out the other way (mirrored for
// right to left), both fading; under reduce motion the pages only fade, over 0.15 s. The
// primary button answers the Return key anywhere in the window. Dragging the background moves
// the window. The view never closes a window: skip and finish call `onFinish`. Main thread only.
class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    enum class Step { welcome = 0, tryIt = 1, tips = 2 };
    static constexpr int kStepCount = 3;
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr double kSlide = 24;
    static constexpr double kReducedSeconds = 0.15;

    OnboardingView(OnboardingEnvironment environment, std::function<void()> onFinish, QWidget* parent = nullptr);

    // The step of a raw value 0 to 2; none outside.
    static std::optional<Step> stepFromRaw(int raw);
    // The backdrop's glass when the view is built: 16, 0.45, 0.18, 0.12 in low power mode,
    // else 13, 0.55, 0.22, 0.16.
    static Tokens::Flute flute(bool lowPowerMode);
    // Where an arriving page starts: 24 points to the right going forwards, to the left going
    // back; mirrored in a right-to-left layout. The leaving page goes the opposite way.
    static double slideOffset(bool forward, bool rightToLeft);

    Step step() const { return m_step; }
    bool forward() const { return m_forward; }

    // Steps by +1 or −1; nothing beyond the first or the last step. (Named apart from
    // QWidget::move, which places the widget.)
    void moveBy(int delta);
    // The primary button: finish on the tips, else the next step.
    void advance();

    QWidget* page() const { return m_page; }
    // The page on its way out, while a change runs.
    QWidget* leavingPage() const { return m_leaving; }
    GlassPillButtonStyle* primaryButton() const { return m_primary; }
    GlassPillButtonStyle* secondaryButton() const { return m_secondary; }
    ProgressDots* dots() const { return m_dots; }
    FlutedBackdrop* backdrop() const { return m_backdrop; }
    // The pages' resting place.
    QRect pageArea() const;
    // How far the current change has come (1 when none runs).
    double transitionProgress() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* makePage(Step step);
    void showStep(bool animated);
    void updateButtons();
    void layOutPages();

    OnboardingEnvironment m_environment;
    std::function<void()> m_onFinish;
    Step m_step = Step::welcome;
    bool m_forward = true;

    FlutedBackdrop* m_backdrop = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_pageHost = nullptr;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_leaving;
    ProgressDots* m_dots = nullptr;
    GlassPillButtonStyle* m_secondary = nullptr;
    GlassPillButtonStyle* m_primary = nullptr;
    FrameAnimator* m_animator = nullptr;

    // The running change.
    std::optional<double> m_changeBegan;
    bool m_changeReduced = false;
    double m_changeOffset = 0;

    std::optional<QPoint> m_dragFrom;
};
