// Integrated loudness and true peak checked against libebur128, an independent meter, on
// speech from two synthesisers, music-like tones and clicks in silence.

#include "SoundSignals.h"
#include "TestSupport.h"

#include "Platform/Media/MediaSamples.h"
#include "Platform/WavFile.h"
#include "Studio/Loudness.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#ifdef CADENZO_HAVE_EBUR128
#include <ebur128.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace SoundSignals;

// Compares two loudness meters by running the same mono signals through `Loudness` and through
// libebur128. A `Signal` carries the samples with the rate both meters are told, so the two must
// agree. Speech is written to a WAVE file by a synthesiser and read back by `speech`, while
// `musicAndClicks` computes its sounds directly. A failed synthesis or read does not stop the
// collecting: it leaves an empty `Signal`, which the test rejects before measuring. Without
// libebur128 the test skips itself.
struct Signal {
    std::string name;
    std::vector<float> samples;
    double rate = 48000.0;
};

#ifdef CADENZO_HAVE_EBUR128

// Feeds the whole signal as one mono channel and reads both results at the end. NaN marks a
// failure: it is not infinite, so the test goes to its `EXPECT_NEAR` checks, and those fail on
// NaN.
Loudness::Measurement referenceMeasurement(const Signal& signal) {
    struct Destroy {
        // `ebur128_destroy` wants the address of the pointer because it sets it to null. Here that
        // clears the local copy, which is enough as the `unique_ptr` is letting go of its own.
        void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
    };
    // The two mode flags are needed by the two queries below: the library refuses a query whose
    // mode was not asked for here.
    std::unique_ptr<ebur128_state, Destroy> state(
        ebur128_init(1, static_cast<unsigned long>(signal.rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    if (!state) return {NAN, NAN};
    // The last argument counts frames, which equals the number of samples because there is one
    // channel.
    ebur128_add_frames_float(state.get(), signal.samples.data(), signal.samples.size());
    double integrated = NAN;
    double peak = NAN;
    ebur128_loudness_global(state.get(), &integrated);
    ebur128_true_peak(state.get(), 0, &peak);
    // The library gives the peak as a linear amplitude, so 0.5 becomes about -6.02 dB. A peak of
    // zero becomes minus infinity, which the test handles in a branch of its own.
    return {integrated, peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL};
}

#endif

// Runs a synthesiser that writes a WAVE file; the file's path, or empty when it failed.
QString synthesise(const QString& program, const QStringList& arguments, const QString& path) {
    QProcess process;
    process.start(program, arguments);
    // The wait also returns false when the program could not be started or is still running after
    // 30 seconds.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return QString();
    return path;
}

// The sound of a WAVE file at 48 kHz through the media layer (as the studio reads takes), or
// at the file's own rate.
Signal speech(const std::string& name, const QString& path, bool atOwnRate, double gain) {
    Signal signal{name, {}, 48000.0};
    // Reading at the file's own rate also checks the meters at rates other than 48 kHz. If either
    // reader yields nothing, `samples` stays empty.
    if (atOwnRate) {
        if (auto wav = WavFile::read(path)) {
            signal.samples = std::move(wav->samples);
            signal.rate = wav->format.sampleRate;
        }
    } else if (auto samples = decodeAudioSamples(path, 48000, 1)) {
        signal.samples = std::move(*samples);
    }
    // Scaling happens on floats, so a gain above 1 may push samples past full scale without
    // clipping them. A gain of 0.063 lowers the level by 24 dB.
    for (float& sample : signal.samples) sample *= float(gain);
    return signal;
}

// A note with a few harmonics and an attack-decay envelope.
std::vector<float> note(double seconds, double frequency, double amplitude, double rate, double vibratoHz = 0.0) {
    std::vector<float> samples(std::size_t(seconds * rate));
    double phase = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        // The level rises in a straight line over the first 20 ms, half way at 10 ms, while an
        // exponential decay brings it down to about 0.47 after half a second.
        const double envelope = std::min(1.0, t / 0.02) * std::exp(-t * 1.5);
        const double f = frequency * (1.0 + 0.006 * std::sin(2.0 * M_PI * vibratoHz * t));
        // The phase is summed step by step so that a changing frequency bends the wave without
        // jumps. Vibrato swings the pitch by 0.6 %, about 2.6 Hz either way at 440 Hz; with
        // `vibratoHz` at 0 the sine is zero and the pitch stays fixed.
        phase += 2.0 * M_PI * f / rate;
        double value = 0.0;
        for (int h = 1; h <= 5; ++h) value += std::sin(phase * h) / h;
        // The harmonics' weights add up to 1 + 1/2 + 1/3 + 1/4 + 1/5, about 2.28, so dividing by
        // 2.3 keeps the note within `amplitude`.
        samples[i] = float(amplitude * envelope * value / 2.3);
    }
    return samples;
}

std::vector<Signal> musicAndClicks() {
    std::vector<Signal> sounds;
    {
        std::vector<float> chord = note(3.0, 261.63, 0.5, 48000.0);
        chord = mixed(chord, note(3.0, 329.63, 0.4, 48000.0));
        chord = mixed(chord, note(3.0, 392.00, 0.4, 48000.0));
        sounds.push_back({"C major chord", chord, 48000.0});
    }
    {
        std::vector<float> melody;
        for (double f : {440.0, 493.88, 554.37, 587.33, 659.25, 587.33, 554.37, 493.88}) {
            const auto n = note(0.5, f, 0.6, 44100.0, 5.5);
            melody.insert(melody.end(), n.begin(), n.end());
        }
        sounds.push_back({"melody with vibrato at 44.1 kHz", melody, 44100.0});
    }
    {
        std::vector<float> groove;
        for (int beat = 0; beat < 12; ++beat) {
            auto bass = note(0.25, beat % 2 ? 110.0 : 55.0, 0.7, 48000.0);
            const auto hat = noise(0.03, 0.3, std::uint32_t(beat + 3));
            bass = mixed(bass, hat);
            groove.insert(groove.end(), bass.begin(), bass.end());
        }
        sounds.push_back({"bass line and hi-hat", groove, 48000.0});
    }
    {
        std::vector<float> sweep(std::size_t(4.0 * 48000.0));
        const double f0 = 20.0, f1 = 20000.0, length = 4.0;
        const double k = std::log(f1 / f0);
        for (std::size_t i = 0; i < sweep.size(); ++i) {
            const double t = double(i) / 48000.0;
            // The phase is the integral of a frequency that grows exponentially from `f0` to `f1`:
            // 20 Hz at the start, about 632 Hz after two seconds and 20 kHz at the end.
            sweep[i] = float(0.5 * std::sin(2.0 * M_PI * f0 * length / k * (std::exp(t * k / length) - 1.0)));
        }
        sounds.push_back({"sine sweep 20 Hz to 20 kHz", sweep, 48000.0});
    }
    {
        // A band-limited square wave near full scale: its peaks lie between samples.
        std::vector<float> square(std::size_t(2.0 * 48000.0));
        for (std::size_t i = 0; i < square.size(); ++i) {
            double value = 0.0;
            for (int h = 1; h < 40; h += 2) value += std::sin(2.0 * M_PI * 997.0 * h * double(i) / 48000.0) / h;
            square[i] = float(0.8 * value);
        }
        sounds.push_back({"band-limited square wave", square, 48000.0});
    }
    {
        std::vector<float> tremolo = sine(3.0, 660.0, 0.01, 32000.0);
        // The factor moves between 0.2 and 1.0 four times a second.
        for (std::size_t i = 0; i < tremolo.size(); ++i)
            tremolo[i] *= float(0.6 + 0.4 * std::sin(2.0 * M_PI * 4.0 * double(i) / 32000.0));
        sounds.push_back({"quiet tremolo at 32 kHz", tremolo, 32000.0});
    }
    {
        // Noise softened above a few kilohertz, as a drum's or a breath's.
        std::vector<float> bursts;
        for (int i = 0; i < 8; ++i) {
            // Odd bursts are 28 dB below even ones, far enough for the relative gate of integrated
            // loudness to leave them out, so a meter that gates wrongly shows a difference.
            const auto part = noise(0.5, i % 2 ? 0.04 : 1.0, std::uint32_t(i + 11));
            bursts.insert(bursts.end(), part.begin(), part.end());
        }
        float smoothed = 0.0f;
        // A one-pole low-pass that stores its running value back into the sample: a steady input
        // of 1 gives 0.3, then 0.51. The state carries over from burst to burst.
        for (float& sample : bursts) sample = smoothed += 0.3f * (sample - smoothed);
        sounds.push_back({"loud and quiet noise bursts", bursts, 48000.0});
    }
    {
        std::vector<float> clicks = silence(10.0);
        // Clicks fall at seconds 1, 3, 5, 7 and 9, growing from 0.1 to 0.9. The extra 17 samples
        // per click vary their position; the last lands at 432,068, inside the ten seconds.
        for (int i = 0; i < 5; ++i) clicks[std::size_t(48000 * (1 + 2 * i) + 17 * i)] = float(0.1 + 0.2 * i);
        sounds.push_back({"silence with five clicks", clicks, 48000.0});
    }
    {
        std::vector<float> click = silence(3.0);
        // The click is negative, so a peak search that forgot the absolute value would miss it.
        click[70001] = -1.0f;
        sounds.push_back({"silence with one full-scale click", click, 48000.0});
    }
    sounds.push_back({"digital silence", silence(3.0), 48000.0});
    return sounds;
}

TEST(LoudnessReference, agreesWithLibebur128) {
#ifndef CADENZO_HAVE_EBUR128
    GTEST_SKIP() << "libebur128 is not installed (tools/install-deps.sh installs it): no independent meter to compare with";
#else
    const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (flite.isEmpty() || espeak.isEmpty())
        GTEST_SKIP() << "flite or espeak-ng is missing (tools/install-deps.sh installs them): no speech to measure";

    const QString folder = TestSupport::freshFolder(QStringLiteral("loudness-reference"));
    const QString sentence = QStringLiteral(
        "Welcome back. Today we record the second step of the script, slowly and clearly, with a short pause here.");
    auto withFlite = [&](const char* voice) {
        const QString path = folder + QStringLiteral("/flite-%1.wav").arg(QLatin1String(voice));
        return synthesise(flite, {QStringLiteral("-voice"), QLatin1String(voice), QStringLiteral("-t"), sentence,
                                  QStringLiteral("-o"), path},
                          path);
    };
    auto withEspeak = [&](const char* voice, const QString& text, const QStringList& extra = {}) {
        // The file is named after the voice alone, so a second call with the same voice reuses the
        // path. That works because `speech` loads the samples into memory before the next call is
        // made.
        const QString path = folder + QStringLiteral("/espeak-%1.wav").arg(QLatin1String(voice));
        // The options in `extra` go before the text, which comes last as the words to speak.
        return synthesise(espeak, QStringList{QStringLiteral("-v"), QLatin1String(voice), QStringLiteral("-w"), path} + extra + QStringList{text},
                          path);
    };

    std::vector<Signal> sounds;
    sounds.push_back(speech("flite kal", withFlite("kal"), false, 1.0));
    sounds.push_back(speech("flite slt", withFlite("slt"), false, 1.0));
    sounds.push_back(speech("flite awb at its own rate", withFlite("awb"), true, 1.0));
    sounds.push_back(speech("flite rms, 24 dB down", withFlite("rms"), false, 0.063));
    sounds.push_back(speech("espeak-ng en-us", withEspeak("en-us", sentence), false, 1.0));
    sounds.push_back(speech("espeak-ng en-gb fast and high at its own rate",
                             withEspeak("en-gb", sentence, {QStringLiteral("-s"), QStringLiteral("220"), QStringLiteral("-p"), QStringLiteral("80")}),
                             true, 1.0));
    sounds.push_back(speech("espeak-ng Hebrew",
                             withEspeak("he", QString::fromUtf8("ברוכים הבאים. היום נקליט את השלב השני של התסריט.")),
                             false, 1.0));
    sounds.push_back(speech("espeak-ng German, loud",
                             withEspeak("de", QString::fromUtf8("Guten Tag, wir nehmen heute den zweiten Schritt auf.")),
                             false, 2.5));
    {
        Signal noisy = speech("espeak-ng en-us over a noise floor", withEspeak("en-us", sentence), false, 0.7);
        noisy.samples = mixed(std::move(noisy.samples), noise(60.0, 0.003, 5));
        sounds.push_back(std::move(noisy));
    }
    {
        Signal first = speech("flite kal16, a pause, espeak-ng", withFlite("kal16"), false, 1.0);
        const Signal second = speech("", withEspeak("en-us", sentence), false, 0.5);
        first.samples = joined({first.samples, silence(1.0), second.samples});
        sounds.push_back(std::move(first));
    }
    for (Signal& signal : musicAndClicks()) sounds.push_back(std::move(signal));
    // Ten speech signals and ten computed ones; this number has to change along with either list.
    ASSERT_EQ(sounds.size(), 20u);

    double worstLoudness = 0.0;
    double worstPeak = 0.0;
    for (const Signal& signal : sounds) {
        SCOPED_TRACE(signal.name);
        // Demands more than one second of sound, which also catches the empty signal left by a
        // failed synthesiser or reader.
        ASSERT_GT(signal.samples.size(), std::size_t(signal.rate)) << "the signal was not made";
        const Loudness::Measurement reference = referenceMeasurement(signal);
        const Loudness::Measurement ours{Loudness::integrated(signal.samples, signal.rate),
                                         Loudness::truePeak(signal.samples, signal.rate)};
        // Digital silence has a loudness of minus infinity. It needs an exact comparison, as the
        // difference of two infinities is NaN and would fail `EXPECT_NEAR`.
        if (std::isinf(reference.integrated)) {
            EXPECT_EQ(ours.integrated, reference.integrated);
        } else {
            EXPECT_NEAR(ours.integrated, reference.integrated, 0.1);
            worstLoudness = std::max(worstLoudness, std::fabs(ours.integrated - reference.integrated));
        }
        if (std::isinf(reference.truePeak)) {
            EXPECT_LT(ours.truePeak, -200.0);  // silence bottoms out instead
        } else {
            EXPECT_NEAR(ours.truePeak, reference.truePeak, 0.2);
            worstPeak = std::max(worstPeak, std::fabs(ours.truePeak - reference.truePeak));
        }
    }
    // Printed on success too, so a drift still inside the tolerances can be seen. Sounds with an
    // infinite reference do not enter these figures.
    std::printf("largest difference to libebur128 over %zu sounds: %.4f LU integrated, %.4f dB true peak\n",
                sounds.size(), worstLoudness, worstPeak);
#endif
}

}  // namespace
