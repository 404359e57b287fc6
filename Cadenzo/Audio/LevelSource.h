#pragma once

#include "VoiceFrame.h"

// Where the prompter view reads the newest voice frame, once per display frame.
class LevelSource {
public:
    virtual ~LevelSource() = default;
    // The newest frame; `timeSeconds` is the reader's clock, which a synthetic source uses.
    virtual VoiceFrame currentFrame(double timeSeconds) const = 0;
};
