/*
 * Wraps a decoded AVFrame in a shared, read-only handle. The getters test the kind before touching
 * m_frame, so a null frame or one of the other kind yields zero.
 */
#include "MediaFrame.h"

#include "MediaLibrary.h"

extern "C" {
#include <libavutil/imgutils.h>
}

MediaFrame MediaFrame::adopt(AVFrame* frame, Kind kind, double timeSeconds) {
    MediaFrame result;
    AVFrame* own = av_frame_alloc();
    if (!own) return result;
    // Moves the buffer references without copying data; the caller still owns the emptied AVFrame
    // itself.
    av_frame_move_ref(own, frame);
    result.m_frame = std::shared_ptr<const AVFrame>(own, [](const AVFrame* f) {
        auto* mutableFrame = const_cast<AVFrame*>(f);
        av_frame_free(&mutableFrame);
    });
    result.m_kind = kind;
    result.m_timeSeconds = timeSeconds;
    return result;
}

int MediaFrame::width() const { return m_kind == Kind::video ? m_frame->width : 0; }
int MediaFrame::height() const { return m_kind == Kind::video ? m_frame->height : 0; }

std::int64_t MediaFrame::pictureBytes() const {
    if (m_kind != Kind::video) return 0;
    // Alignment 1 counts rows without padding: 1920 × 1080 in yuv420p gives 3,110,400 bytes. If
    // the library cannot tell, four bytes a pixel are assumed.
    const int bytes = av_image_get_buffer_size(AVPixelFormat(m_frame->format), m_frame->width, m_frame->height, 1);
    return bytes > 0 ? bytes : std::int64_t(m_frame->width) * m_frame->height * 4;
}
int MediaFrame::sampleCount() const { return m_kind == Kind::audio ? m_frame->nb_samples : 0; }
int MediaFrame::sampleRate() const { return m_kind == Kind::audio ? m_frame->sample_rate : 0; }
int MediaFrame::channels() const { return m_kind == Kind::audio ? m_frame->ch_layout.nb_channels : 0; }
