/*
 * Opens a file through MediaInput with its video and audio options off, and gathers what the
 * opened input reports into a MediaInfo.
 */
#include "MediaProbe.h"

#include <QFileInfo>

namespace {

// The result points into `streams`, so it is valid only while that vector lives unchanged.
const MediaStreamInfo* first(const std::vector<MediaStreamInfo>& streams, MediaStreamInfo::Kind kind) {
    for (const MediaStreamInfo& stream : streams)
        if (stream.kind == kind) return &stream;
    return nullptr;
}

}  // namespace

const MediaStreamInfo* MediaInfo::firstVideo() const { return first(streams, MediaStreamInfo::Kind::video); }
const MediaStreamInfo* MediaInfo::firstAudio() const { return first(streams, MediaStreamInfo::Kind::audio); }

std::optional<MediaInfo> probeMedia(const QString& path, MediaError* error) {
    MediaInput::Options options;
    options.video = false;
    options.audio = false;
    const auto input = MediaInput::open(MediaInputSpec{QString(), path, {}}, options, error);
    if (!input) return std::nullopt;
    MediaInfo info;
    info.durationSeconds = input->durationSeconds();
    // The size comes from the file system, not from the opened input.
    info.sizeBytes = QFileInfo(path).size();
    info.streams = input->streams();
    return info;
}
