#pragma once

#include <functional>
#include <span>

// What the word tracker needs of the shared microphone capture: a place to hang the sink that
// feeds the running speech engine, and whether the newest voice frame says the presenter is
// speaking. The audio side implements it over its tap state.
class VoiceTap {
public:
    // Receives every captured block, mono, with its sample rate in Hz, on the audio thread.
    using AudioSink = std::function<void(std::span<const float> samples, double sampleRate)>;

    virtual ~VoiceTap() = default;

    // Main thread: installs the sink, replacing any other; an empty function removes it. A block
    // the audio thread is handing over at that moment may still reach the old sink.
    virtual void setSink(AudioSink sink) = 0;

    // Main thread: the speaking decision of the newest published voice frame.
    virtual bool isSpeaking() const = 0;
};
