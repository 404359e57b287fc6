#pragma once

#include "MediaError.h"
#include "MediaFrame.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// Turns decoded sound into interleaved 32-bit floats at one rate and channel count, whatever
// the source's format. Keeps its resampler between calls, so one object per stream of sound;
// not shared between threads.
class MediaSampleConverter {
public:
    MediaSampleConverter(int sampleRate, int channels);
    ~MediaSampleConverter();
    MediaSampleConverter(const MediaSampleConverter&) = delete;
    MediaSampleConverter& operator=(const MediaSampleConverter&) = delete;

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // Appends the frame's sound to `out`; false when the frame is no sound or cannot be
    // converted. A change of the source's format mid-stream starts a new resampler.
    bool convert(const MediaFrame& frame, std::vector<float>& out);
    // Appends what the resampler still holds at the end of the stream.
    void flush(std::vector<float>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_sampleRate;
    int m_channels;
};

// Every sample of a file's first sound stream as interleaved floats at `sampleRate` and
// `channels` (the studio's sound lists: 48,000 per second, one channel). None when the file
// cannot be read or has no sound; `error` then says why.
std::optional<std::vector<float>> decodeAudioSamples(const QString& path, int sampleRate, int channels,
                                                     MediaError* error = nullptr);
