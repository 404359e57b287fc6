#pragma once

#include "MediaFrame.h"

#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>

struct SwsContext;

// Turns decoded pictures into images for the screen. Keeps its scaler between calls, so one
// object per stream of pictures; not shared between threads. Its last few images are kept, and
// one that no one else holds any more is written again for a later picture of its size: an
// image handed out is the caller's until every copy of it is gone, and is never written after.
class MediaImageScaler {
public:
    // Images kept for writing again.
    static constexpr std::size_t kKeptImages = 3;
    // Bytes past an image's last row that the library's scaler may write (its vector code
    // writes whole steps of pixels): every image this scaler writes has that room after it.
    static constexpr std::size_t kRowOverrun = 128;

    MediaImageScaler();
    ~MediaImageScaler();
    MediaImageScaler(const MediaImageScaler&) = delete;
    MediaImageScaler& operator=(const MediaImageScaler&) = delete;

    // The picture as an RGB32 image that fits inside `bounds` with the picture's proportions,
    // never larger than the picture; an empty `bounds` keeps the picture's size. A null image
    // for anything but a picture.
    QImage toImage(const MediaFrame& frame, QSize bounds = QSize());
    // The same with the picture's transparency kept (a premultiplied ARGB32 image); a picture
    // without an alpha channel comes out opaque.
    QImage toImageWithAlpha(const MediaFrame& frame, QSize bounds = QSize());

    // The size toImage() gives for a picture of `size`.
    static QSize fittedSize(QSize size, QSize bounds);

private:
    QImage convert(const MediaFrame& frame, QSize bounds, bool keepAlpha);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
