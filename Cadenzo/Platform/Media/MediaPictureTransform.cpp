#include "MediaPictureTransform.h"

#include "MediaLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

using namespace MediaLibrary;

namespace {

// Square tiles keep both the rows read and the rows written in the cache while a plane turns.
constexpr int kTile = 32;
// Pictures of at least this many pixels are turned on three threads.
constexpr std::int64_t kSharedTurnPixels = 640 * 480;

// Turns the source rows [fromRow, toRow) of one plane of `width` × `height` bytes clockwise by
// 90, 180 or 270 degrees into `target`; distinct rows land on distinct bytes, so separate row
// ranges may be turned at the same time.
void rotatePlane(const uint8_t* source, int sourceStride, int width, int height, uint8_t* target, int targetStride,
                 int degrees, int fromRow, int toRow) {
    if (degrees == 180) {
        for (int y = fromRow; y < toRow; ++y) {
            const uint8_t* row = source + std::ptrdiff_t(y) * sourceStride;
            uint8_t* out = target + std::ptrdiff_t(height - 1 - y) * targetStride + (width - 1);
            for (int x = 0; x < width; ++x) out[-x] = row[x];
        }
        return;
    }
    for (int top = fromRow; top < toRow; top += kTile) {
        const int bottom = std::min(top + kTile, toRow);
        for (int left = 0; left < width; left += kTile) {
            const int right = std::min(left + kTile, width);
            for (int y = top; y < bottom; ++y) {
                const uint8_t* row = source + std::ptrdiff_t(y) * sourceStride;
                if (degrees == 90) {
                    // (x, y) lands at column height - 1 - y of row x.
                    uint8_t* column = target + (height - 1 - y);
                    for (int x = left; x < right; ++x) column[std::ptrdiff_t(x) * targetStride] = row[x];
                } else {
                    // 270: (x, y) lands at column y of row width - 1 - x.
                    uint8_t* column = target + y;
                    for (int x = left; x < right; ++x) column[std::ptrdiff_t(width - 1 - x) * targetStride] = row[x];
                }
            }
        }
    }
}

Frame newPicture(QSize size) {
    Frame frame(av_frame_alloc());
    if (!frame) return frame;
    frame->width = size.width();
    frame->height = size.height();
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame.get(), 0) < 0) frame.reset();
    return frame;
}

// Formats that hold their full range of values; their pictures are scaled into the limited
// range the encoders are given.
bool fullRange(const AVFrame* frame) {
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return frame->color_range == AVCOL_RANGE_JPEG;
    }
}

}  // namespace

struct MediaPictureTransform::Impl {
    SwsContext* scaler = nullptr;
    ~Impl() { sws_freeContext(scaler); }
};

MediaPictureTransform::MediaPictureTransform(const Geometry& geometry)
    : m_geometry(geometry), m_impl(std::make_unique<Impl>()) {}

MediaPictureTransform::~MediaPictureTransform() = default;

MediaFrame MediaPictureTransform::apply(const MediaFrame& picture, MediaError* error) {
    auto fail = [error](int code) {
        if (error) *error = MediaError::fromCode(code);
        return MediaFrame();
    };
    if (picture.kind() != MediaFrame::Kind::video || m_geometry.size.isEmpty()) return fail(AVERROR(EINVAL));
    const AVFrame* source = picture.raw();
    const int degrees = ((m_geometry.rotationDegrees % 360) + 360) % 360;
    const bool sideways = degrees == 90 || degrees == 270;
    const QSize upright = m_geometry.size;
    const QSize unturned = sideways ? upright.transposed() : upright;

    // Cutting only moves the planes' starts: the copy refers to the decoder's data.
    const QRect crop = m_geometry.crop.intersected(QRect(0, 0, source->width, source->height));
    if (crop.isEmpty()) return fail(AVERROR(EINVAL));
    Frame cut(av_frame_clone(source));
    if (!cut) return fail(AVERROR(ENOMEM));
    cut->crop_left = size_t(crop.x());
    cut->crop_top = size_t(crop.y());
    cut->crop_right = size_t(source->width - crop.x() - crop.width());
    cut->crop_bottom = size_t(source->height - crop.y() - crop.height());
    if (int cropped = av_frame_apply_cropping(cut.get(), AV_FRAME_CROP_UNALIGNED); cropped < 0) return fail(cropped);

    Frame scaled;
    if (cut->width == unturned.width() && cut->height == unturned.height() && cut->format == AV_PIX_FMT_YUV420P &&
        !fullRange(cut.get())) {
        scaled = std::move(cut);
    } else {
        scaled = newPicture(unturned);
        if (!scaled) return fail(AVERROR(ENOMEM));
        m_impl->scaler = sws_getCachedContext(m_impl->scaler, cut->width, cut->height, AVPixelFormat(cut->format),
                                              unturned.width(), unturned.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                              nullptr, nullptr, nullptr);
        if (!m_impl->scaler) return fail(AVERROR(EINVAL));
        if (fullRange(cut.get())) {
            // A plain format marked full range (the J formats say so themselves).
            int* inverse = nullptr;
            int* table = nullptr;
            int sourceRange = 0, targetRange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(m_impl->scaler, &inverse, &sourceRange, &table, &targetRange, &brightness,
                                         &contrast, &saturation) >= 0 && sourceRange == 0)
                sws_setColorspaceDetails(m_impl->scaler, inverse, 1, table, 0, brightness, contrast, saturation);
        }
        if (sws_scale(m_impl->scaler, cut->data, cut->linesize, 0, cut->height, scaled->data, scaled->linesize) <= 0)
            return fail(AVERROR(EINVAL));
    }

    Frame result;
    if (degrees == 0) {
        result = std::move(scaled);
    } else {
        result = newPicture(upright);
        if (!result) return fail(AVERROR(ENOMEM));
        // Turning is the costliest step of a large picture: the two halves of the luma plane
        // turn on threads of their own while this one turns the two chroma planes, each a
        // third of the bytes.
        auto turn = [&](int plane, int fromRow, int toRow) {
            const int shift = plane == 0 ? 0 : 1;
            rotatePlane(scaled->data[plane], scaled->linesize[plane], unturned.width() >> shift,
                        unturned.height() >> shift, result->data[plane], result->linesize[plane], degrees, fromRow,
                        toRow);
        };
        const int rows = unturned.height();
        if (std::int64_t(unturned.width()) * rows >= kSharedTurnPixels) {
            const int half = rows / 2;
            std::jthread first([&] { turn(0, 0, half); });
            std::jthread second([&] { turn(0, half, rows); });
            turn(1, 0, rows / 2);
            turn(2, 0, rows / 2);
        } else {
            for (int plane = 0; plane < 3; ++plane) turn(plane, 0, plane == 0 ? rows : rows / 2);
        }
    }
    result->pts = source->pts;
    return MediaFrame::adopt(result.get(), MediaFrame::Kind::video, picture.timeSeconds());
}

MediaFrame MediaPictureTransform::blank(QSize size, double timeSeconds) {
    Frame frame = newPicture(size);
    if (!frame) return MediaFrame();
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? size.height() : size.height() / 2;
        const int bytes = plane == 0 ? size.width() : size.width() / 2;
        for (int y = 0; y < rows; ++y)
            std::memset(frame->data[plane] + std::ptrdiff_t(y) * frame->linesize[plane], plane == 0 ? 16 : 128, bytes);
    }
    return MediaFrame::adopt(frame.get(), MediaFrame::Kind::video, timeSeconds);
}
