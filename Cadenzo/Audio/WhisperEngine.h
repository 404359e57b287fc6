#pragma once

#include "Audio/LoadedWhisper.h"
#include "Audio/WhisperModel.h"
#include "Platform/Clock.h"
#include "Platform/WhisperRuntime.h"
#include "VoiceFollowing/SpeechEngine.h"
#include "VoiceFollowing/SpeechLanguage.h"

#include <memory>

// A speech engine over one downloaded Whisper model. It keeps a sliding window of the newest
// audio at 16 kHz and transcribes the whole window afresh whenever enough new audio has arrived,
// publishing the window's transcript. A stopped engine parks its loaded pipeline in the
// LoadedWhisper slot for the next engine of the same model.
class WhisperEngine final : public SpeechEngine {
public:
    static constexpr double kSampleRate = 16000.0;
    // A window of this many samples or fewer is never transcribed.
    static constexpr qsizetype kSmallestWindow = 8000;
    // The decode loop's pause while too little new audio has arrived.
    static constexpr double kIdleSeconds = 0.04;

    struct Environment {
        std::shared_ptr<WhisperRuntime> runtime;
        std::shared_ptr<Clock> clock;
        LoadedWhisper* slot = nullptr;  // LoadedWhisper::shared() in the application
    };

    WhisperEngine(WhisperModel model, Environment environment);
    ~WhisperEngine() override;

    // Set by the creator before start(): the window length (8 s unless set) and the decoding
    // language. The loop keeps the language it started with.
    void setWindowSeconds(double seconds);
    double windowSeconds() const;
    void setLanguage(SpeechLanguage language) { m_language = language; }
    SpeechLanguage language() const { return m_language; }
    // New audio needed before another pass: 0.25 s.
    double minimumNewAudio() const { return m_minimumNewAudio; }

    QString name() const override { return m_model.name; }
    // Throws SpeechEngineError::unavailable with the model's name when its files are missing,
    // WhisperRuntimeError when the pipeline cannot be made.
    QCoro::Task<void> start() override;
    void feed(std::span<const float> samples, double sampleRate) override;
    void stop() override;
    TranscriptStream updates() const override { return m_updates; }

    const WhisperModel& model() const { return m_model; }
    // The samples in the window and all 16 kHz samples appended since construction.
    qsizetype windowSampleCount() const;
    qint64 totalSamples() const;

    // The options of every pass for a language.
    static WhisperDecodingOptions decodingOptions(SpeechLanguage language);

private:
    struct Core;
    WhisperEngine(WhisperModel model, Environment environment, TranscriptStream::Pair stream);
    static QCoro::Task<void> decodeLoop(std::shared_ptr<Core> core, std::shared_ptr<Clock> clock,
                                        WhisperDecodingOptions options);

    WhisperModel m_model;
    Environment m_environment;
    double m_minimumNewAudio = 0.25;
    SpeechLanguage m_language = SpeechLanguage::hebrew;
    WhisperComputeOptions m_compute;
    TranscriptStream m_updates;
    std::shared_ptr<Core> m_core;
};
