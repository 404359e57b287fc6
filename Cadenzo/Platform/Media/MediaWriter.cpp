/*
 * Encodes pictures and sound with FFmpeg and interleaves both into one file. create() sets up the
 * encoders and streams, then opens the file and writes the header. After that writeVideo() and
 * writeAudio() bring their input into the encoder's form and pass it to Impl::encode(), which
 * moves finished packets on to the shared muxer. Pictures go to the encoder at once, while sound
 * first collects in a FIFO until a whole encoder frame is there. finish() must come last: it
 * flushes both encoders before it writes the trailer, and from then on writes are refused.
 */
#include "MediaWriter.h"

#include "MediaLibrary.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <QFile>

#include <algorithm>
#include <vector>

using namespace MediaLibrary;

namespace {

// avformat_free_context() does not close the file, so that has to happen first. The pointer is
// null when create() failed before opening the file and after finish() has closed it, so nothing
// is closed twice.
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using OutputContext = std::unique_ptr<AVFormatContext, OutputCloser>;

MediaError errorOf(int code) { return MediaError::fromCode(code); }

// The longest silence writeAudio() fills in.
constexpr int64_t kMaxSilenceSeconds = 600;
// Rows of converted pictures start on this many bytes, as the library's own pictures do.
constexpr int kPictureAlign = 64;

// The float layout an encoder takes: planes where it can (AAC), else interleaved (raw PCM);
// none when it takes no float sound.
AVSampleFormat floatFormatOf(const AVCodec* encoder) {
    // An encoder that publishes no list is tried with planes; avcodec_open2() in create() then
    // accepts or refuses them.
    if (!encoder->sample_fmts) return AV_SAMPLE_FMT_FLTP;
    bool packed = false;
    for (const AVSampleFormat* format = encoder->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format) {
        // Planes end the search at once, while an interleaved match is only remembered, since
        // planes may still follow later in the list.
        if (*format == AV_SAMPLE_FMT_FLTP) return AV_SAMPLE_FMT_FLTP;
        if (*format == AV_SAMPLE_FMT_FLT) packed = true;
    }
    return packed ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_NONE;
}

}  // namespace

// Everything one file needs. An empty codec means that the file has no such stream, which is how
// the write methods and finish() tell.
struct MediaWriter::Impl {
    OutputContext output;
    Codec videoCodec;
    Codec audioCodec;
    // The streams belong to the output context and are freed with it; these are plain pointers
    // into it.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // Shared by both encoders: av_interleaved_write_frame() takes over the contents and leaves the
    // packet blank for the next one.
    Packet packet{av_packet_alloc()};
    // Pictures. Converted pictures are written into buffers of a pool, each back in it once the
    // encoder has let go of the picture: a fresh picture for every frame would have its pages
    // faulted in anew as the scaler writes it.
    SwsContext* scaler = nullptr;
    // The picture about to be encoded: either a second reference to the caller's picture or a
    // converted one from the pool.
    Frame scaled;
    BufferPool scaledPool;
    // Starts at -1 so that the first picture may take index 0.
    int64_t lastFrameIndex = -1;
    int64_t framesWritten = 0;
    // Sound: samples wait in the FIFO until a whole encoder frame is there.
    Fifo fifo;
    Frame audioFrame;
    int64_t audioQueuedEnd = 0;   // position just after the last sample handed to the FIFO
    int64_t audioNextPts = 0;     // position of the next encoder frame
    int64_t samplesWritten = 0;
    // One buffer per channel for a planar encoder, a single interleaved one otherwise. Kept
    // between calls so that their memory is reused.
    std::vector<std::vector<float>> planes;
    bool finished = false;

    ~Impl() { sws_freeContext(scaler); }

    // Gives `target` a picture of the encoder's size and format from the pool.
    int pooledPicture(AVFrame* target) {
        AVCodecContext* codec = videoCodec.get();
        // Each row is rounded up to the alignment: at a width of 100, luma rows take 128 bytes and
        // chroma rows 64. The encoder's size never changes after create(), so one pool fits every
        // converted picture.
        const int size = av_image_get_buffer_size(codec->pix_fmt, codec->width, codec->height, kPictureAlign);
        if (size < 0) return size;
        // The scaler may write a little past the end of a row; the last row gets that room too.
        if (!scaledPool) scaledPool.reset(av_buffer_pool_init(std::size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
        if (!scaledPool) return AVERROR(ENOMEM);
        // The frame holds this reference until writeVideo() unreferences it. The encoder may hold
        // its own for longer, and the buffer returns to the pool when the last one is gone.
        target->buf[0] = av_buffer_pool_get(scaledPool.get());
        if (!target->buf[0]) return AVERROR(ENOMEM);
        target->width = codec->width;
        target->height = codec->height;
        target->format = codec->pix_fmt;
        // The alignment must be the one the size was computed with, or the planes would not match
        // the buffer. The call returns a byte count on success, which becomes 0 for the caller.
        const int filled = av_image_fill_arrays(target->data, target->linesize, target->buf[0]->data, codec->pix_fmt,
                                                codec->width, codec->height, kPictureAlign);
        return filled < 0 ? filled : 0;
    }

    // Hands every packet the encoder has ready to the file.
    int drain(AVCodecContext* codec, AVStream* stream) {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet.get());
            // Neither is a failure: EAGAIN means that the encoder wants more input first, and EOF
            // that a flush has delivered its last packet.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return 0;
            if (received < 0) return received;
            // Encoder times count frames or samples, but the muxer may have chosen another unit
            // while writing the header. With 1/30 in the encoder and 1/15360 in the stream, time 3
            // becomes 1536.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer may hold packets back to put the two streams in order of time, so success
            // here does not mean that the bytes are in the file yet.
            const int written = av_interleaved_write_frame(output.get(), packet.get());
            if (written < 0) return written;
        }
    }

    // A null frame tells the encoder that no more input follows, and draining then yields all it
    // still holds. Emptying the encoder after every send also keeps the next send from being
    // refused with EAGAIN.
    int encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
        const int sent = avcodec_send_frame(codec, frame);
        if (sent < 0) return sent;
        return drain(codec, stream);
    }

    // Encodes whole encoder frames from the FIFO; with `all`, also the short rest at the end.
    int encodeQueuedAudio(bool all) {
        // A frame size of 0 means that the encoder takes any number of samples, as PCM does; 1024
        // is then used.
        const int size = audioCodec->frame_size > 0 ? audioCodec->frame_size : 1024;
        for (;;) {
            const int queued = av_audio_fifo_size(fifo.get());
            // With a size of 1024 and 2500 samples queued, two frames are encoded and 452 samples
            // wait for the next call. With `all` they go out as a short third frame, which
            // encoders of fixed frame size accept only as the last one.
            if (queued == 0 || (queued < size && !all)) return 0;
            const int count = std::min(queued, size);
            // The encoder may still refer to the previous samples, so each round lets go of them
            // and gets a new buffer instead of writing over the old one.
            av_frame_unref(audioFrame.get());
            audioFrame->nb_samples = count;
            audioFrame->format = audioCodec->sample_fmt;
            audioFrame->sample_rate = audioCodec->sample_rate;
            if (int copied = av_channel_layout_copy(&audioFrame->ch_layout, &audioCodec->ch_layout); copied < 0)
                return copied;
            if (int made = av_frame_get_buffer(audioFrame.get(), 0); made < 0) return made;
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(audioFrame->data), count) < count)
                return AVERROR(EIO);
            // Positions can simply be counted up, because writeAudio() fills gaps with silence and
            // drops overlaps: the FIFO holds one unbroken run from sample 0.
            audioFrame->pts = audioNextPts;
            audioNextPts += count;
            samplesWritten += count;
            if (int encoded = encode(audioCodec.get(), audioStream, audioFrame.get()); encoded < 0) return encoded;
        }
    }
};

MediaWriter::MediaWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

MediaWriter::~MediaWriter() = default;

std::unique_ptr<MediaWriter> MediaWriter::create(const QString& path, const std::optional<MediaVideoSettings>& video,
                                                 const std::optional<MediaAudioSettings>& audio, MediaError* error) {
    return create(path, video, audio, Options{}, error);
}

std::unique_ptr<MediaWriter> MediaWriter::create(const QString& path, const std::optional<MediaVideoSettings>& video,
                                                 const std::optional<MediaAudioSettings>& audio, const Options& options,
                                                 MediaError* error) {
    initialize();
    // Returning early is enough to clean up: `impl` owns what has been set up so far and releases
    // it.
    auto fail = [error](MediaError failure) -> std::unique_ptr<MediaWriter> {
        if (error) *error = std::move(failure);
        return nullptr;
    };
    if (!video && !audio) return fail(MediaError::described(QStringLiteral("a file needs a stream")));
    auto impl = std::make_unique<Impl>();
    const QByteArray fileName = QFile::encodeName(path);
    AVFormatContext* context = nullptr;
    if (int made = avformat_alloc_output_context2(&context, nullptr, nullptr, fileName.constData()); made < 0)
        return fail(errorOf(made));
    // From here on `impl` owns the context; `context` stays in use as a plain pointer to it.
    impl->output.reset(context);
    // Some containers, MPEG-4 among them, keep the encoder's parameter sets in the file header.
    // The encoders must be told before they are opened.
    const bool globalHeader = context->oformat->flags & AVFMT_GLOBALHEADER;

    if (video) {
        if (video->width <= 0 || video->height <= 0 || video->frameRateNumerator <= 0 ||
            video->frameRateDenominator <= 0)
            return fail(MediaError::described(QStringLiteral("a picture stream needs a size and a frame rate")));
        const AVCodec* encoder = avcodec_find_encoder_by_name(video->encoder.toUtf8().constData());
        if (!encoder) return fail(errorOf(AVERROR_ENCODER_NOT_FOUND));
        impl->videoCodec.reset(avcodec_alloc_context3(encoder));
        AVCodecContext* codec = impl->videoCodec.get();
        codec->width = video->width;
        codec->height = video->height;
        codec->framerate = AVRational{video->frameRateNumerator, video->frameRateDenominator};
        // One tick is one frame, 1001/30000 s for 29.97, so writeVideo() can use the frame index
        // as the picture's time.
        codec->time_base = av_inv_q(codec->framerate);
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        // Seconds become a number of frames, rounded: 30000/1001 with 2 seconds gives 59.94 + 0.5,
        // cut to 60. The floor of 1 covers a setting of 0.
        codec->gop_size = std::max(1, int(av_q2d(codec->framerate) * video->keyFrameSeconds + 0.5));
        codec->thread_count = std::max(0, video->threads);
        if (globalHeader) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // These are private options of the encoder. The results are not checked, so an encoder
        // without a preset or crf option still opens.
        av_opt_set(codec->priv_data, "preset", video->preset.toUtf8().constData(), 0);
        av_opt_set_int(codec->priv_data, "crf", video->quality, 0);
        const bool hevc = encoder->id == AV_CODEC_ID_HEVC;
        // x265 reports every file it writes on the standard error unless told otherwise.
        if (hevc) av_opt_set(codec->priv_data, "x265-params", "log-level=error", 0);
        if (int opened = avcodec_open2(codec, encoder, nullptr); opened < 0) return fail(errorOf(opened));
        impl->videoStream = avformat_new_stream(context, nullptr);
        if (!impl->videoStream) return fail(errorOf(AVERROR(ENOMEM)));
        // Has to follow avcodec_open2(), since opening fills in the parameter sets that are copied
        // here for the header.
        avcodec_parameters_from_context(impl->videoStream->codecpar, codec);
        // HEVC in MPEG-4 as "hvc1": the parameter sets stay in the header, which some players
        // (QuickTime among them) require.
        if (hevc) impl->videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        // Only a wish: the muxer may replace it in avformat_write_header(), which is why drain()
        // rescales every packet.
        impl->videoStream->time_base = codec->time_base;
        impl->videoStream->avg_frame_rate = codec->framerate;
        // Full turns such as 0 or 360 leave the picture upright and need no matrix.
        if (video->rotationDegrees % 360 != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(impl->videoStream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
            if (!matrix) return fail(errorOf(AVERROR(ENOMEM)));
            av_display_rotation_set(matrix, double(video->rotationDegrees));  // clockwise
        }
        impl->scaled.reset(av_frame_alloc());
    }

    if (audio) {
        if (audio->sampleRate <= 0 || audio->channels <= 0)
            return fail(MediaError::described(QStringLiteral("a sound stream needs a rate and channels")));
        const AVCodec* encoder = avcodec_find_encoder_by_name(audio->encoder.toUtf8().constData());
        if (!encoder) return fail(errorOf(AVERROR_ENCODER_NOT_FOUND));
        const AVSampleFormat format = floatFormatOf(encoder);
        // writeAudio() produces float samples only and has no conversion to integer formats, so
        // such an encoder is refused before it is opened.
        if (format == AV_SAMPLE_FMT_NONE)
            return fail(MediaError::described(QStringLiteral("the sound encoder takes no float samples")));
        impl->audioCodec.reset(avcodec_alloc_context3(encoder));
        AVCodecContext* codec = impl->audioCodec.get();
        codec->sample_fmt = format;
        codec->sample_rate = audio->sampleRate;
        av_channel_layout_default(&codec->ch_layout, audio->channels);
        codec->bit_rate = audio->bitRate;
        // One tick is one sample, so sample positions serve directly as times.
        codec->time_base = AVRational{1, audio->sampleRate};
        if (globalHeader) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int opened = avcodec_open2(codec, encoder, nullptr); opened < 0) return fail(errorOf(opened));
        impl->audioStream = avformat_new_stream(context, nullptr);
        if (!impl->audioStream) return fail(errorOf(AVERROR(ENOMEM)));
        avcodec_parameters_from_context(impl->audioStream->codecpar, codec);
        impl->audioStream->time_base = codec->time_base;
        // This is only the starting capacity; av_audio_fifo_write() enlarges the FIFO when more
        // arrives.
        impl->fifo.reset(av_audio_fifo_alloc(format, audio->channels, std::max(codec->frame_size, 1024)));
        impl->audioFrame.reset(av_frame_alloc());
        // Stereo gives two buffers with planar AAC but one with interleaved PCM. writeAudio()
        // chooses its copying by this count.
        impl->planes.resize(av_sample_fmt_is_planar(format) ? audio->channels : 1);
        if (!impl->fifo || !impl->audioFrame) return fail(errorOf(AVERROR(ENOMEM)));
    }

    // Written through the library's "file" protocol only, also when the muxer opens the file
    // again (to move the index to the front).
    context->protocol_whitelist = av_strdup("file");
    if (!context->protocol_whitelist) return fail(errorOf(AVERROR(ENOMEM)));
    Dictionary outputOptions;
    outputOptions.set(QStringLiteral("protocol_whitelist"), QStringLiteral("file"));
    // The path is first touched here, after both encoders have opened, so unsuitable settings fail
    // without creating or emptying a file.
    if (int opened = avio_open2(&context->pb, fileName.constData(), AVIO_FLAG_WRITE, nullptr, outputOptions.get());
        opened < 0)
        return fail(errorOf(opened));
    Dictionary muxerOptions;
    if (options.indexAtFront) muxerOptions.set(QStringLiteral("movflags"), QStringLiteral("+faststart"));
    // The header describes the streams, so both must be complete by now.
    if (int written = avformat_write_header(context, muxerOptions.get()); written < 0) return fail(errorOf(written));
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<MediaWriter>(new MediaWriter(std::move(impl)));
}

bool MediaWriter::writeVideo(const MediaFrame& frame, int64_t frameIndex, MediaError* error) {
    Impl& d = *m_impl;
    auto fail = [error](int code) {
        if (error) *error = errorOf(code);
        return false;
    };
    if (!d.videoCodec || d.finished || frame.kind() != MediaFrame::Kind::video) return fail(AVERROR(EINVAL));
    const AVFrame* source = frame.raw();
    AVCodecContext* codec = d.videoCodec.get();
    AVFrame* target = d.scaled.get();
    // Lets go of the previous picture, so that its pool buffer is free once the encoder is done
    // with it too.
    av_frame_unref(target);
    // A picture that already fits is shared, not copied. Its pixels must therefore stay untouched;
    // the time and type set below belong to the new reference, not to the caller's frame.
    if (source->width == codec->width && source->height == codec->height && source->format == codec->pix_fmt) {
        if (int referenced = av_frame_ref(target, source); referenced < 0) return fail(referenced);
    } else {
        if (int made = d.pooledPicture(target); made < 0) return fail(made);
        // The scaler is kept while the source's size and format stay the same, and replaced when
        // they change.
        d.scaler = sws_getCachedContext(d.scaler, source->width, source->height, AVPixelFormat(source->format),
                                        codec->width, codec->height, codec->pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                                        nullptr);
        if (!d.scaler) return fail(AVERROR(EINVAL));
        sws_scale(d.scaler, source->data, source->linesize, 0, source->height, target->data, target->linesize);
    }
    // Encoder times must rise strictly. After index 5, a picture for 3 goes to 6, while one for 10
    // stays at 10 and leaves the earlier picture showing until then.
    frameIndex = std::max(frameIndex, d.lastFrameIndex + 1);
    d.lastFrameIndex = frameIndex;
    target->pts = frameIndex;
    // A decoded source may carry its old picture type, which the encoder would take as a demand,
    // for example for a key frame. Clearing it leaves the choice to the encoder.
    target->pict_type = AV_PICTURE_TYPE_NONE;
    if (int encoded = d.encode(codec, d.videoStream, target); encoded < 0) return fail(encoded);
    ++d.framesWritten;
    return true;
}

bool MediaWriter::writeAudio(const float* interleaved, int frames, int64_t sampleIndex, MediaError* error) {
    Impl& d = *m_impl;
    auto fail = [error](int code) {
        if (error) *error = errorOf(code);
        return false;
    };
    if (!d.audioCodec || d.finished || frames < 0) return fail(AVERROR(EINVAL));
    const int channels = d.audioCodec->ch_layout.nb_channels;
    // What overlaps the sound already queued is dropped.
    int skip = 0;
    // With 1000 samples queued, 480 frames placed at 800 overlap by 200: those are skipped and 280
    // are added from 1000 on. A block that lies wholly in the past counts as success and changes
    // nothing.
    if (sampleIndex < d.audioQueuedEnd) {
        const int64_t overlap = d.audioQueuedEnd - sampleIndex;
        if (overlap >= frames) return true;
        skip = int(overlap);
        sampleIndex = d.audioQueuedEnd;
    }
    // Never negative after the step above. At 48000 Hz the limit is 28,800,000 samples.
    const int64_t gap = sampleIndex - d.audioQueuedEnd;
    // A position hours away is a caller's mistake, not a pause to fill with silence.
    if (gap > int64_t(d.audioCodec->sample_rate) * kMaxSilenceSeconds) return fail(AVERROR(EINVAL));
    const int64_t count = gap + (frames - skip);
    // A mono stream has a single buffer as well, but takes the other branch, where the copy comes
    // to the same. In both branches the buffers are zeroed first, so the gap at the front is
    // silence.
    if (d.planes.size() == 1 && channels > 1) {
        // An interleaving encoder takes the samples as they come.
        d.planes[0].assign(std::size_t(count) * channels, 0.0f);
        std::copy(interleaved + std::size_t(skip) * channels, interleaved + std::size_t(frames) * channels,
                  d.planes[0].begin() + std::ptrdiff_t(gap * channels));
    } else {
        // Splits the channels: the first frame kept, number `skip`, lands just behind the silence
        // at position `gap`.
        for (auto& plane : d.planes) plane.assign(std::size_t(count), 0.0f);
        for (int i = skip; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                d.planes[c][std::size_t(gap + i - skip)] = interleaved[std::size_t(i) * channels + c];
    }
    // The FIFO expects one pointer per plane, or a single one for interleaved sound; `count` is
    // per channel in both cases.
    std::vector<void*> pointers;
    for (auto& plane : d.planes) pointers.push_back(plane.data());
    if (av_audio_fifo_write(d.fifo.get(), pointers.data(), int(count)) < count) return fail(AVERROR(ENOMEM));
    // Moved on before encoding: the samples are in the FIFO even if encoding fails, and the same
    // block sent again would be dropped as overlap.
    d.audioQueuedEnd += count;
    if (int encoded = d.encodeQueuedAudio(false); encoded < 0) return fail(encoded);
    return true;
}

bool MediaWriter::finish(MediaError* error) {
    Impl& d = *m_impl;
    auto fail = [error](int code) {
        if (error) *error = errorOf(code);
        return false;
    };
    if (d.finished) return fail(AVERROR(EINVAL));
    // Set before the work starts, so a finish() that fails midway cannot be repeated and no write
    // can follow it.
    d.finished = true;
    if (d.audioCodec) {
        // The short rest has to leave the FIFO before the null frame, after which the encoder
        // takes no more sound.
        if (int encoded = d.encodeQueuedAudio(true); encoded < 0) return fail(encoded);
        if (int flushed = d.encode(d.audioCodec.get(), d.audioStream, nullptr); flushed < 0) return fail(flushed);
    }
    if (d.videoCodec) {
        if (int flushed = d.encode(d.videoCodec.get(), d.videoStream, nullptr); flushed < 0) return fail(flushed);
    }
    // The trailer must follow both flushes: it writes out packets still held for interleaving and
    // then the index, which has to cover them all.
    if (int written = av_write_trailer(d.output.get()); written < 0) return fail(written);
    // Closing here rather than in OutputCloser lets a late write error reach the caller. It also
    // clears the pointer, so the closer skips it.
    if (int closed = avio_closep(&d.output->pb); closed < 0) return fail(closed);
    return true;
}

// Counts pictures the encoder has accepted; some may still be held inside it until finish().
std::int64_t MediaWriter::videoFramesWritten() const { return m_impl->framesWritten; }
// Counted per channel and including filled-in silence. Samples still waiting in the FIFO are not
// in it.
std::int64_t MediaWriter::audioSamplesWritten() const { return m_impl->samplesWritten; }
