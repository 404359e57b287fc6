#pragma once

// The media layer's own view of FFmpeg: owning handles for its C objects and the one-time set
// up. Only the media layer's sources include this header.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <memory>

namespace MediaLibrary {

// Registers the devices and quietens the library's log to errors; safe to call often.
void initialize();

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ScaleDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct ResampleDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct BufferPoolDeleter {
    // The pool goes once every buffer taken from it has come back.
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};
struct DictionaryDeleter {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScaleDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResampleDeleter>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoDeleter>;
using BufferPool = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;

// An option list that frees itself; `get()` gives the address the library's calls fill in.
class Dictionary {
public:
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    ~Dictionary() { av_dict_free(&m_dictionary); }
    void set(const QString& key, const QString& value);
    AVDictionary** get() { return &m_dictionary; }

private:
    AVDictionary* m_dictionary = nullptr;
};

// The clockwise display turn of a stream (0, 90, 180 or 270) from its display matrix.
int rotationDegrees(const AVStream* stream);

// Seconds of a timestamp in a time base; NaN for "no timestamp".
double seconds(int64_t timestamp, AVRational timeBase);

}  // namespace MediaLibrary
