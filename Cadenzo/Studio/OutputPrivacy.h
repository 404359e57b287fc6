#pragma once

#include "Platform/AudioOutputRoute.h"

#include <optional>

// Who hears the default sound output: only its wearer (headphones and the like), the room
// (loudspeakers, a television, a projector), or that cannot be told.
struct OutputPrivacy {
    enum Value { privateOutput, publicOutput, undetermined };

    // Bluetooth and USB devices are private; HDMI and DisplayPort public; the built-in sound
    // card private on its headphone output and public on any other or none; anything else,
    // and a device whose connection is not known, undetermined.
    static Value of(const std::optional<AudioOutputDevice>& device);
    // The system's default output now.
    static Value current(AudioOutputRoute& route);
    static Value current();
};
