#pragma once

#include "ExportSettings.h"
#include "Loudness.h"
#include "StudioExporter.h"

#include "Platform/Media/MediaWriter.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The film's sound stage: every segment's sound read, fitted to its picture, evened out
// between takes, filtered, brought to the loudness target and limited; then written to a
// temporary sound file that the film's sound track is made from. Blocking: an export calls
// it from its worker thread.
namespace StudioExporter {

// The level a film is brought to, in LUFS.
double loudnessTarget(ExportSettings::Loudness loudness);
// At most this much gain to reach the target; a cut is not limited.
inline constexpr double kMaxLoudnessGainDb = 20.0;
// Peaks are held below this (the limiter keeps them another 0.5 dB lower).
inline constexpr double kLimiterCeilingDb = -1.0;
// The rumble filter: second-order high-pass at 80 Hz, Q 0.7071, for 48 kHz.
Loudness::Coefficients highPassCoefficients();

// Integrated loudness and true peak of 48 kHz samples.
Loudness::Measurement measure(std::span<const float> samples);

// The samples cut or padded with silence to `durationSeconds` at 48 kHz (rounded, halves
// away from zero).
std::vector<float> fitToLength(std::vector<float> samples, double durationSeconds);

struct ProcessedAudio {
    std::vector<float> samples;     // the whole film's sound, 48 kHz mono
    Loudness::Measurement before;   // of the takes' sound joined as recorded
    Loudness::Measurement after;    // of `samples`
};

// The sound of one segment; readAudio() of its file and range unless a test gives its own.
using SegmentReader = std::function<std::vector<float>(const Segment&)>;

// The film's sound from its segments and each segment's picture length in seconds (pairs in
// order, as many as the shorter list has), by the project's `highPass` and `loudness`
// settings. `noiseReduction` is kept with the settings but nothing processes by it. A take
// without sound becomes silence of its picture's length; a film that cannot be measured
// (silence, or less than 0.4 s of sound) gets no gain and no limiting. Throws what the
// reader throws (MediaFailure for a file that cannot be opened).
ProcessedAudio processAudio(const std::vector<Segment>& segments, const std::vector<double>& durations,
                            const ExportSettings& settings);
ProcessedAudio processAudio(const std::vector<Segment>& segments, const std::vector<double>& durations,
                            const ExportSettings& settings, const SegmentReader& read);

// A CAF file's frame count is a 32-bit number.
inline constexpr std::uint64_t kMaxSoundFileSamples = 4'294'967'295ull;

// Writes the samples as a Core Audio Format file of 32-bit float PCM, 48 kHz, one channel;
// `path` ends in ".caf". Throws MediaFailure when the file cannot be created or written, or
// the sound is longer than the format can count.
void writeCAF(const std::vector<float>& samples, const QString& path);

// The temporary sound file of one export: "cadenzo-<UUID>.caf" in the user's temporary
// folder, removed (ignoring failure) when the object goes, whatever way the export ends.
class TemporarySoundFile {
public:
    TemporarySoundFile();
    ~TemporarySoundFile();
    TemporarySoundFile(const TemporarySoundFile&) = delete;
    TemporarySoundFile& operator=(const TemporarySoundFile&) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
};

// What the film's sound track gets: the sound file's samples, no longer than the film's
// picture, and the encoding of the track (AAC, 48 kHz, one channel).
struct SoundTrack {
    std::vector<float> samples;
    MediaAudioSettings settings;
};

// The sound track made from a written sound file; none when the file has no sound, and the
// film then has no sound track. Throws MediaFailure when the file cannot be opened.
std::optional<SoundTrack> soundTrack(const QString& soundFilePath, double videoDurationSeconds);

}  // namespace StudioExporter
