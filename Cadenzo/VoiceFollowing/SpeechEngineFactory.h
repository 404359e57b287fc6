#pragma once

#include "SpeechEngine.h"
#include "SpeechLanguage.h"
#include "TrackingEngineChoice.h"

#include <QCoroTask>

#include <memory>

// Makes the speech engines the word tracker chooses between, and answers what it asks before
// making one. The audio side implements it over the engines this build has.
class SpeechEngineFactory {
public:
    virtual ~SpeechEngineFactory() = default;

    // Whether this system has the engine of the choice for the language at all (the dictation
    // engine, for instance, only for the languages the system transcribes).
    virtual QCoro::Task<bool> isAvailable(TrackingEngineChoice choice, SpeechLanguage language) = 0;

    // For a Whisper choice: the model's files are present. False for the other choices.
    virtual bool isDownloaded(TrackingEngineChoice choice) const = 0;

    // For a Whisper choice: the model's prepared flag for the running system. False for the
    // other choices.
    virtual bool isPrepared(TrackingEngineChoice choice) const = 0;

    // A fresh engine for the choice in the language, set up as tracking wants it (a Whisper
    // engine with its 4.0 s window and the language), not started; none when it cannot be made.
    virtual std::shared_ptr<SpeechEngine> makeEngine(TrackingEngineChoice choice, SpeechLanguage language) = 0;

    // Whether the engine runs a Whisper model.
    virtual bool isWhisper(const SpeechEngine& engine) const = 0;
};
