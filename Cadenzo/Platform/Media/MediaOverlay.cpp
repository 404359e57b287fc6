/*
 * Turns a transparent image once into premultiplied luma, chroma and opacity bytes, then lays it
 * over pictures as stored value + old value × (255 - opacity) / 255. The constructor does the
 * floating-point colour work, so blending needs integer arithmetic alone. Drawing goes through
 * drawn(), which copies the picture and runs drawOnto() on that copy for one overlay after
 * another. Both sides index the stored bytes by the even rectangle, whose edges fall on whole 2 ×
 * 2 chroma blocks.
 */
#include "MediaOverlay.h"

#include "MediaLibrary.h"

#include <algorithm>
#include <cmath>

using namespace MediaLibrary;

namespace {

// Clearing the lowest bit rounds down from 0 up; a negative value is rounded away from zero, so 5
// gives 4 and -3 gives -4. An overlay may start left of or above the picture, so both signs occur.
int floorEven(int value) { return value >= 0 ? value & ~1 : -((-value + 1) & ~1); }
int ceilEven(int value) { return floorEven(value + 1); }

std::uint8_t toByte(double value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

// value × (255 - alpha) / 255, rounded, for bytes.
inline int fade(int value, int alpha) {
    // Divides by 255 with shifts: 200 at opacity 128 gives 25400 + 128 = 25528, then (25528 + 99)
    // >> 8 = 100. Opacity 0 returns the value unchanged.
    const int product = value * (255 - alpha) + 128;
    return (product + (product >> 8)) >> 8;
}

}  // namespace

MediaOverlay::MediaOverlay(const QImage& image, QPoint topLeft) {
    // Both rectangles stay empty for a null image, which drawOnto() takes as nothing to draw.
    if (image.isNull()) return;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_rect = QRect(topLeft, pixels.size());
    const int left = floorEven(m_rect.left());
    const int top = floorEven(m_rect.top());
    // QRect's right and bottom are the last pixel inside, hence + 1 before rounding up and - 1
    // after. An image 3 wide at x = 5 covers 5 to 7 and is widened to 4 to 7, with dx = 1.
    m_evenRect = QRect(QPoint(left, top), QPoint(ceilEven(m_rect.right() + 1) - 1, ceilEven(m_rect.bottom() + 1) - 1));
    const int width = m_evenRect.width();
    const int height = m_evenRect.height();
    const int dx = m_rect.left() - left;
    const int dy = m_rect.top() - top;

    // Premultiplied R, G, B and A of every pixel of the even rectangle (transparent round the
    // image's own pixels).
    std::vector<QRgb> argb(std::size_t(width) * height, 0u);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        std::copy(row, row + pixels.width(), argb.begin() + std::ptrdiff_t(y + dy) * width + dx);
    }
    m_alpha.resize(argb.size());
    m_luma.resize(argb.size());
    for (std::size_t i = 0; i < argb.size(); ++i) {
        const QRgb p = argb[i];
        const int a = qAlpha(p);
        m_alpha[i] = std::uint8_t(a);
        // The black level 16 is weighted by opacity, as the picture below brings its own share.
        // White at opacity 128 stores 118; over black the faded 16 adds 8, giving 126, about
        // midway between 16 and 235.
        m_luma[i] = toByte(16.0 * a / 255.0 + (65.481 * qRed(p) + 128.553 * qGreen(p) + 24.966 * qBlue(p)) / 255.0);
    }
    const int chromaWidth = width / 2;
    const int chromaHeight = height / 2;
    m_chromaAlpha.resize(std::size_t(chromaWidth) * chromaHeight);
    m_u.resize(m_chromaAlpha.size());
    m_v.resize(m_chromaAlpha.size());
    for (int y = 0; y < chromaHeight; ++y) {
        for (int x = 0; x < chromaWidth; ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            // Averaging premultiplied values keeps transparent neighbours from tinting the block:
            // one opaque red pixel in four stores opacity 64 and V 60, which turns a neutral 128
            // into 156.
            for (int k = 0; k < 4; ++k) {
                const QRgb p = argb[std::size_t(2 * y + k / 2) * width + std::size_t(2 * x + k % 2)];
                a += qAlpha(p);
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
            }
            a /= 4.0;
            r /= 4.0;
            g /= 4.0;
            b /= 4.0;
            const std::size_t at = std::size_t(y) * chromaWidth + x;
            m_chromaAlpha[at] = toByte(a);
            m_u[at] = toByte(128.0 * a / 255.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
            m_v[at] = toByte(128.0 * a / 255.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
        }
    }
}

void MediaOverlay::drawOnto(std::uint8_t* const planes[3], const int strides[3], int width, int height) const {
    if (m_evenRect.isEmpty()) return;
    const int rectWidth = m_evenRect.width();
    // Clips to the picture; with no overlap the result is empty and the loop does not run.
    const QRect luma = m_evenRect.intersected(QRect(0, 0, width, height));
    for (int y = luma.top(); y <= luma.bottom(); ++y) {
        std::uint8_t* row = planes[0] + std::ptrdiff_t(y) * strides[0];
        const std::size_t base = std::size_t(y - m_evenRect.top()) * rectWidth;
        const std::uint8_t* alpha = m_alpha.data() + base;
        const std::uint8_t* value = m_luma.data() + base;
        for (int x = luma.left(), i = luma.left() - m_evenRect.left(); x <= luma.right(); ++x, ++i)
            row[x] = std::uint8_t(std::min(255, value[i] + fade(row[x], alpha[i])));
    }
    // Halving is exact because the edges are even, also for negative ones.
    const QRect evenChroma(m_evenRect.left() / 2, m_evenRect.top() / 2, rectWidth / 2, m_evenRect.height() / 2);
    const QRect chroma = evenChroma.intersected(QRect(0, 0, width / 2, height / 2));
    for (int y = chroma.top(); y <= chroma.bottom(); ++y) {
        std::uint8_t* uRow = planes[1] + std::ptrdiff_t(y) * strides[1];
        std::uint8_t* vRow = planes[2] + std::ptrdiff_t(y) * strides[2];
        const std::size_t base = std::size_t(y - evenChroma.top()) * evenChroma.width();
        const std::uint8_t* alpha = m_chromaAlpha.data() + base;
        const std::uint8_t* u = m_u.data() + base;
        const std::uint8_t* v = m_v.data() + base;
        for (int x = chroma.left(), i = chroma.left() - evenChroma.left(); x <= chroma.right(); ++x, ++i) {
            uRow[x] = std::uint8_t(std::min(255, u[i] + fade(uRow[x], alpha[i])));
            vRow[x] = std::uint8_t(std::min(255, v[i] + fade(vRow[x], alpha[i])));
        }
    }
}

MediaFrame MediaOverlay::drawn(const MediaFrame& picture, std::span<const MediaOverlay* const> overlays,
                               MediaError* error) {
    auto fail = [error](int code) {
        if (error) *error = MediaError::fromCode(code);
        return MediaFrame();
    };
    if (picture.kind() != MediaFrame::Kind::video || picture.raw()->format != AV_PIX_FMT_YUV420P)
        return fail(AVERROR(EINVAL));
    if (overlays.empty()) return picture;
    const AVFrame* source = picture.raw();
    // The pixels go into buffers of their own, since the source's may be shared with other
    // holders. Size and format must be set before the buffers are allocated.
    Frame copy(av_frame_alloc());
    if (!copy) return fail(AVERROR(ENOMEM));
    copy->width = source->width;
    copy->height = source->height;
    copy->format = source->format;
    if (int made = av_frame_get_buffer(copy.get(), 0); made < 0) return fail(made);
    if (int copied = av_frame_copy(copy.get(), source); copied < 0) return fail(copied);
    av_frame_copy_props(copy.get(), source);
    for (const MediaOverlay* overlay : overlays)
        if (overlay) overlay->drawOnto(copy->data, copy->linesize, copy->width, copy->height);
    return MediaFrame::adopt(copy.get(), MediaFrame::Kind::video, picture.timeSeconds());
}
