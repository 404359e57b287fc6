#pragma once

#include "LevelSource.h"

// A synthetic speaker: 2.6 s of wobbling speech, a 0.6 s pause inside speech and 0.4 s of
// silence, repeated every 3.6 s. Used where no microphone should be involved.
class SimulatedLevelSource final : public LevelSource {
public:
    bool isSpeaking = false;
    double loudness = 1.0;   // scale of `level`

    VoiceFrame currentFrame(double timeSeconds) const override;
};
