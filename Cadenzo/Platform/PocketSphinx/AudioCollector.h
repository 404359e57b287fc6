#pragma once

#include <optional>
#include <span>
#include <vector>

// Collects mono audio into pieces of at least a given length, so that a consumer on another
// thread is woken once a piece instead of once a block. A piece holds audio of one sample rate:
// audio at a new rate first closes the piece collected at the old one.
//
// While the audio stays quiet the pieces may grow longer (`quietSeconds`), which spares the
// consumer most of its wake-ups while nobody speaks. A block clearly louder than the quietest
// recent level (the room's noise, followed as it changes) brings the short length back at once,
// so the start of speech is handed over as soon as a short piece is there, and pieces keep the
// short length until the audio has been quiet for a while again. No audio is held back or
// dropped: only where it is cut changes.
// Pure logic; its user guards it.
class AudioCollector {
public:
    struct Piece {
        std::vector<float> samples;
        double sampleRate = 0.0;
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    // A block this many times the noise level in amplitude (12 dB) counts as sound.
    static constexpr double kSoundOverNoise = 4.0;
    // How long pieces stay short after the last sound.
    static constexpr double kHoldAfterSoundSeconds = 0.5;
    // How fast the noise level may rise (dB per second) when the room gets louder.
    static constexpr double kNoiseRiseDecibelsPerSecond = 3.0;

    explicit AudioCollector(double minimumSeconds) : AudioCollector(minimumSeconds, minimumSeconds) {}
    AudioCollector(double minimumSeconds, double quietSeconds)
        : m_minimumSeconds(minimumSeconds), m_quietSeconds(quietSeconds) {}

    // Adds `samples` at `sampleRate` (Hz, above 0); returns the pieces now complete, oldest first.
    std::vector<Piece> add(std::span<const float> samples, double sampleRate);
    // Whatever has been collected, as one piece; none when nothing has.
    std::optional<Piece> take();

private:
    // Follows the noise level with this block and notes when it is sound.
    void hear(std::span<const float> samples, double sampleRate);

    double m_minimumSeconds;
    double m_quietSeconds;
    Piece m_collecting;
    double m_noise = -1.0;            // RMS of the quietest recent block; below 0 before the first
    double m_secondsSinceSound = 0.0;  // a start counts as sound: nothing is known of the room yet
};
