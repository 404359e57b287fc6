#pragma once

#include "MediaError.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class MediaInput;
class MediaImageScaler;
class MediaFrame;

// One pass through an animated picture file (an animated PNG) held in memory: its pictures in
// order, decoded one at a time, with the time each is shown. Not shared between threads.
class MediaAnimationReader {
public:
    struct Frame {
        QImage image;   // premultiplied ARGB32, its transparency kept
        double timeSeconds = 0;
    };

    // Nothing to read when the bytes are no picture the media layer reads.
    explicit MediaAnimationReader(const QByteArray& bytes);
    ~MediaAnimationReader();
    MediaAnimationReader(const MediaAnimationReader&) = delete;
    MediaAnimationReader& operator=(const MediaAnimationReader&) = delete;

    // The next picture; none at the end of the file or when it cannot be decoded.
    std::optional<Frame> next();
    // Decodes the next picture without converting it; false at the end.
    bool skip();

    // How long a picture stands when the file gives no next time: the stream's average.
    double frameSeconds() const { return m_frameSeconds; }

private:
    MediaFrame nextPicture();

    std::unique_ptr<MediaInput> m_input;
    std::unique_ptr<MediaImageScaler> m_scaler;
    double m_frameSeconds = 0.1;
};

// Writes `frames` (all of one size) as an animated PNG that loops without end, each frame shown
// for delayNumerator / delayDenominator seconds. False (with the reason) when it cannot; a
// half-written file is not left behind.
bool writeAnimatedPng(const QString& path, const std::vector<QImage>& frames, int delayNumerator, int delayDenominator,
                      MediaError* error = nullptr);
