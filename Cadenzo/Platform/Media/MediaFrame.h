#pragma once

#include <cstdint>
#include <memory>

struct AVFrame;

// One decoded picture or block of sound, shared by reference: copying a frame is cheap and
// every copy sees the same data, which no one changes once it is made.
class MediaFrame {
public:
    enum class Kind { none, video, audio };

    MediaFrame() = default;
    // Takes over the data of `frame` (which is left empty).
    static MediaFrame adopt(AVFrame* frame, Kind kind, double timeSeconds);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::none; }

    // Pictures: size in pixels, and the bytes its pixels take.
    int width() const;
    int height() const;
    std::int64_t pictureBytes() const;
    // Sound: frames (one sample per channel each), rate and channels.
    int sampleCount() const;
    int sampleRate() const;
    int channels() const;

    // Presentation time of the frame in its stream, in seconds; NaN when the stream gave none.
    double timeSeconds() const { return m_timeSeconds; }

    // The library frame, for the media layer's own converters and encoders.
    const AVFrame* raw() const { return m_frame.get(); }

private:
    std::shared_ptr<const AVFrame> m_frame;
    Kind m_kind = Kind::none;
    double m_timeSeconds = 0.0;
};
