#pragma once

#include "Clock.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

// Plays an animated picture file (an animated PNG) frame by frame on the calling thread's event
// loop. Paths may name a file or one of the application's resources (":/...").
class AnimatedImage {
public:
    // One frame: its index in the file, the picture (premultiplied ARGB32), and a flag the
    // handler sets to end the playback after this frame.
    using FrameHandler = std::function<void(int index, const QImage& frame, bool& stop)>;

    // A running playback; destroying it ends the playback at once.
    class Playback {
    public:
        virtual ~Playback() = default;
    };

    virtual ~AnimatedImage() = default;

    // The file's first picture (index 0); a null image when the file cannot be read.
    virtual QImage firstFrame(const QString& path) = 0;

    // Starts at frame `startIndex`: the handler receives it on the next turn of the event loop,
    // then every following frame once the one before has been shown for its delay; after the
    // last frame the file plays again from its first. A file that cannot be read, or has no
    // frame `startIndex`, delivers nothing.
    [[nodiscard]] virtual std::unique_ptr<Playback> play(const QString& path, int startIndex, FrameHandler handler) = 0;
};

// Decodes with FFmpeg through the media layer (Media/MediaAnimation.h, which also writes
// animated PNGs); frames are timed on `clock`.
std::shared_ptr<AnimatedImage> makeSystemAnimatedImage(std::shared_ptr<Clock> clock);
