#pragma once

#include "TTSEngine.h"

#include "Platform/SpeechSynthesizer.h"

#include <coroutine>
#include <memory>
#include <optional>

// The spoken guide's speech engine: one utterance at a time on the system's synthesizer, in
// the best installed voice of the language (see GuideVoice), a little slower than normal.
//
// Every utterance is tagged: only the end report of the utterance that is waiting ends the
// wait, so a late report of a stopped utterance never cuts the next one short, and engines
// sharing one synthesizer (two studio windows) each hear the ends of their own.
class AppleTTSEngine final : public TTSEngine {
public:
    static constexpr float kRate = 0.47f;

    explicit AppleTTSEngine(std::shared_ptr<SpeechSynthesizer> synthesizer = systemSpeechSynthesizer());
    // A speak still waiting returns.
    ~AppleTTSEngine() override;
    AppleTTSEngine(const AppleTTSEngine&) = delete;
    AppleTTSEngine& operator=(const AppleTTSEngine&) = delete;

    // Stops an earlier utterance (its speak returns), then speaks this one and waits for it.
    QCoro::Task<> speak(QString text, QString language) override;
    void stop() override;
    // Lets the waiting speak return, once; nothing when none waits.
    void finish();

    bool isWaiting() const { return bool(m_finished); }
    // The voice an utterance in this language gets: the first guide voice of the variant a
    // user expects (English: en-US, then en-GB, then any) when the synthesizer has it, else the
    // system's voice for he-IL or en-US; none: its default.
    std::optional<QString> voiceFor(const QString& language) const;

    float rate = kRate;

private:
    struct Wait;

    std::shared_ptr<SpeechSynthesizer> m_synthesizer;
    std::coroutine_handle<> m_finished;
    SpeechSynthesizer::UtteranceID m_utterance = 0;  // the one a waiting speak waits for
    std::shared_ptr<SpeechSynthesizer::EndListener> m_ends;  // heard while the engine lives
};
