/*
 * Turns the takes' sound into one loudness-corrected mono signal, stores it in a file and reads it
 * back as the film's sound track. processAudio() works on a single joined buffer, and the order of
 * its steps matters because each one changes the samples the next one measures. writeCAF() must
 * have finished before soundTrack() opens the same path, and the TemporarySoundFile that names the
 * path must live until then.
 */
#include "ExportAudio.h"

#include "Platform/Media/MediaProbe.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace StudioExporter {

namespace {

constexpr double kRate = double(kSampleRate);
// The sound file is written in pieces of this many samples.
constexpr std::size_t kWriteChunk = 1 << 16;

// Samples in `seconds` at 48 kHz, rounded with halves away from zero; none for a length
// below zero or not a number.
std::size_t sampleCount(double seconds) {
    // The sign is tested before the cast, since converting a negative or NaN double to an unsigned
    // integer is undefined. 0.5 s gives 24000.
    const double count = std::round(seconds * kRate);
    return count > 0.0 ? std::size_t(count) : 0;
}

void scale(float* samples, std::size_t count, float gain) {
    for (std::size_t i = 0; i < count; ++i) samples[i] *= gain;
}

}  // namespace

double loudnessTarget(ExportSettings::Loudness loudness) {
    switch (loudness) {
    case ExportSettings::Loudness::social:
    case ExportSettings::Loudness::youtube: return -14.0;
    case ExportSettings::Loudness::podcast: return -16.0;
    }
    // Reached only by a value outside the enumerators; without it the function would end with no
    // return value.
    return -14.0;
}

// Feed-forward terms come first, then feedback, all divided by the leading feedback term. The
// first three add up to zero (norm - 2 norm + norm), so a constant offset is removed entirely.
Loudness::Coefficients highPassCoefficients() {
    const double q = 0.7071;
    const double k = std::tan(std::numbers::pi * 80.0 / kRate);
    const double norm = 1.0 / (1.0 + k / q + k * k);
    return {norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm};
}

Loudness::Measurement measure(std::span<const float> samples) {
    return {Loudness::integrated(samples, kRate), Loudness::truePeak(samples, kRate)};
}

std::vector<float> fitToLength(std::vector<float> samples, double durationSeconds) {
    samples.resize(sampleCount(durationSeconds), 0.0f);
    return samples;
}

ProcessedAudio processAudio(const std::vector<Segment>& segments, const std::vector<double>& durations,
                            const ExportSettings& settings) {
    return processAudio(segments, durations, settings, [](const Segment& segment) {
        return readAudio(segment.url, segment.start, segment.end);
    });
}

ProcessedAudio processAudio(const std::vector<Segment>& segments, const std::vector<double>& durations,
                            const ExportSettings& settings, const SegmentReader& read) {
    // The takes are joined as they are read; each keeps its place in the joined list.
    const std::size_t pairs = std::min(segments.size(), durations.size());
    std::size_t total = 0;
    // Uses the same rounding as fitToLength(), so the reserved size is exactly what gets appended.
    for (std::size_t i = 0; i < pairs; ++i) total += sampleCount(durations[i]);
    ProcessedAudio result;
    std::vector<float>& output = result.samples;
    output.reserve(total);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < pairs; ++i) {
        starts.push_back(output.size());
        const std::vector<float> take = fitToLength(read(segments[i]), durations[i]);
        output.insert(output.end(), take.begin(), take.end());
    }
    // The extra end mark lets take i span starts[i] to starts[i + 1], the last one included. Takes
    // of 1 s and 0.5 s give 0, 48000, 72000.
    starts.push_back(output.size());
    // Measured here because the gains below overwrite the recorded levels in place.
    result.before = measure(output);

    // Each take to the takes' mean loudness, in place on the joined sound.
    std::vector<std::span<const float>> takes;
    for (std::size_t i = 0; i < pairs; ++i)
        takes.emplace_back(output.data() + starts[i], starts[i + 1] - starts[i]);
    // The spans point into `output`, so it must not be resized while they are in use. All gains
    // are found before any take is scaled.
    const std::vector<float> gains = Loudness::matchingGains(takes, kRate);
    for (std::size_t i = 0; i < pairs; ++i) scale(output.data() + starts[i], starts[i + 1] - starts[i], gains[i]);

    // Filtering precedes the final measurement, so the gain makes up for whatever level the filter
    // takes away.
    if (settings.highPass) output = Loudness::biquad(std::move(output), highPassCoefficients());

    const double loudness = Loudness::integrated(output, kRate);
    // Minus infinity would otherwise pass through the min below as the full 20 dB.
    if (std::isfinite(loudness)) {
        // At a target of -14, a film at -30 gets +16 dB, one at -40 gets 20 rather than 26 and
        // stays at -20 before limiting, and one at -10 is cut by 4.
        const double gainDb = std::min(loudnessTarget(settings.loudness) - loudness, kMaxLoudnessGainDb);
        scale(output.data(), output.size(), float(std::pow(10.0, gainDb / 20.0)));
        output = Loudness::limit(std::move(output), kRate, kLimiterCeilingDb);
    }
    result.after = measure(output);
    return result;
}

void writeCAF(const std::vector<float>& samples, const QString& path) {
    if (samples.size() > kMaxSoundFileSamples) {
        throw MediaFailure(path, MediaError::described(QStringLiteral("the film's sound is longer than a sound file can hold")));
    }
    MediaAudioSettings settings;
    settings.sampleRate = kSampleRate;
    settings.channels = 1;
    settings.encoder = QStringLiteral("pcm_f32le");
    MediaError error;
    const auto writer = MediaWriter::create(path, std::nullopt, settings, &error);
    if (!writer) throw MediaFailure(path, error);
    // Each piece fits the int count, and `from` doubles as its position in samples: 150000 samples
    // go out as 65536, 65536 and 18928.
    for (std::size_t from = 0; from < samples.size(); from += kWriteChunk) {
        const std::size_t count = std::min(kWriteChunk, samples.size() - from);
        if (!writer->writeAudio(samples.data() + from, int(count), std::int64_t(from), &error))
            throw MediaFailure(path, error);
    }
    if (!writer->finish(&error)) throw MediaFailure(path, error);
}

// Only picks a unique path; the file itself appears when something writes there.
TemporarySoundFile::TemporarySoundFile()
    : m_path(QDir::tempPath() + QStringLiteral("/cadenzo-") +
             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf")) {}

TemporarySoundFile::~TemporarySoundFile() { QFile::remove(m_path); }

std::optional<SoundTrack> soundTrack(const QString& soundFilePath, double videoDurationSeconds) {
    MediaError error;
    const std::optional<MediaInfo> info = probeMedia(soundFilePath, &error);
    if (!info) throw MediaFailure(soundFilePath, error);
    if (!info->firstAudio()) return std::nullopt;
    SoundTrack track;
    track.samples = readAudio(soundFilePath, 0.0, std::nullopt);
    const std::size_t pictureSamples = sampleCount(videoDurationSeconds);
    // Takes are rounded one by one, so their sum can exceed the rounded total: two of 100.5
    // samples make 202 against 201. A shorter sound is left unpadded.
    if (track.samples.size() > pictureSamples) track.samples.resize(pictureSamples);
    track.settings.sampleRate = kSampleRate;
    track.settings.channels = 1;
    track.settings.encoder = QStringLiteral("aac");
    return track;
}

}  // namespace StudioExporter
