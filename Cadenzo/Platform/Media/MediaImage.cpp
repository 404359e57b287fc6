#include "MediaImage.h"

#include "MediaLibrary.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Packed 4:2:2 pictures (what webcams send) have no direct way to RGB that is not slow; laid
// out in planes first, a tenth of that work, they take the fast one.
bool isPacked422(int format) { return format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_UYVY422; }

}  // namespace

struct MediaImageScaler::Impl {
    SwsContext* scaler = nullptr;
    SwsContext* unpacker = nullptr;
    MediaLibrary::Frame planes{av_frame_alloc()};  // a packed picture laid out in planes
    // The images made last. One that no one else holds any more is written again rather than a
    // new one made: the pages of a new image are faulted in anew as the scaler writes it.
    std::array<QImage, kKeptImages> made;
    std::size_t next = 0;
    ~Impl() {
        sws_freeContext(scaler);
        sws_freeContext(unpacker);
    }

    // The picture in planes of its size (its own buffer, written again for the next one); none
    // when that cannot be done.
    const AVFrame* inPlanes(const AVFrame* source) {
        if (!planes) return nullptr;
        if (planes->width != source->width || planes->height != source->height) {
            av_frame_unref(planes.get());
            planes->width = source->width;
            planes->height = source->height;
            planes->format = AV_PIX_FMT_YUV422P;
            if (av_frame_get_buffer(planes.get(), 0) < 0) return nullptr;
        }
        unpacker = sws_getCachedContext(unpacker, source->width, source->height, AVPixelFormat(source->format),
                                        source->width, source->height, AV_PIX_FMT_YUV422P, SWS_POINT, nullptr, nullptr,
                                        nullptr);
        if (!unpacker) return nullptr;
        if (sws_scale(unpacker, source->data, source->linesize, 0, source->height, planes->data, planes->linesize) <= 0)
            return nullptr;
        planes->color_range = source->color_range;
        planes->colorspace = source->colorspace;
        return planes.get();
    }

    // A kept image of `size` that only this scaler holds, written without a copy: an old one,
    // or a new one in place of the oldest (whose holders keep it). None when none can be made.
    QImage* image(QSize size) {
        for (QImage& kept : made) {
            if (kept.size() == size && kept.isDetached()) return &kept;
        }
        QImage fresh = newImage(size, QImage::Format_RGB32);
        if (fresh.isNull()) return nullptr;
        QImage& slot = made[next];
        next = (next + 1) % made.size();
        slot = std::move(fresh);
        return &slot;
    }

    static QImage newImage(QSize size, QImage::Format format) {
        // The scaler's vector code writes up to a few dozen bytes past the end of a row whose
        // width is no multiple of its step; the rows are written top to bottom, so only the last
        // one needs room after it. A plain QImage has none: its buffer gets that room.
        const int stride = FFALIGN(size.width() * 4, 64);
        auto* buffer = static_cast<uchar*>(av_malloc(std::size_t(stride) * size.height() + kRowOverrun));
        if (!buffer) return QImage();
        QImage image(buffer, size.width(), size.height(), stride, format, [](void* data) { av_free(data); }, buffer);
        if (image.isNull()) av_free(buffer);
        return image;
    }
};

MediaImageScaler::MediaImageScaler() : m_impl(std::make_unique<Impl>()) {}
MediaImageScaler::~MediaImageScaler() = default;

QSize MediaImageScaler::fittedSize(QSize size, QSize bounds) {
    if (size.isEmpty()) return QSize();
    if (bounds.isEmpty() || (size.width() <= bounds.width() && size.height() <= bounds.height())) return size;
    const double scale = std::min(double(bounds.width()) / size.width(), double(bounds.height()) / size.height());
    // Halves go away from zero; a picture never shrinks to nothing.
    return QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
}

QImage MediaImageScaler::toImage(const MediaFrame& frame, QSize bounds) { return convert(frame, bounds, false); }

QImage MediaImageScaler::toImageWithAlpha(const MediaFrame& frame, QSize bounds) {
    QImage image = convert(frame, bounds, true);
    if (!image.isNull()) image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

QImage MediaImageScaler::convert(const MediaFrame& frame, QSize bounds, bool keepAlpha) {
    if (frame.kind() != MediaFrame::Kind::video) return QImage();
    const AVFrame* source = frame.raw();
    const QSize size = fittedSize(QSize(source->width, source->height), bounds);
    if (size.isEmpty()) return QImage();
    if (isPacked422(source->format)) source = m_impl->inPlanes(source);
    if (!source) return QImage();
    m_impl->scaler = sws_getCachedContext(m_impl->scaler, source->width, source->height, AVPixelFormat(source->format),
                                          size.width(), size.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr);
    if (!m_impl->scaler) return QImage();
    // The library's RGB32 is Qt's 32-bit layout, alpha in the high byte.
    // Transparent images are made anew: they are turned to premultiplied alpha in place.
    QImage transparent;
    QImage* image = nullptr;
    if (keepAlpha) {
        transparent = Impl::newImage(size, QImage::Format_ARGB32);
        if (!transparent.isNull()) image = &transparent;
    } else {
        image = m_impl->image(size);
    }
    if (!image) return QImage();
    uint8_t* planes[4] = {image->bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image->bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(m_impl->scaler, source->data, source->linesize, 0, source->height, planes, strides);
    if (rows <= 0) return QImage();
    return *image;
}
