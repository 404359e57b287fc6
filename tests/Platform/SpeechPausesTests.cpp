/*
 * Feeds made-up 16 kHz sound to the pause detector and checks whether it reports a pause at the
 * end of the sound. Each case chains add() calls into one run of samples, which is fed to one
 * detector whole and to another in pieces; both must give the same answer.
 */
#include "Platform/PocketSphinx/SpeechPauses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 16000.0;

// A tone standing in for a voice, and a steady hiss standing in for a room, at levels in dB of
// full scale; the hiss is a fixed pseudo-random sequence, so every run feeds the same samples.
struct Sound {
    std::vector<short> samples;
    unsigned noise = 12345;

    Sound& add(double seconds, double voiceDb, double roomDb) {
        // Levels are RMS: the root of two turns that into a sine's peak, the root of three into
        // the peak of evenly spread noise. A voice at -20 dB peaks near 4634.
        const double voice = std::pow(10.0, voiceDb / 20.0) * std::sqrt(2.0) * 32767.0;
        const double room = std::pow(10.0, roomDb / 20.0) * std::sqrt(3.0) * 32767.0;
        const auto count = std::size_t(seconds * kRate);
        for (std::size_t k = 0; k < count; ++k) {
            noise = noise * 1103515245u + 12345u;
            const double hiss = (double((noise >> 8) & 0xffff) / 32768.0 - 1.0) * room;
            // Counted from the start of all samples, so the tone does not jump where two stretches
            // meet.
            const double phase = 2.0 * M_PI * 220.0 * double(samples.size()) / kRate;
            const double tone = voiceDb > -120.0 ? voice * std::sin(phase) : 0.0;
            samples.push_back(short(std::lround(std::clamp(tone + hiss, -32768.0, 32767.0))));
        }
        return *this;
    }
};

// Below the -120 limit the tone is exactly zero, and a hiss this faint rounds to zero samples.
constexpr double kNone = -200.0;

}  // namespace

TEST(SpeechPauses, aPauseIsAQuietSpellLongerThanTheGapsBetweenWords) {
    struct Case {
        const char* name;
        Sound sound;
        bool pause;
    };
    const Case cases[] = {
        {"a quarter second of silence after speech", Sound().add(2.0, -20, kNone).add(0.25, kNone, kNone), true},
        {"a gap between words", Sound().add(2.0, -20, kNone).add(0.1, kNone, kNone), false},
        {"speech again after a pause", Sound().add(2.0, -20, kNone).add(0.5, kNone, kNone).add(0.1, -20, kNone), false},
        {"a noisy room falls back to its hiss", Sound().add(1.0, kNone, -50).add(2.0, -20, -50).add(0.3, kNone, -50),
         true},
        {"a softer stretch of the voice is no pause", Sound().add(2.0, -20, -60).add(0.5, -32, -60), false},
        {"nothing but the room", Sound().add(3.0, kNone, -45), false},
        {"nothing but silence", Sound().add(3.0, kNone, kNone), false},
        {"a room that grows noisier is followed",
         Sound().add(2.0, -20, -70).add(1.0, kNone, -70).add(8.0, -15, -40).add(0.3, kNone, -40), true},
    };
    for (const Case& c : cases) {
        SpeechPauses whole;
        whole.feed(c.sound.samples.data(), c.sound.samples.size());
        EXPECT_EQ(whole.inPause(), c.pause) << c.name;
        // Pieces of any size find the same.
        SpeechPauses pieces;
        // 333 does not divide the lengths evenly: 36000 samples end in a piece of 36.
        for (std::size_t at = 0; at < c.sound.samples.size(); at += 333)
            pieces.feed(c.sound.samples.data() + at, std::min<std::size_t>(333, c.sound.samples.size() - at));
        EXPECT_EQ(pieces.inPause(), c.pause) << c.name << " (in pieces)";
    }
}
