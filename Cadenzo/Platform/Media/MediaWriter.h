#pragma once

#include "MediaError.h"
#include "MediaFrame.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The picture stream of a file being written. The encoder is "libx264" (H.264) or "libx265"
// (HEVC, tagged so that every player of MPEG-4 files recognises it), or any other of the
// library's picture encoders.
struct MediaVideoSettings {
    int width = 0;
    int height = 0;
    int frameRateNumerator = 30;     // frames per second as a fraction: 30000/1001 for 29.97
    int frameRateDenominator = 1;
    QString encoder = QStringLiteral("libx264");
    QString preset = QStringLiteral("veryfast");  // the encoder's speed preset; fast enough for live input
    int quality = 20;                // constant rate factor: lower is better and larger
    int keyFrameSeconds = 2;         // at most this long between key frames (seeking lands near)
    int rotationDegrees = 0;         // clockwise turn players apply on display: 0, 90, 180, 270
    // Encoder threads: one keeps a live recording's delay short; 0 lets the encoder use every
    // core (a file made from files).
    int threads = 1;
};

// The sound stream of a file being written. Any encoder of float samples: "aac", or
// "pcm_f32le" for the samples as they are (bit rate unused).
struct MediaAudioSettings {
    int sampleRate = 48000;
    int channels = 1;
    int bitRate = 128000;
    QString encoder = QStringLiteral("aac");
};

// Encodes pictures and sound into a file whose container follows the name's extension (".mov"
// QuickTime, ".mp4" MPEG-4, ".caf" Core Audio Format for sound alone). Used from one thread at
// a time; the file is complete and playable once finish() has returned true.
class MediaWriter {
public:
    struct Options {
        // MPEG-4 and QuickTime: the index goes before the media data, so a player can start
        // before the whole file has arrived. finish() then rewrites the file once.
        bool indexAtFront = false;
    };

    // Creates the file and writes its header; none when a stream cannot be set up or the file
    // cannot be created.
    static std::unique_ptr<MediaWriter> create(const QString& path, const std::optional<MediaVideoSettings>& video,
                                               const std::optional<MediaAudioSettings>& audio,
                                               MediaError* error = nullptr);
    static std::unique_ptr<MediaWriter> create(const QString& path, const std::optional<MediaVideoSettings>& video,
                                               const std::optional<MediaAudioSettings>& audio, const Options& options,
                                               MediaError* error = nullptr);
    // Without finish() the file is closed as it is (unplayable).
    ~MediaWriter();

    // A picture shown from frame `frameIndex` on (counted in frames of the frame rate from the
    // start of the file). Any size and pixel format: it is scaled to the stream's. An index
    // that does not rise above the previous one is moved to just after it.
    bool writeVideo(const MediaFrame& frame, int64_t frameIndex, MediaError* error = nullptr);

    // `frames` frames of interleaved float sound (the stream's channel count) placed at
    // `sampleIndex` (samples of the stream's rate from the start of the file). Sound placed
    // after what was written so far leaves silence in between (up to ten minutes of it; more
    // is refused); sound that overlaps it loses the overlapping part.
    bool writeAudio(const float* interleaved, int frames, int64_t sampleIndex, MediaError* error = nullptr);

    // Encodes what is still held, writes the index and closes the file.
    bool finish(MediaError* error = nullptr);

    std::int64_t videoFramesWritten() const;
    std::int64_t audioSamplesWritten() const;

private:
    struct Impl;
    explicit MediaWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
