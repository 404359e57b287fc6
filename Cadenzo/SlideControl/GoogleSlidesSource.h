#pragma once

#include "GoogleSlidesState.h"
#include "Platform/Clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What the application knows of the Google Slides presentation in the user's browser, as the
// extension reports it through the bridge. Main thread only: the bridge's lines reach
// handleMessage() after they were moved to the main thread and read as JSON objects.
//
// The messages (keys are case-sensitive, other keys are ignored, a value of another JSON type
// counts as missing):
//   "type"              "hello", "bye" or "state"
//   "presentationId"    non-empty string, required by "state"
//   "title", "mode", "slideId", "extensionVersion", "notes"   strings
//   "slideIndex", "readerVersion"                              numbers with an integral value
class GoogleSlidesSource final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected WRITE setConnected NOTIFY isConnectedChanged)

public:
    explicit GoogleSlidesSource(std::shared_ptr<Clock> clock = systemClock(), QObject* parent = nullptr);

    // Absent until the first usable "state" message; never cleared afterwards.
    const std::optional<GoogleSlidesState>& state() const { return m_state; }
    // True after "hello" or "state", false after "bye" or the end of a bridge connection.
    bool isConnected() const { return m_isConnected; }
    // Set to false by the owner of the bridge whenever a bridge connection ends.
    void setConnected(bool connected);
    // The time of the last message handled, whatever it held.
    const std::optional<QDateTime>& lastMessageAt() const { return m_lastMessageAt; }

    // Called after `state` changed through a "state" message, and at no other time.
    std::function<void()> onChange;

    void handleMessage(const QJsonObject& message);

    // The speaker notes of slides 1 to N, "" for a slide without notes: N is the highest slide
    // with notes or the current slide, whichever is larger. Empty while no notes are known.
    QStringList notes() const;

signals:
    void stateChanged();
    void isConnectedChanged(bool isConnected);
    void lastMessageAtChanged();

private:
    void handleState(const QJsonObject& message);
    void setState(GoogleSlidesState state);

    std::shared_ptr<Clock> m_clock;
    std::optional<GoogleSlidesState> m_state;
    bool m_isConnected = false;
    std::optional<QDateTime> m_lastMessageAt;
};
