/*
 * Decodes a single still from a movie: it seeks, reads on until a frame starts after the wanted
 * time, and keeps the one before it.
 */
#include "TakeFrame.h"

#include "Platform/Media/MediaImage.h"
#include "Platform/Media/MediaInput.h"

#include <QTransform>

#include <cmath>

std::optional<QImage> takeFrame(const QString& path, double seconds, QSize bounds) {
    MediaInput::Options options;
    options.audio = false;
    options.videoThreads = 1;
    const auto input = MediaInput::open(MediaInputSpec{QString(), path, {}}, options);
    if (!input || !input->video()) return std::nullopt;
    const int rotation = input->video()->rotationDegrees;
    if (seconds > 0.0) input->seek(seconds);
    MediaFrame shown;
    for (;;) {
        MediaFrame frame = input->read();
        if (frame.isNull()) break;
        const double time = frame.timeSeconds();
        // The first frame is kept whatever its time, so an early request still gets a picture. The
        // margin absorbs rounding: for 2.0, a frame at 2.0000005 still counts.
        if (!shown.isNull() && std::isfinite(time) && time > seconds + 1e-6) break;
        shown = std::move(frame);
    }
    if (shown.isNull()) return std::nullopt;
    // Fitted before it is turned: a picture turned a quarter fits the bounds the other way round.
    if (rotation % 180 != 0) bounds.transpose();
    MediaImageScaler scaler;
    // At 90 degrees, bounds of 320 by 180 are 180 by 320 here, and the turn below brings the
    // picture back within 320 by 180.
    QImage image = scaler.toImage(shown, bounds);
    if (image.isNull()) return std::nullopt;
    if (rotation != 0) image = image.transformed(QTransform().rotate(rotation));
    return image;
}
