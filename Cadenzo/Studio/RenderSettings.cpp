/*
 * Works out the film's size and rate from the first take, then each take's cut in its own stored
 * pixels. Both paths crop the upright picture given by sourceSize, so a turned recording is framed
 * as it is seen. The size from renderSettings is meant to be passed to pictureGeometry for the
 * takes; nothing is kept between calls.
 */
#include "RenderSettings.h"

#include <algorithm>
#include <cmath>

namespace StudioExporter {

namespace {

constexpr double kShortSideLimit = 1080.0;
constexpr int kUnknownFrameRate = 30;

// Brings any whole turn into 0 to 3, negative ones included: -90 gives -1, then 3; 450 gives 5,
// then 1. Degrees between quarter turns are cut off toward zero.
int quarterTurns(int rotationDegrees) { return (((rotationDegrees / 90) % 4) + 4) % 4; }

}  // namespace

std::int64_t filmTicks(double seconds) { return std::llround(seconds * double(kFilmTimescale)); }

QSizeF sourceSize(const VideoGeometry& geometry) {
    const QSizeF natural(std::abs(geometry.naturalSize.width()), std::abs(geometry.naturalSize.height()));
    return quarterTurns(geometry.rotationDegrees) % 2 == 1 ? natural.transposed() : natural;
}

Framing::Aspect effectiveAspect(const RecordingProject& project, std::optional<Framing::Aspect> aspect) {
    return aspect.value_or(project.framing.aspect);
}

int framesPerSecond(double nominalRate) {
    if (!std::isfinite(nominalRate) || nominalRate <= 0.0) return kUnknownFrameRate;
    // The cap comes before the conversion, since a double too large for int has no defined result.
    // 29.97 gives 30, and 0.4 rounds to 0 and is raised to 1.
    return std::max(1, int(std::round(std::min(nominalRate, 1000.0))));
}

RenderSettings renderSettings(const RecordingProject& project, std::optional<Framing::Aspect> aspect,
                              const VideoGeometry& firstTake) {
    Framing framing = project.framing;
    framing.aspect = effectiveAspect(project, aspect);
    RenderSettings result;
    result.crop = framing.cropRect(sourceSize(firstTake));
    const double shortSide = std::min(result.crop.width(), result.crop.height());
    // A crop of 2160 by 3840 gets the scale 0.5 and becomes 1080 by 1920; a smaller crop is never
    // enlarged.
    result.scale = project.exportSettings.limitTo1080 && shortSide > kShortSideLimit ? kShortSideLimit / shortSide : 1.0;
    // Halving, rounding and doubling gives an even side: 607.5 becomes 303.75, then 304, then 608.
    result.renderSize = QSize(2 * int(std::round(result.crop.width() * result.scale * 0.5)),
                              2 * int(std::round(result.crop.height() * result.scale * 0.5)));
    result.framesPerSecond = framesPerSecond(firstTake.frameRate);
    return result;
}

MediaPictureTransform::Geometry pictureGeometry(const Framing& framing, const VideoGeometry& take, QSize renderSize) {
    const QRectF upright = framing.cropRect(sourceSize(take));
    const int u = int(upright.x());
    const int v = int(upright.y());
    const int width = int(upright.width());
    const int height = int(upright.height());
    const int storedWidth = std::abs(take.naturalSize.width());
    const int storedHeight = std::abs(take.naturalSize.height());
    const int turns = quarterTurns(take.rotationDegrees);
    QRect stored;
    switch (turns) {
    // Undoes the clockwise turn. For a stored picture of 1920 by 1080, an upright crop at (100,
    // 200) of 300 by 400 lies at (200, 1080 - 100 - 300 = 680) and measures 400 by 300; with three
    // turns it lies at (1320, 100).
    case 1: stored = QRect(v, storedHeight - u - width, height, width); break;
    case 2: stored = QRect(storedWidth - u - width, storedHeight - v - height, width, height); break;
    case 3: stored = QRect(storedWidth - v - height, u, height, width); break;
    default: stored = QRect(u, v, width, height); break;
    }
    return {stored, turns * 90, renderSize};
}

}  // namespace StudioExporter
