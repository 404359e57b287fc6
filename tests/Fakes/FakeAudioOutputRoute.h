#pragma once

#include "Platform/AudioOutputRoute.h"

// The default output is whatever the test sets.
class FakeAudioOutputRoute final : public AudioOutputRoute {
public:
    std::optional<AudioOutputDevice> device;
    int asked = 0;
    std::optional<AudioOutputDevice> defaultOutput() override {
        ++asked;
        return device;
    }
};
