#include "MediaImage.h"

#include "MediaLibrary.h"

#include <algorithm>
#include <cmath>

namespace {

// Bytes past a picture's last row that the scaler may write.
constexpr std::size_t kRowOverrun = 128;

}  // namespace

struct MediaImageScaler::Impl {
    SwsContext* scaler = nullptr;
    ~Impl() { sws_freeContext(scaler); }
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
    m_impl->scaler = sws_getCachedContext(m_impl->scaler, source->width, source->height, AVPixelFormat(source->format),
                                          size.width(), size.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                          nullptr, nullptr);
    if (!m_impl->scaler) return QImage();
    // The library's RGB32 is Qt's 32-bit layout, alpha in the high byte.
    // The scaler's vector code writes up to a few dozen bytes past the end of a row whose
    // width is no multiple of its step; the rows are written top to bottom, so only the last
    // one needs room after it. A plain QImage has none: its buffer gets that room.
    const int stride = FFALIGN(size.width() * 4, 64);
    auto* buffer = static_cast<uchar*>(av_malloc(std::size_t(stride) * size.height() + kRowOverrun));
    if (!buffer) return QImage();
    QImage image(buffer, size.width(), size.height(), stride,
                 keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, [](void* data) { av_free(data); },
                 buffer);
    if (image.isNull()) {
        av_free(buffer);
        return QImage();
    }
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(m_impl->scaler, source->data, source->linesize, 0, source->height, planes, strides);
    if (rows <= 0) return QImage();
    return image;
}
