#pragma once

#include "MediaError.h"
#include "MediaFrame.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <span>
#include <vector>

// An image with transparency, converted once to be drawn over many pictures in planar YUV 4:2:0
// (the pictures MediaPictureTransform gives) at one place: the film's burned-in captions.
// Colours are converted as the library's scalers read such pictures back (BT.601, limited
// range). Immutable once made, so it may be shared between threads.
class MediaOverlay {
public:
    // `image` in any format; `topLeft` is where its top-left pixel goes in the picture, whose
    // origin is the top-left corner. Parts outside the picture are left out when drawing.
    MediaOverlay(const QImage& image, QPoint topLeft);

    // Where the image lies in the picture.
    QRect rect() const { return m_rect; }
    bool isEmpty() const { return m_rect.isEmpty(); }

    // A copy of `picture` with the overlays drawn over it in order, each over the ones before;
    // the picture itself is shared and left alone. `picture` itself when there are none; a null
    // frame, with `error` set, for anything but a YUV 4:2:0 picture.
    static MediaFrame drawn(const MediaFrame& picture, std::span<const MediaOverlay* const> overlays,
                            MediaError* error = nullptr);

private:
    void drawOnto(std::uint8_t* const planes[3], const int strides[3], int width, int height) const;

    QRect m_rect;          // the image in the picture
    QRect m_evenRect;      // the same, widened to even edges so that chroma samples align
    // Per pixel of m_evenRect: opacity, and the premultiplied luma with its share of the black
    // level; per 2 × 2 block: the mean opacity and the premultiplied chroma.
    std::vector<std::uint8_t> m_alpha;
    std::vector<std::uint8_t> m_luma;
    std::vector<std::uint8_t> m_chromaAlpha;
    std::vector<std::uint8_t> m_u;
    std::vector<std::uint8_t> m_v;
};
