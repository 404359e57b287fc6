#pragma once

#include "Platform/DictationTranscription.h"
#include "Platform/SpeechRecognizer.h"
#include "VoiceFollowing/MonoResampler.h"
#include "VoiceFollowing/SpeechEngine.h"
#include "VoiceFollowing/TranscriptStream.h"

#include <QCoroTask>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// The dictation engine: the system's dictation transcriber for American English or Hebrew.
// Microphone blocks are converted to the analyzer's format; every result becomes an update with
// the whole transcript of the run, as the system speech engine sends it. Made with
// std::make_shared: the results handler holds the engine only weakly.
class DictationEngine final : public SpeechEngine, public std::enable_shared_from_this<DictationEngine> {
public:
    explicit DictationEngine(bool english,
                             std::shared_ptr<DictationTranscription> dictation = systemDictationTranscription(),
                             std::shared_ptr<SpeechRecognition> permission = systemSpeechRecognition());
    ~DictationEngine() override;

    // Whether the system transcribes the language; asks no permission and installs nothing.
    static QCoro::Task<bool> isAvailable(
        bool english, std::shared_ptr<DictationTranscription> dictation = systemDictationTranscription());

    QString name() const override { return m_name; }
    QCoro::Task<void> start() override;
    void feed(std::span<const float> samples, double sampleRate) override;
    void stop() override;
    TranscriptStream updates() const override { return m_stream.updates; }

    // A converted sample as a 16-bit analyzer sample: 1 or more and NaN give 32767, below −1 counts as −1.
    static qint16 toInt16(float x);

private:
    void handle(const DictationTranscription::Result& result);

    QString m_name;
    QString m_wanted;
    TranscriptStream::Pair m_stream;
    std::shared_ptr<DictationTranscription> m_dictation;
    std::shared_ptr<SpeechRecognition> m_permission;

    // Written once by start() before the resampler is published; read by feed() after it.
    std::shared_ptr<DictationTranscription::Analyzer> m_analyzer;
    std::optional<DictationTranscription::Format> m_format;
    bool m_inputOpen = false;

    std::mutex m_resamplerLock;  // guards only the reference below
    std::shared_ptr<MonoResampler> m_resampler;

    std::mutex m_lock;  // guards the transcript and the audio clock
    QString m_confirmed;
    double m_audioTime = 0.0;

    std::atomic<bool> m_resultsCancelled{false};
};
