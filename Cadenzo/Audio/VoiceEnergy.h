#pragma once

// The smoothed voice level the prompter view advances once per display frame: a quick rise,
// a slow fall, a slower "warmth" and the phase of a gentle sway.
struct VoiceEnergy {
    double energy = 0.0;
    double warmth = 0.0;
    double swayPhase = 0.0;
    double time = 0.0;

    void update(double level, double dt);

    friend bool operator==(const VoiceEnergy&, const VoiceEnergy&) = default;
};
