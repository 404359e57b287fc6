#pragma once

#include "MediaError.h"
#include "MediaFrame.h"

#include <QRect>
#include <QSize>

#include <memory>

// Turns decoded pictures of one stream into pictures of a film: a part of the stored picture
// is cut out, scaled and turned upright, giving planar YUV 4:2:0 (the format the picture
// encoders take) of one size. Keeps its scaler between calls, so one object per stream of
// pictures; not shared between threads.
class MediaPictureTransform {
public:
    struct Geometry {
        QRect crop;               // the part kept, in the stored picture's pixels (before turning)
        int rotationDegrees = 0;  // clockwise turn applied to the kept part: 0, 90, 180 or 270
        QSize size;               // of the result, after turning; both sides even

        friend bool operator==(const Geometry&, const Geometry&) = default;
    };

    explicit MediaPictureTransform(const Geometry& geometry);
    ~MediaPictureTransform();
    MediaPictureTransform(const MediaPictureTransform&) = delete;
    MediaPictureTransform& operator=(const MediaPictureTransform&) = delete;

    const Geometry& geometry() const { return m_geometry; }

    // The picture cut, scaled and turned, with the picture's time; a null frame, with `error`
    // set, for anything but a picture or a format the scaler cannot read. A crop reaching past
    // the picture (a stream whose size changed) is held inside it. A picture that needs no
    // change is passed on without a copy.
    MediaFrame apply(const MediaFrame& picture, MediaError* error = nullptr);

    // A black picture of `size` (both sides even) in the same format.
    static MediaFrame blank(QSize size, double timeSeconds = 0.0);

private:
    struct Impl;
    Geometry m_geometry;
    std::unique_ptr<Impl> m_impl;
};
