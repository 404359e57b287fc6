#pragma once

#include "VoiceFollowing/SpeechEngineFactory.h"

// The speech engines of this build, as the word tracker asks for them. The system speech engine
// and the dictation engine are not part of it yet, and the Whisper engine not yet either, so
// every choice is answered "not available here" and the tracker reports that no engine could
// start.
class AudioSpeechEngineFactory final : public SpeechEngineFactory {
public:
    QCoro::Task<bool> isAvailable(TrackingEngineChoice choice, SpeechLanguage language) override;
    bool isDownloaded(TrackingEngineChoice choice) const override;
    bool isPrepared(TrackingEngineChoice choice) const override;
    std::shared_ptr<SpeechEngine> makeEngine(TrackingEngineChoice choice, SpeechLanguage language) override;
    bool isWhisper(const SpeechEngine& engine) const override;
};
