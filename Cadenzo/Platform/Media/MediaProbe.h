#pragma once

#include "MediaError.h"
#include "MediaInput.h"

#include <QString>

#include <optional>
#include <vector>

// What a media file holds, read from its header (nothing is decoded).
struct MediaInfo {
    double durationSeconds = 0.0;
    qint64 sizeBytes = 0;
    std::vector<MediaStreamInfo> streams;

    // The first picture or sound stream, or none.
    const MediaStreamInfo* firstVideo() const;
    const MediaStreamInfo* firstAudio() const;
};

// None when the file cannot be read as media; `error` then says why.
std::optional<MediaInfo> probeMedia(const QString& path, MediaError* error = nullptr);
