/*
 * Pins down the numbers a VoiceActivityDetector reports for synthetic signals, from the cutting of
 * blocks into frames to the voiced decision, the start and end of speech, the level, the room
 * floor and the syllable rate. Signals are sized in whole frames where a test counts them, and the
 * checks read the VoiceFrame that comes back. A detector carries state from call to call, so the
 * order of signals within a test matters, and independent cases each get a new detector.
 */
#include "Audio/VoiceActivityDetector.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Settings = VoiceActivityDetector::Settings;

// Feeds the signal one whole frame at a time and returns every frame's result.
std::vector<VoiceFrame> run(VoiceActivityDetector& detector, const std::vector<float>& signal) {
    std::vector<VoiceFrame> out;
    const auto n = static_cast<std::size_t>(detector.frameLength());
    // A tail shorter than a frame is dropped, so no partial frame is left in the detector to shift
    // the next call: 48000 samples at 1024 a frame give 46 results and leave 896 samples out.
    for (std::size_t i = 0; i + n <= signal.size(); i += n)
        out.push_back(detector.process(std::span<const float>(signal.data() + i, n)));
    return out;
}

// Turns a number of frames into samples, since the frame length differs between sample rates.
std::size_t frames(const VoiceActivityDetector& d, int count) { return static_cast<std::size_t>(d.frameLength()) * count; }

}  // namespace

TEST(VoiceActivityDetector, frameLengthFollowsTheSampleRate) {
    struct Case { double rate; int frame; };
    // Each pairing keeps a frame between about 21 and 32 ms: 1024 / 48000 is 21.3 ms and 512 /
    // 16000 is 32 ms.
    for (const Case c : {Case{48000, 1024}, {44100, 1024}, {32000, 1024}, {24000, 512}, {16000, 512}}) {
        VoiceActivityDetector detector(c.rate, Settings{});
        EXPECT_EQ(detector.frameLength(), c.frame) << c.rate;
        EXPECT_EQ(detector.current(), VoiceFrame::idle()) << c.rate;
    }
}

TEST(VoiceActivityDetector, blocksOfAnyLengthAreCutIntoWholeFrames) {
    VoiceActivityDetector detector(48000, Settings{});
    // Four frames at clearly different levels, so the result shows which frame came last.
    const auto signal = Signals::concat({Signals::voice(48000, 1024, -50), Signals::voice(48000, 1024, -40),
                                         Signals::voice(48000, 1024, -30), Signals::voice(48000, 1024, -20),
                                         Signals::voice(48000, 1024, -10)});
    std::span<const float> all(signal);
    // 1000 samples do not fill a frame, so the result is still idle; the next 24 complete the 1024
    // and the first level appears.
    EXPECT_EQ(detector.process(all.subspan(0, 1000)), VoiceFrame::idle());
    EXPECT_NEAR(detector.process(all.subspan(1000, 24)).db, -50.0, 0.1);
    // 4096 samples hold four frames, and the value returned is that of the last one.
    EXPECT_NEAR(detector.process(all.subspan(1024, 4096)).db, -10.0, 0.1);
    // An empty block completes no frame, so the latest result comes back again.
    EXPECT_NEAR(detector.process({}).db, -10.0, 0.1);
}

TEST(VoiceActivityDetector, onlyAVoiceLikeSignalIsVoiced) {
    const double rate = 48000;
    const std::size_t two = 2 * 48000;
    struct Case { const char* name; std::vector<float> signal; bool voiced; };
    const Case cases[] = {
        {"harmonic voice", Signals::voice(rate, two, -25), true},
        {"1 kHz tone", Signals::tone(rate, two, -25), false},
        {"click train", Signals::clicks(rate, two, 4), false},
        {"white noise", Signals::noise(two, -25), false},
        {"digital silence", Signals::silence(two), false},
    };
    for (const auto& c : cases) {
        VoiceActivityDetector detector(rate, Settings{});
        // Ten whole silent frames keep the signal on a frame boundary: 10240 + 96000 samples give
        // 103 frames, of which the 93 after the silence must all be voiced in the voice case.
        const auto results = run(detector, Signals::concat({Signals::silence(frames(detector, 10)), c.signal}));
        const auto voiced = std::count_if(results.begin(), results.end(), [](const VoiceFrame& f) { return f.isVoiced; });
        const auto speaking = std::count_if(results.begin(), results.end(), [](const VoiceFrame& f) { return f.isSpeaking; });
        if (c.voiced) {
            EXPECT_EQ(voiced, static_cast<long>(results.size()) - 10) << c.name;
            EXPECT_TRUE(results.back().isSpeaking) << c.name;
        } else {
            EXPECT_EQ(voiced, 0) << c.name;
            EXPECT_EQ(speaking, 0) << c.name;
        }
    }
}

TEST(VoiceActivityDetector, singleTonesAndClicksFailTheirOwnTests) {
    VoiceActivityDetector tone(48000, Settings{});
    for (const auto& f : run(tone, Signals::tone(48000, 48000, -20))) {
        EXPECT_GT(f.tonality, 0.97);
        EXPECT_GT(f.bandShare, 0.9);
        // Periodic enough to look voiced, so the room floor never learns from it.
        EXPECT_EQ(f.floorDB, -60.0);
    }
    // One click in a quiet frame: periodic-free and concentrated in one eighth.
    VoiceActivityDetector click(48000, Settings{});
    auto frame = Signals::noise(1024, -90);
    // The burst covers samples 500 to 547, which is 1 ms, and 0.26 radians a sample is about 1986
    // Hz at 48 kHz.
    for (int i = 0; i < 48; ++i) frame[500 + i] += static_cast<float>(0.5 * std::sin(i * 0.26));
    EXPECT_FALSE(click.process(frame).isVoiced);
}

TEST(VoiceActivityDetector, speechStartsOnTheThirdVoicedFrameAndHangsOverForAboutSixTenths) {
    struct Case { double rate; int lastSpeakingSilentFrame; };
    // The hangover is the number of whole frames that fit into 0.6 s: 28 frames of 21.3 ms are 597
    // ms, and 18 frames of 32 ms are 576 ms.
    for (const Case c : {Case{48000, 28}, Case{16000, 18}}) {
        VoiceActivityDetector detector(c.rate, Settings{});
        run(detector, Signals::silence(frames(detector, 40)));   // well over 0.6 s of quiet
        const auto onset = run(detector, Signals::voice(c.rate, frames(detector, 3), -20));
        EXPECT_TRUE(onset[0].isVoiced && onset[1].isVoiced && onset[2].isVoiced) << c.rate;
        EXPECT_FALSE(onset[0].isSpeaking) << c.rate;
        EXPECT_FALSE(onset[1].isSpeaking) << c.rate;
        EXPECT_TRUE(onset[2].isSpeaking) << c.rate;

        const auto after = run(detector, Signals::silence(frames(detector, c.lastSpeakingSilentFrame + 1)));
        // Indexes start at 0, so at 48 kHz after[27] is the 28th silent frame, the last that still
        // counts as speech, and after[28] is the first that does not.
        EXPECT_TRUE(after[c.lastSpeakingSilentFrame - 1].isSpeaking) << c.rate;
        EXPECT_FALSE(after[c.lastSpeakingSilentFrame].isSpeaking) << c.rate;
    }
}

TEST(VoiceActivityDetector, aSingleVoicedFrameKeepsSpeechGoing) {
    VoiceActivityDetector detector(48000, Settings{});
    run(detector, Signals::silence(frames(detector, 40)));
    run(detector, Signals::voice(48000, frames(detector, 5), -20));
    // 20 silent frames are fewer than the 28 of the hangover, so speech is still on when the
    // single voiced frame arrives.
    run(detector, Signals::silence(frames(detector, 20)));
    EXPECT_TRUE(detector.process(Signals::voice(48000, 1024, -20)).isSpeaking);
    // The voiced frame restarts the hangover in full: 28 more silent frames count as speech, not
    // just the 8 that were left.
    const auto after = run(detector, Signals::silence(frames(detector, 29)));
    EXPECT_TRUE(after[27].isSpeaking);
    EXPECT_FALSE(after[28].isSpeaking);
    // Two voiced frames after the hangover are not enough to start again.
    const auto again = run(detector, Signals::voice(48000, frames(detector, 2), -20));
    EXPECT_FALSE(again[1].isSpeaking);
}

TEST(VoiceActivityDetector, theMarginAboveAFixedFloorIsStrict) {
    const auto signal = Signals::voice(48000, 1024, -41);
    VoiceActivityDetector probe(48000, Settings{});
    // The floor is derived from the level the detector itself measured, not from the nominal -41,
    // so that the comparison below falls exactly on the limit.
    const double db = probe.process(signal).db;
    ASSERT_TRUE(probe.current().isVoiced);

    Settings atMargin;
    // Puts the signal exactly 9 dB above the floor, which must not be enough; the later floor at
    // 9.1 dB below it leaves 0.1 dB to spare and passes.
    atMargin.fixedFloorDB = db - 9.0;
    VoiceActivityDetector exactly(48000, atMargin);
    EXPECT_FALSE(exactly.process(signal).isVoiced);
    EXPECT_EQ(exactly.current().floorDB, db - 9.0);

    Settings below = atMargin;
    below.fixedFloorDB = db - 9.1;
    VoiceActivityDetector passes(48000, below);
    EXPECT_TRUE(passes.process(signal).isVoiced);
}

TEST(VoiceActivityDetector, levelLiesBetweenFloorAndSpeechReference) {
    // No calibration: floor -60 until a quiet frame, reference floor + 35.
    VoiceActivityDetector plain(48000, Settings{});
    const auto speaking = run(plain, Signals::voice(48000, frames(plain, 3), -40));
    ASSERT_TRUE(speaking[2].isSpeaking);
    // The second frame is loud enough, but speech starts only with the third, and the level stays
    // 0 until then.
    EXPECT_EQ(speaking[1].level, 0.0);
    EXPECT_NEAR(speaking[2].db, -40.0, 0.1);
    // The scale starts 3 dB above the floor and ends at the reference of -25, so it spans 35 - 3 =
    // 32 dB; -40 gives (20 - 3) / 32, about 0.53.
    EXPECT_NEAR(speaking[2].level, (speaking[2].db + 60.0 - 3.0) / 32.0, 1e-12);   // about 17 / 32
    EXPECT_NEAR(speaking[2].level, 17.0 / 32.0, 0.005);
    // 3 dB below the floor the formula would turn negative, so the level is held at 0, while the
    // hangover keeps speech on.
    const VoiceFrame quiet = plain.process(Signals::voice(48000, 1024, -63));
    EXPECT_TRUE(quiet.isSpeaking);
    EXPECT_EQ(quiet.level, 0.0);

    // A calibrated speech level only 5 dB above the floor divides by 6.
    Settings calibrated;
    calibrated.fixedFloorDB = -60.0;
    calibrated.speechDB = -55.0;
    VoiceActivityDetector close(48000, calibrated);
    // Three loud frames switch speech on first, because the next one, only 5 dB above the floor,
    // is within the 9 dB margin and could not start it.
    run(close, Signals::voice(48000, frames(close, 3), -30));
    const VoiceFrame low = close.process(Signals::voice(48000, 1024, -55));
    ASSERT_TRUE(low.isSpeaking);
    EXPECT_NEAR(low.level, (low.db + 60.0 - 3.0) / 6.0, 1e-12);   // about 2 / 6
    EXPECT_NEAR(low.level, 2.0 / 6.0, 0.02);
    // (40 - 3) / 6 is about 6.2, so the level is held at 1.
    EXPECT_EQ(close.process(Signals::voice(48000, 1024, -20)).level, 1.0);
}

TEST(VoiceActivityDetector, floorFollowsTheQuieterPartOfTheRoom) {
    VoiceActivityDetector detector(48000, Settings{});
    // The first quiet frame sets the floor to its own level.
    const VoiceFrame first = detector.process(Signals::noise(1024, -70));
    EXPECT_NEAR(first.floorDB, first.db, 1e-9);
    EXPECT_NEAR(first.floorDB, -70.0, 0.5);

    // The room gets louder: after 3 s the floor has moved up with it.
    const auto louder = run(detector, Signals::noise(48000 * 4, -45, 11));
    EXPECT_NEAR(louder.back().floorDB, -45.0, 1.0);

    // Speech does not move it.
    const auto speech = run(detector, Signals::voice(48000, 48000, -20));
    EXPECT_NEAR(speech.back().floorDB, louder.back().floorDB, 1e-9);
    EXPECT_TRUE(speech.back().isSpeaking);

    // Digital silence reports the lowest floor, -100.
    VoiceActivityDetector silent(48000, Settings{});
    const VoiceFrame s = silent.process(Signals::silence(1024));
    // With no energy in the frame there is no finite logarithm and no ratio to form, so the
    // results are fixed values: a level of -140 dB, a band share of 0 and a tonality of 1.
    EXPECT_EQ(s.db, -140.0);
    EXPECT_EQ(s.floorDB, -100.0);
    EXPECT_EQ(s.bandShare, 0.0);
    EXPECT_EQ(s.tonality, 1.0);
}

TEST(VoiceActivityDetector, syllableRateCountsRisesWhileSpeaking) {
    const double rate = 48000;
    // Syllable pattern: two loud frames, three quieter voiced frames.
    auto syllables = [&](int count) {
        // One pattern is 2048 + 3072 = 5120 samples, five whole frames or 107 ms, so the loud
        // parts begin 48000 / 5120 = 9.4 times a second.
        std::vector<float> s;
        for (int i = 0; i < count; ++i) {
            const auto loud = Signals::voice(rate, 2048, -20);
            const auto soft = Signals::voice(rate, 3072, -40);
            s.insert(s.end(), loud.begin(), loud.end());
            s.insert(s.end(), soft.begin(), soft.end());
        }
        return s;
    };

    VoiceActivityDetector fast(rate, Settings{});
    run(fast, Signals::silence(frames(fast, 40)));
    const auto first = run(fast, syllables(12));   // 1.28 s of speech
    // After 1.28 s there is still no rate to report. The same detector then goes on to 28 patterns
    // in total, 2.99 s, and gives one.
    EXPECT_EQ(first.back().syllableRate, 0.0);
    const auto more = run(fast, syllables(16));    // ~3 s, about 9.4 rises a second
    EXPECT_EQ(more.back().syllableRate, 9.0);

    // One long sound, a dip, another: two rises in about 2 s give the least rate, 1.5.
    VoiceActivityDetector slow(rate, Settings{});
    run(slow, Signals::silence(frames(slow, 40)));
    // The three parts add up to 99200 samples or 2.07 s, so two rises would come to just under 1 a
    // second and the result is held at 1.5.
    const auto frames2 = run(slow, Signals::concat({Signals::voice(rate, 48000, -20), Signals::voice(rate, 14336, -40),
                                                    Signals::voice(rate, 36864, -20)}));
    EXPECT_EQ(frames2.back().syllableRate, 1.5);
}

TEST(VoiceActivityDetector, brokenSamplesGiveUnvoicedFramesAndLeaveTheFloorIntact) {
    VoiceActivityDetector detector(48000, Settings{});
    run(detector, Signals::noise(48000, -70));
    const double floor = detector.current().floorDB;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        auto block = Signals::voice(48000, 2048, -20);
        block[100] = bad;
        // The block holds two frames, and each gets one bad sample: 100 lies in the first and 1500
        // in the second, whose result process returns.
        block[1500] = bad;
        const VoiceFrame frame = detector.process(block);
        EXPECT_FALSE(frame.isVoiced);
        EXPECT_EQ(frame.level, 0.0);
        // Compared exactly, because a NaN or infinity mixed into a running floor would stay there
        // and spoil later decisions.
        EXPECT_EQ(frame.floorDB, floor);
    }
    // The detector keeps working afterwards.
    const auto voice = run(detector, Signals::voice(48000, 48000, -20));
    EXPECT_TRUE(voice.back().isSpeaking);
    EXPECT_GT(voice.back().level, 0.0);
}
