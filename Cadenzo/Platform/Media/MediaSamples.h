#pragma once

#include "MediaError.h"
#include "MediaFrame.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Turns decoded sound into interleaved 32-bit floats at one rate and channel count, whatever
// the source's format. Keeps its resampler between calls, so one object per stream of sound;
// not shared between threads.
class MediaSampleConverter {
public:
    // The slowest and the fastest sound converted (a telephone's rate and what no recorder
    // exceeds); sound at any other rate is refused (MediaError::soundRateRefused()).
    static constexpr int kLowestSampleRate = 8000;
    static constexpr int kHighestSampleRate = 768000;
    static constexpr bool convertsRate(std::int64_t rate) {
        return rate >= kLowestSampleRate && rate <= kHighestSampleRate;
    }

    MediaSampleConverter(int sampleRate, int channels);
    ~MediaSampleConverter();
    MediaSampleConverter(const MediaSampleConverter&) = delete;
    MediaSampleConverter& operator=(const MediaSampleConverter&) = delete;

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // Appends the frame's sound to `out`; false when the frame is no sound or cannot be
    // converted, `error` then says why (soundRateRefused() for a rate outside the two above).
    // A change of the source's format mid-stream starts a new resampler.
    bool convert(const MediaFrame& frame, std::vector<float>& out, MediaError* error = nullptr);
    // Appends what the resampler still holds at the end of the stream.
    void flush(std::vector<float>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_sampleRate;
    int m_channels;
};

class MediaInput;

// A file's first sound stream read piece by piece, as interleaved floats at one rate and
// channel count: only the piece being decoded is held. Not shared between threads.
class MediaSampleReader {
public:
    // None when the file cannot be read or has no sound; `error` then says why.
    static std::unique_ptr<MediaSampleReader> open(const QString& path, int sampleRate, int channels,
                                                   MediaError* error = nullptr);
    ~MediaSampleReader();
    MediaSampleReader(const MediaSampleReader&) = delete;
    MediaSampleReader& operator=(const MediaSampleReader&) = delete;

    // Appends the next piece of the sound to `out`; false once there is none, `error` then
    // isEnd() at the end of the sound and says why otherwise.
    bool read(std::vector<float>& out, MediaError* error = nullptr);

private:
    MediaSampleReader(std::unique_ptr<MediaInput> input, int sampleRate, int channels);
    std::unique_ptr<MediaInput> m_input;
    MediaSampleConverter m_converter;
    bool m_flushed = false;
};

// Every sample of a file's first sound stream as interleaved floats at `sampleRate` and
// `channels` (the studio's sound lists: 48,000 per second, one channel). None when the file
// cannot be read or has no sound; `error` then says why.
std::optional<std::vector<float>> decodeAudioSamples(const QString& path, int sampleRate, int channels,
                                                     MediaError* error = nullptr);
