#pragma once

#include "Framing.h"
#include "RecordingProject.h"

#include "Platform/Media/MediaPictureTransform.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <optional>

// How the camera picture becomes the film's picture: the film's pixel size, its frame rate,
// and the cut, scale and turn each take's picture goes through. Pure arithmetic; the export
// (ExportPipeline.h) applies it to every frame.
namespace StudioExporter {

// The film's time line counts in these steps per second: every segment's stretch is rounded
// to them before the film's length and the segments' places on it are worked out.
inline constexpr int kFilmTimescale = 600;

// Seconds as steps of the film's time line, halves away from zero.
std::int64_t filmTicks(double seconds);

// The picture of one take file, as its header describes it.
struct VideoGeometry {
    QSize naturalSize;        // the stored picture, in pixels
    int rotationDegrees = 0;  // the clockwise turn players apply to show it upright
    double frameRate = 30.0;  // nominal frames per second; 0 when the file does not say

    friend bool operator==(const VideoGeometry&, const VideoGeometry&) = default;
};

// The upright picture: the natural size with width and height swapped for a quarter turn.
QSizeF sourceSize(const VideoGeometry& geometry);

// The aspect the export asks for, or the project's own framing aspect when it asks for none.
Framing::Aspect effectiveAspect(const RecordingProject& project, std::optional<Framing::Aspect> aspect);

// The film's frames per second for a take's nominal rate: rounded (halves away from zero),
// then at least 1. A rate the file does not state (0, or not a number) gives 30.
int framesPerSecond(double nominalRate);

struct RenderSettings {
    QSize renderSize;          // the film's picture in pixels; both sides even
    double scale = 1.0;        // from the crop to the render size
    QRectF crop;               // on the first take's upright picture
    int framesPerSecond = 30;  // one frame lasts 1 / framesPerSecond seconds

    friend bool operator==(const RenderSettings&, const RenderSettings&) = default;
};

// The film's size and rate from the first take's picture: the crop of the project's framing
// (with the effective aspect) on the upright picture, scaled down so that its shorter side is
// 1080 when the project limits the film to 1080 and the crop is larger, each side rounded to
// an even number of pixels.
RenderSettings renderSettings(const RecordingProject& project, std::optional<Framing::Aspect> aspect,
                              const VideoGeometry& firstTake);

// How one take's pictures become film pictures of `renderSize`: the take's own crop (the
// framing applied to its own upright picture, so a take from another camera or in another
// orientation is framed alike), found in its stored pixels, then scaled to the render size and
// turned upright.
MediaPictureTransform::Geometry pictureGeometry(const Framing& framing, const VideoGeometry& take, QSize renderSize);

}  // namespace StudioExporter
