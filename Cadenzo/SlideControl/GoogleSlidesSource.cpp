/*
 * Keeps the state of a Google Slides presentation as reported by JSON messages. Each message
 * renews the time stamp; hello and bye switch the connection, and a state message is merged into a
 * copy of the last state, which replaces it only if something differs. Speaker notes gather slide
 * by slide and are handed out as one list in slide order.
 */
#include "GoogleSlidesSource.h"

#include <QJsonValue>

#include <cmath>

namespace {

std::optional<QString> stringValue(const QJsonObject& message, const char* key) {
    const QJsonValue value = message.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// A JSON number with an integral value that fits a 64-bit integer.
std::optional<qint64> integerValue(const QJsonObject& message, const char* key) {
    const QJsonValue value = message.value(QLatin1String(key));
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // Both bounds lie within the 64-bit range, which ends near 9.22e18, so the cast is defined.
    // 3.0 gives 3, while 3.5 gives none.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.0e18 || number > 9.0e18)
        return std::nullopt;
    return static_cast<qint64>(number);
}

}  // namespace

GoogleSlidesSource::GoogleSlidesSource(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)) {}

void GoogleSlidesSource::setConnected(bool connected) {
    if (connected == m_isConnected) return;
    m_isConnected = connected;
    emit isConnectedChanged(connected);
}

void GoogleSlidesSource::setState(GoogleSlidesState state) {
    if (m_state == state) return;
    // Stored before the signal and the callback, because a listener reads the new state back from
    // this object.
    m_state = std::move(state);
    emit stateChanged();
    if (onChange) onChange();
}

void GoogleSlidesSource::handleMessage(const QJsonObject& message) {
    const QDateTime now = m_clock->wallNow();
    const bool stampChanged = m_lastMessageAt != now;
    m_lastMessageAt = now;
    if (stampChanged) emit lastMessageAtChanged();

    const auto type = stringValue(message, "type");
    if (!type) return;
    if (*type == QLatin1String("hello")) {
        setConnected(true);
    } else if (*type == QLatin1String("bye")) {
        setConnected(false);
    } else if (*type == QLatin1String("state")) {
        // A state message proves the connection by itself, even if no hello came before it.
        setConnected(true);
        handleState(message);
    }
}

void GoogleSlidesSource::handleState(const QJsonObject& message) {
    const auto presentationID = stringValue(message, "presentationId");
    if (!presentationID || presentationID->isEmpty()) return;

    GoogleSlidesState next;
    // The same presentation keeps its gathered notes and any field the message omits; another one
    // starts empty.
    if (m_state && m_state->presentationID == *presentationID) next = *m_state;
    else next.presentationID = *presentationID;

    if (const auto title = stringValue(message, "title")) next.title = *title;
    if (const auto mode = stringValue(message, "mode")) next.mode = *mode;

    // Unlike the title, the position is not carried over: a missing or out-of-range index leaves
    // no current slide.
    next.slide.reset();
    const auto slideIndex = integerValue(message, "slideIndex");
    if (slideIndex && *slideIndex >= 1 && *slideIndex <= GoogleSlidesState::kHighestSlide)
        next.slide = static_cast<int>(*slideIndex);
    next.slideID = stringValue(message, "slideId");

    if (const auto version = stringValue(message, "extensionVersion")) next.extensionVersion = *version;
    if (const auto reader = integerValue(message, "readerVersion")) next.readerVersion = *reader;

    const auto notes = stringValue(message, "notes");
    // Empty notes do not erase a text known from earlier.
    if (next.slide && notes && !notes->isEmpty()) next.knownNotes[*next.slide] = *notes;

    setState(std::move(next));
}

QStringList GoogleSlidesSource::notes() const {
    if (!m_state || m_state->knownNotes.empty()) return {};
    // The map is ordered, so its last key is the highest slide with notes. With notes for 2 and 5
    // and slide 7 current, the list has 7 entries, and those for 1, 3, 4, 6 and 7 are empty.
    const int count = std::max(m_state->knownNotes.rbegin()->first, m_state->slide.value_or(0));
    QStringList texts;
    texts.reserve(count);
    for (int slide = 1; slide <= count; ++slide) {
        const auto found = m_state->knownNotes.find(slide);
        texts.append(found == m_state->knownNotes.end() ? QString() : found->second);
    }
    return texts;
}
