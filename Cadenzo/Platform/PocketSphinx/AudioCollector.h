#pragma once

#include <optional>
#include <span>
#include <vector>

// Collects mono audio into pieces of at least a given length, so that a consumer on another
// thread is woken once a piece instead of once a block. A piece holds audio of one sample rate:
// audio at a new rate first closes the piece collected at the old one. Pure logic; its user
// guards it.
class AudioCollector {
public:
    struct Piece {
        std::vector<float> samples;
        double sampleRate = 0.0;
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    explicit AudioCollector(double minimumSeconds) : m_minimumSeconds(minimumSeconds) {}

    // Adds `samples` at `sampleRate` (Hz, above 0); returns the pieces now complete, oldest first.
    std::vector<Piece> add(std::span<const float> samples, double sampleRate);
    // Whatever has been collected, as one piece; none when nothing has.
    std::optional<Piece> take();

private:
    double m_minimumSeconds;
    Piece m_collecting;
};
