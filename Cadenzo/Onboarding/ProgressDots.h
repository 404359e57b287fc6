#pragma once

#include "Platform/Clock.h"

#include <QWidget>

#include <memory>
#include <optional>

class FrameAnimator;

// Where the onboarding is: one capsule per step, the current one 18 by 6 points at 0.95 paper
// white, the others 6 by 6 at 0.35, 6 points apart; a change of step moves with the medium
// spring. For accessibility it is one element whose name gives the step's number of the count.
class ProgressDots final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCurrentWidth = 18;
    static constexpr double kSide = 6;
    static constexpr double kSpacing = 6;

    ProgressDots(int count, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);

    int current() const { return m_current; }
    void setCurrent(int step, bool animated);

    // Width and opacity of dot `index` at the clock's time now.
    double dotWidth(int index) const;
    double dotOpacity(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress() const;

    int m_count;
    std::shared_ptr<Clock> m_clock;
    FrameAnimator* m_animator;
    int m_current = 0;
    int m_previous = 0;
    std::optional<double> m_changedAt;
};
