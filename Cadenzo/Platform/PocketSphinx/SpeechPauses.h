#pragma once

#include <cstddef>

// Finds the pauses of a voice in 16 kHz samples: spells of at least kPauseFrames 10 ms frames
// whose level is near the room's quiet, well below the voice. The decoder's own detector ends an
// utterance only after half a second of quiet, so a reader who stops only briefly between
// sentences keeps one utterance open for a long time; one cut while a word is said loses that
// word and the next few. The quiet level follows the room: it rises slowly while nothing quieter
// comes, and the voice's level falls slowly. Pure logic.
class SpeechPauses {
public:
    static constexpr int kFrameSamples = 160;
    // A spell this long is a pause: a stop consonant or the gap between two words is shorter.
    static constexpr int kPauseFrames = 20;
    // Below this distance (dB) between the voice and the quiet, nothing is told apart.
    static constexpr double kLeastContrast = 15.0;

    void feed(const short* samples, std::size_t count);
    // The samples fed so far end in a pause.
    bool inPause() const { return m_quietFrames >= kPauseFrames; }

private:
    void frameEnded(double level);

    double m_sum = 0.0;  // of the squares of the samples of the frame being filled
    int m_filled = 0;
    bool m_started = false;
    double m_quiet = 0.0;  // levels in dB of full scale
    double m_voice = 0.0;
    int m_quietFrames = 0;  // frames in a row at the quiet level, up to the last one
};
