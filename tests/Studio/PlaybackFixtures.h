#pragma once

#include "MediaFixtures.h"

#include "Platform/Media/MediaWriter.h"
#include "Studio/StudioExporter.h"

#include <QImage>
#include <QString>

#include <cmath>
#include <optional>
#include <vector>

// Takes whose pictures tell which frame they are: picture n of a clip (30 per second) is a
// flat grey whose level is 16 + 5·n, written without loss, so a decoded picture's centre
// gives its frame number back.
namespace PlaybackFixtures {

constexpr double kFrameRate = 30.0;
constexpr int kLevelStep = 5;

inline bool writeNumberedClip(const QString& path, double seconds, bool sound, int width = 160, int height = 120,
                              int rotationDegrees = 0) {
    MediaVideoSettings video;
    video.width = width;
    video.height = height;
    video.preset = QStringLiteral("ultrafast");
    video.quality = 0;  // lossless: the grey levels come back as written
    video.rotationDegrees = rotationDegrees;
    auto writer = MediaWriter::create(path, video, sound ? std::optional(MediaAudioSettings{}) : std::nullopt);
    if (!writer) return false;
    const auto pictures = MediaFixtures::frames(
        QStringLiteral("nullsrc=size=%1x%2:rate=30:duration=%3,format=yuv420p,geq=lum='16+%4*N':cb=128:cr=128")
            .arg(width)
            .arg(height)
            .arg(seconds)
            .arg(kLevelStep));
    if (pictures.empty()) return false;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (!writer->writeVideo(pictures[i], std::int64_t(i))) return false;
    if (sound) {
        const auto tone = MediaFixtures::tone(seconds);
        if (!writer->writeAudio(tone.data(), int(tone.size()), 0)) return false;
    }
    return writer->finish();
}

// The frame number a decoded picture shows (its centre's grey, limited range back to levels).
inline int frameNumber(const QImage& image) {
    if (image.isNull()) return -1;
    const int grey = qGray(image.pixel(image.width() / 2, image.height() / 2));
    const double level = double(grey) * 219.0 / 255.0;  // 0..255 back to the 16..235 range, less 16
    return int(std::lround(level / kLevelStep));
}

// The frame of a clip on screen at `seconds` into the file.
inline int frameAt(double seconds) { return int(std::floor(seconds * kFrameRate + 1e-6)); }

}  // namespace PlaybackFixtures
