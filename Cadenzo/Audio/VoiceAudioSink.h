#pragma once

#include <functional>
#include <vector>

// Where voice input hands the samples of every captured block, mono, with their sample
// rate in Hz. Called on the audio thread; whatever it calls must be safe from there.
struct VoiceAudioSink {
    std::function<void(std::vector<float> samples, double sampleRate)> call;
};
