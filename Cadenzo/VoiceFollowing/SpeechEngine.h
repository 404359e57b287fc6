#pragma once

#include "TranscriptStream.h"

#include <QCoroTask>
#include <QString>

#include <span>

// Every speech recogniser that can follow the reader. One engine serves one tracking run: it is
// constructed, started once, fed audio and stopped, and never restarted. Engines are shared
// objects (std::shared_ptr): the word tracker holds one and the audio sink that feeds it too.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // The display name, fixed at construction.
    virtual QString name() const = 0;

    // Prepares the recogniser and returns once recognition runs. Throws SpeechEngineError
    // (errors of the platform's speech services pass through as they come).
    virtual QCoro::Task<void> start() = 0;

    // One block of mono samples (nominally −1 to 1) at `sampleRate` Hz. Called on the audio
    // thread, never concurrently with itself; accepted at any time from construction until
    // after stop() (samples fed after stop() go nowhere). Never waits for the main thread.
    virtual void feed(std::span<const float> samples, double sampleRate) = 0;

    // Ends recognition and finishes the update stream. Main thread.
    virtual void stop() = 0;

    // The consumer side of the engine's transcript updates, created with the engine.
    virtual TranscriptStream updates() const = 0;
};
