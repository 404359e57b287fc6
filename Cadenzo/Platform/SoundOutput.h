#pragma once

#include <cstddef>
#include <functional>
#include <memory>

// Sound played on the system's default output, pulled from its source as the device needs it.
// Main thread only; the source is asked on the main thread too.
class SoundOutput {
public:
    // Fills `frames` mono samples; what the source does not have it leaves as silence.
    using Pull = std::function<void(float* samples, std::size_t frames)>;

    virtual ~SoundOutput() = default;

    // Starts playing mono sound at `sampleRate`, from the first sample `pull` gives. False when
    // there is no output device or it plays no format we can give it.
    virtual bool start(int sampleRate, Pull pull) = 0;
    // Holds the sound where it is, or goes on from there.
    virtual void setPaused(bool paused) = 0;
    // Ends the sound; `pull` is not called again.
    virtual void stop() = 0;
    // Seconds of sound the device has played since start(), as near as it can tell.
    virtual double playedSeconds() const = 0;
};

// Linux: Qt Multimedia on the default output (PulseAudio or PipeWire).
std::unique_ptr<SoundOutput> makeSystemSoundOutput();
