#include "CaretRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

CaretRest::CaretRest(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_clock(std::move(clock)),
      m_flashTime(QGuiApplication::styleHints()->cursorFlashTime()),
      m_lastInput(m_clock->now()) {
    QCoreApplication::instance()->installEventFilter(this);
    schedule(kRestSeconds);
}

CaretRest::~CaretRest() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    if (m_resting) QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
    case QEvent::InputMethod:
        // Noted only: one timer runs at a time, however fast the keys come.
        m_lastInput = m_clock->now();
        if (m_resting) wake();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// Rests the carets once the quiet has lasted, else looks again when it would have.
void CaretRest::check() {
    const double quiet = m_clock->now() - m_lastInput;
    if (quiet < kRestSeconds) {
        schedule(kRestSeconds - quiet);
        return;
    }
    m_flashTime = QGuiApplication::styleHints()->cursorFlashTime();  // the desktop's, which may have changed
    if (m_flashTime <= 0) return;  // it wants no blink anyway
    m_resting = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretRest::wake() {
    m_resting = false;
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
    schedule(kRestSeconds);
}

void CaretRest::schedule(double seconds) {
    // The timer that ran keeps until the next one is set: it may be running now.
    m_spentTimer = std::move(m_timer);
    m_timer = m_clock->schedule(seconds, [this] { check(); });
}
