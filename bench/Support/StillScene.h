#pragma once

// What the prompter's drawing needs from outside when a tool or a benchmark draws it on its own:
// a clock that stands still until the caller moves it, and a voice heard at one steady level.
#include "Audio/LevelSource.h"
#include "Platform/Clock.h"

#include <QDateTime>

#include <memory>

// Time stands still until the caller moves `time`; nothing scheduled ever runs.
class StillClock final : public Clock {
public:
    double time = 1;
    double now() const override { return time; }
    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Timer> schedule(double, std::function<void()>) override {
        struct Idle final : Timer {
            void cancel() override {}
        };
        return std::make_unique<Idle>();
    }
};

// A voice heard at one steady level (silence at 0).
class SteadyVoice final : public LevelSource {
public:
    explicit SteadyVoice(double level) : m_level(level) {}
    VoiceFrame currentFrame(double) const override {
        VoiceFrame frame;
        frame.level = m_level;
        frame.isSpeaking = m_level > 0;
        frame.db = -30;
        return frame;
    }

private:
    double m_level;
};
