#pragma once

#include "Platform/Clock.h"

#include <QObject>

#include <memory>

// Text carets blink only while the user is at work: once nothing has been typed, clicked or
// scrolled in the application for kRestSeconds, every caret stops blinking and stays shown (as
// the desktop's own text fields do), so a window left alone wakes nothing; the next key, click,
// wheel turn or focus change sets them blinking again. Watches the application's input from
// creation to destruction, and leaves the desktop's blink as it found it. Main thread only.
class CaretRest final : public QObject {
public:
    static constexpr double kRestSeconds = 10.0;

    explicit CaretRest(std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~CaretRest() override;

    bool resting() const { return m_resting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();
    void wake();
    void schedule(double seconds);

    std::shared_ptr<Clock> m_clock;
    int m_flashTime;          // the blink the desktop asked for, in milliseconds
    double m_lastInput;       // clock seconds
    bool m_resting = false;
    std::unique_ptr<Clock::Timer> m_timer;
    std::unique_ptr<Clock::Timer> m_spentTimer;
};
