#pragma once

#include "VoiceInput.h"

#include "VoiceFollowing/VoiceTap.h"

// The word tracker's view of the shared voice input: the sink goes into the tap state's
// lock-guarded sink field, and the speaking flag is read from its newest frame.
class VoiceInputTap final : public VoiceTap {
public:
    // `voice` must outlive the tap.
    explicit VoiceInputTap(VoiceInput& voice) : m_state(voice.shared()) {}

    void setSink(AudioSink sink) override;
    bool isSpeaking() const override;

private:
    VoiceTapState& m_state;
};
