#pragma once

#include "Platform/Clock.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>

class ScreenInfo;
class ToastView;

// A short status message under the visible prompter panel: a borderless window that never takes
// focus, lets every click through and stays above other windows on every workspace. It fades in
// over 0.2 s, stays `duration` seconds and fades out over 0.35 s.
//
// Every show carries a generation: a newer show stops a running fade-out, and a fade that
// finishes after a newer show never hides the newer toast. Main thread only.
class ToastPanel {
public:
    static constexpr double kFadeInSeconds = 0.2;
    static constexpr double kFadeOutSeconds = 0.35;
    static constexpr double kGapPt = 6;

    ToastPanel(std::shared_ptr<Clock> clock, const ScreenInfo& screens);
    ~ToastPanel();

    // Shows `message` centred under `rect` (y-up screen coordinates), hidden after `duration` s.
    void show(const QString& message, const QRectF& rect, double duration);
    // Removes the toast at once, without a fade, and cancels its pending fade-out.
    void hide();

    QWidget& panel() const { return *m_panel; }
    bool isShown() const;
    double alpha() const { return m_alpha; }
    QString message() const;
    // The toast window's frame in y-up screen coordinates.
    QRectF frame() const;

private:
    enum class Fade { none, in, out };
    void startFade(Fade fade);
    void fadeStep();
    void setAlpha(double alpha);

    std::shared_ptr<Clock> m_clock;
    const ScreenInfo& m_screens;
    std::unique_ptr<QWidget> m_panel;
    ToastView* m_view = nullptr;
    double m_alpha = 0;
    int m_generation = 0;
    Fade m_fade = Fade::none;
    double m_fadeStart = 0;
    double m_fadeFrom = 0;
    std::unique_ptr<Clock::Timer> m_fadeTimer;
    std::unique_ptr<Clock::Timer> m_hideTask;
};
