#pragma once

#include "AudioBackend.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The samples of a RIFF/WAVE file as interleaved 32-bit floats: integer PCM of 8, 16, 24 or
// 32 bits and IEEE float of 32 or 64 bits, plain or in the extensible header.
struct WavFile {
    std::vector<float> samples;
    AudioFormat format;

    int frames() const { return format.channels > 0 ? static_cast<int>(samples.size() / format.channels) : 0; }

    // None when the bytes are not a WAVE file this reader understands; `error` says why.
    static std::optional<WavFile> parse(const QByteArray& bytes, QString* error = nullptr);
    static std::optional<WavFile> read(const QString& path, QString* error = nullptr);
};
