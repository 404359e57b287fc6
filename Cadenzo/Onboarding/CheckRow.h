#pragma once

#include "Motion.h"

#include "Platform/Clock.h"

#include <QWidget>

#include <memory>
#include <optional>

class FrameAnimator;
class QLabel;

// One line of the try-it checklist: a round mark and its title. Done: a filled check in sky
// blue; not yet: an empty circle in paper white at 0.6. The title is Heebo 14 medium.
class CheckRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMarkSide = 18;

    CheckRow(const QString& title, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);

    bool isDone() const { return m_done; }
    // A change `animated` cross-fades the marks over the quick curve.
    void setDone(bool done, bool animated);

    QLabel* title() const { return m_title; }
    // How far the mark has turned into the new one (1 when at rest).
    double swapProgress() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Clock> m_clock;
    QLabel* m_title;
    QWidget* m_markArea;
    FrameAnimator* m_animator;
    bool m_done = false;
    std::optional<double> m_swapBegan;
};
