/*
 * Opens a file, a block of memory or a capture device through FFmpeg and hands out its decoded
 * frames one at a time. The public open calls settle which reader may be used and then meet in
 * openWith(), which applies the limits, probes files and opens up to two decoders. From then on
 * read() moves packets from the container to the decoder they belong to and frames back out, with
 * its place kept in Impl between calls. seek() resets that place, and interrupt() sets the one
 * atomic flag that both read() and the library's own waits look at.
 */
#include "MediaInput.h"

#include "MediaLibrary.h"
#include "MediaSamples.h"

extern "C" {
#include <libavutil/avstring.h>
}

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace MediaLibrary;

namespace {

// The library clears the pointer it is given, here only the local copy, which is enough because
// the owning pointer is being reset or destroyed anyway.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatContext = std::unique_ptr<AVFormatContext, InputCloser>;

// Works from the stream's current fields at each call, so nothing is cached. Values the library
// leaves unset come out as the defaults of MediaStreamInfo instead of as NaN or negative numbers.
MediaStreamInfo describe(const AVStream* stream, bool device) {
    MediaStreamInfo info;
    const AVCodecParameters* parameters = stream->codecpar;
    switch (parameters->codec_type) {
    case AVMEDIA_TYPE_VIDEO: info.kind = MediaStreamInfo::Kind::video; break;
    case AVMEDIA_TYPE_AUDIO: info.kind = MediaStreamInfo::Kind::audio; break;
    default: info.kind = MediaStreamInfo::Kind::other; break;
    }
    info.codec = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
    // seconds() gives NaN for a missing timestamp, and NaN would spread through a caller's
    // arithmetic, so it becomes 0 here and for the duration below.
    const double start = seconds(stream->start_time, stream->time_base);
    info.startSeconds = std::isfinite(start) ? start : 0.0;
    const double duration = seconds(stream->duration, stream->time_base);
    info.durationSeconds = std::isfinite(duration) ? duration : 0.0;
    info.frameCount = std::max<int64_t>(stream->nb_frames, 0);
    if (info.kind == MediaStreamInfo::Kind::video) {
        info.width = parameters->width;
        info.height = parameters->height;
        // The average rate is preferred; the library's guess at the base rate stands in when no
        // average is known.
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        // A device that states no rate (a filter graph) stamps its pictures one frame apart.
        const AVRational perTick = av_inv_q(stream->time_base);
        // A time base of 1/30 inverts to 30 ticks a second and is taken as the rate. One of
        // 1/1000000 inverts to a million, which is a clock's resolution and not a picture rate, so
        // anything over 1000 leaves the rate unknown.
        if (rate.num <= 0 && device && stream->time_base.num > 0 && av_q2d(perTick) <= 1000.0) rate = perTick;
        if (rate.num > 0 && rate.den > 0) {
            info.frameRate = av_q2d(rate);
            info.frameRateNumerator = rate.num;
            info.frameRateDenominator = rate.den;
        }
        info.rotationDegrees = rotationDegrees(stream);
    } else if (info.kind == MediaStreamInfo::Kind::audio) {
        info.sampleRate = parameters->sample_rate;
        info.channels = parameters->ch_layout.nb_channels;
    }
    return info;
}

// The kind of file `reader` holds, if it is one that may be read.
const AVInputFormat* allowedFormat(AVIOContext* reader, const char* url, MediaError* error) {
    // Probing looks at the content and then rewinds the reader, so openData() can pass the same
    // reader on to be read from its start.
    const AVInputFormat* format = nullptr;
    if (const int probed = av_probe_input_buffer2(reader, &format, url, nullptr, 0, 0); probed < 0) {
        if (error) *error = MediaError::fromCode(probed);
        return nullptr;
    }
    // One reader may carry several comma-separated names, and a single name in common with the
    // list is enough. With no format found the name is not touched, and the refusal carries an
    // empty one.
    if (!format || av_match_list(format->name, MediaInput::kFileFormats, ',') <= 0) {
        if (error) *error = MediaError::refusedFormat(format ? QString::fromUtf8(format->name) : QString());
        return nullptr;
    }
    return format;
}

// Each side is checked on its own: 8192 x 8192 passes, 8193 x 1 does not. Zero or unknown sizes
// pass too, which is why sizes are checked again after probing and on each decoded picture.
bool tooLarge(int width, int height) {
    return width > MediaInput::kLargestPictureSide || height > MediaInput::kLargestPictureSide;
}

// The decoders' own limit: no picture of more pixels than the largest allowed is made.
constexpr std::int64_t kLargestPicturePixels =
    std::int64_t(MediaInput::kLargestPictureSide) * MediaInput::kLargestPictureSide;

// How many times a decoder may halve a picture of `size`: it stays no smaller than the picture
// scaled down to fit inside `bounds`.
int reduction(const AVCodec* codec, QSize size, QSize bounds) {
    // With no bounds, or a size the header does not give, the picture is decoded whole; this also
    // keeps the divisions below away from zero.
    if (bounds.isEmpty() || size.isEmpty()) return 0;
    // A 4000 x 3000 picture in 500 x 500 has a fit of 0.125, the smaller of 0.125 and 0.167.
    // Halvings to 0.5, 0.25 and 0.125 all stay at or above it, so the result is 3 if the decoder's
    // max_lowres allows that many. A fit above 0.5 gives 0.
    const double fit = std::min(double(bounds.width()) / size.width(), double(bounds.height()) / size.height());
    int halvings = 0;
    while (halvings < codec->max_lowres && std::ldexp(1.0, -(halvings + 1)) >= fit) ++halvings;
    return halvings;
}

// The refusal of a file with a picture stream whose pictures are said to be too large.
std::optional<MediaError> tooLargePictures(const AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* parameters = context->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && tooLarge(parameters->width, parameters->height))
            return MediaError::tooLargePicture(parameters->width, parameters->height);
    }
    return std::nullopt;
}

// The refusal of a file with a sound stream at a rate no recorder makes: at one sample a second
// a few kilobytes of sound would become hours of it once resampled.
std::optional<MediaError> soundAtRefusedRate(const AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* parameters = context->streams[i]->codecpar;
        // A rate of 0 means that the header states none, so it is not refused here; openWith()
        // asks again once probing may have filled it in.
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate != 0 &&
            !MediaSampleConverter::convertsRate(parameters->sample_rate))
            return MediaError::refusedSoundRate(parameters->sample_rate);
    }
    return std::nullopt;
}

// What a file's header says that the media layer never reads.
std::optional<MediaError> refusal(const AVFormatContext* context) {
    if (std::optional<MediaError> refused = tooLargePictures(context)) return refused;
    return soundAtRefusedRate(context);
}

}  // namespace

// Everything one opened input owns. It lives on the heap and never moves, because the library
// keeps raw pointers to it and to its memory block for the callbacks. Members are destroyed from
// the last to the first, so the decoders go before the format, and the format before the reader it
// may be using.
struct MediaInput::Impl {
    // A file read from memory: the bytes and the library's reader over them. Declared before
    // `format`, so they outlive the input that reads them.
    struct Memory {
        QByteArray bytes;
        qint64 position = 0;
    };
    struct ReaderDeleter {
        void operator()(AVIOContext* reader) const {
            // The library may have replaced the buffer it was first given, so the one the reader
            // holds now is freed, and before the reader itself, which does not free it.
            if (reader) av_freep(&reader->buffer);
            avio_context_free(&reader);
        }
    };
    // Both stay null for a disk file or a device; openWith() tells by the reader whether the input
    // comes from memory.
    std::unique_ptr<Memory> memory;
    std::unique_ptr<AVIOContext, ReaderDeleter> reader;

    struct Decoder {
        // -1 marks a decoder that was not asked for or has no stream; the other fields mean
        // something only when this is 0 or more.
        int index = -1;
        const AVStream* stream = nullptr;
        Codec codec;
        MediaFrame::Kind kind = MediaFrame::Kind::none;
        bool flushed = false;   // the end was sent to it
        bool finished = false;  // it gave out everything it had
    };

    FormatContext format;
    bool device = false;
    std::atomic<bool> interrupted{false};
    Decoder video;
    Decoder audio;
    Decoder* pending = nullptr;  // the decoder that may have more frames for the last packet
    bool draining = false;       // the input is at its end; the decoders are being emptied
    // One packet and one frame are allocated here and used again for each step of read().
    // Allocation can fail, so both open paths check them before going on.
    Packet packet{av_packet_alloc()};
    Frame frame{av_frame_alloc()};

    // The library polls this while it waits, and 1 makes it give up. Relaxed order is enough
    // because the flag guards no other data.
    static int onInterrupt(void* opaque) {
        return static_cast<Impl*>(opaque)->interrupted.load(std::memory_order_relaxed) ? 1 : 0;
    }

    static int readMemory(void* opaque, uint8_t* buffer, int size) {
        auto* memory = static_cast<Memory*>(opaque);
        const qint64 left = memory->bytes.size() - memory->position;
        // The end must be reported as an error code and not as a count of 0. With 100 bytes and
        // the position at 90, a request for 32 gives 10, and the next one ends here.
        if (left <= 0 || size <= 0) return AVERROR_EOF;
        const int count = int(std::min<qint64>(size, left));
        std::memcpy(buffer, memory->bytes.constData() + memory->position, size_t(count));
        memory->position += count;
        return count;
    }

    static int64_t seekMemory(void* opaque, int64_t offset, int whence) {
        auto* memory = static_cast<Memory*>(opaque);
        // The force flag is only a hint added to the mode, and it would keep the comparisons below
        // from matching.
        whence &= ~AVSEEK_FORCE;
        // A question about the total length, which must leave the position where it is.
        if (whence == AVSEEK_SIZE) return memory->bytes.size();
        int64_t base = 0;
        switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = memory->position; break;
        case SEEK_END: base = memory->bytes.size(); break;
        default: return AVERROR(EINVAL);
        }
        // Compared by subtraction so that no sum can overflow before it is checked. With 100
        // bytes, an offset of -10 from the end lands on 90, and 1 past the end is refused. Landing
        // exactly on the end is allowed, and the next read then reports the end.
        if (offset > memory->bytes.size() - base || offset < -base) return AVERROR(EINVAL);
        memory->position = base + offset;
        return memory->position;
    }

    // Packets carry stream numbers from 0 up, so a decoder still at -1 never matches one.
    Decoder* decoderFor(int streamIndex) {
        if (streamIndex == video.index) return &video;
        if (streamIndex == audio.index) return &audio;
        return nullptr;
    }

    // Success does not mean that a decoder exists: an input without such a stream returns true and
    // leaves the index at -1. False is kept for a stream that is there but cannot be decoded, and
    // makes the whole opening fail.
    bool openDecoder(Decoder& decoder, AVMediaType type, int threads, QSize bounds, MediaError* error) {
        const int index = av_find_best_stream(format.get(), type, -1, -1, nullptr, 0);
        if (index < 0) return true;  // no such stream: nothing to decode
        const AVStream* stream = format->streams[index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            if (error) *error = MediaError::fromCode(AVERROR_DECODER_NOT_FOUND);
            return false;
        }
        // Held locally until it is fully open, so a failure frees it and leaves `decoder` as it
        // was.
        Codec context(avcodec_alloc_context3(codec));
        if (!context) {
            if (error) *error = MediaError::fromCode(AVERROR(ENOMEM));
            return false;
        }
        int result = avcodec_parameters_to_context(context.get(), stream->codecpar);
        if (result >= 0) {
            // Packets reach the decoder with times in the stream's units, and it needs this to
            // interpret them.
            context->pkt_timebase = stream->time_base;
            context->max_pixels = kLargestPicturePixels;
            // Only pictures take the thread count and the reduction; the values passed for sound
            // are not used. Both must be set before the codec is opened, and the size is known by
            // now because the stream's parameters have been copied in.
            if (type == AVMEDIA_TYPE_VIDEO) {
                context->thread_count = threads;
                context->lowres = reduction(codec, QSize(context->width, context->height), bounds);
            }
            result = avcodec_open2(context.get(), codec, nullptr);
        }
        if (result < 0) {
            if (error) *error = MediaError::fromCode(result);
            return false;
        }
        decoder.index = index;
        decoder.stream = stream;
        decoder.codec = std::move(context);
        decoder.kind = type == AVMEDIA_TYPE_VIDEO ? MediaFrame::Kind::video : MediaFrame::Kind::audio;
        return true;
    }
};

MediaInput::MediaInput(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
MediaInput::~MediaInput() = default;

std::unique_ptr<MediaInput> MediaInput::open(const MediaInputSpec& spec, MediaError* error) {
    return open(spec, Options{}, error);
}

// A named format means a device: it skips probing, the format list and the size checks, and it
// alone receives the options of `spec`. Without a name the url is taken as a file on disk.
std::unique_ptr<MediaInput> MediaInput::open(const MediaInputSpec& spec, const Options& options, MediaError* error) {
    initialize();
    auto impl = std::make_unique<Impl>();
    if (!impl->packet || !impl->frame) {
        if (error) *error = MediaError::fromCode(AVERROR(ENOMEM));
        return nullptr;
    }
    const AVInputFormat* inputFormat = nullptr;
    if (!spec.format.isEmpty()) {
        inputFormat = av_find_input_format(spec.format.toUtf8().constData());
        if (!inputFormat) {
            if (error) *error = MediaError::described(QStringLiteral("unknown input format %1").arg(spec.format));
            return nullptr;
        }
    }
    if (inputFormat) return openWith(std::move(impl), spec.url.toUtf8(), inputFormat, true, spec.options, options, error);

    // A file: its kind is found first, from its content, and must be one of ours.
    const QByteArray url = QFile::encodeName(spec.url);
    AVIOContext* reader = nullptr;
    Dictionary readerOptions;
    // A url that names any other protocol fails in the open below, before its content is looked
    // at.
    readerOptions.set(QStringLiteral("protocol_whitelist"), QStringLiteral("file"));
    const AVIOInterruptCB interrupt{&Impl::onInterrupt, impl.get()};
    if (const int opened = avio_open2(&reader, url.constData(), AVIO_FLAG_READ, &interrupt, readerOptions.get());
        opened < 0) {
        if (error) *error = MediaError::fromCode(opened);
        return nullptr;
    }
    const AVInputFormat* format = allowedFormat(reader, url.constData(), error);
    // This reader served only for probing, and openWith() lets the library open the file afresh.
    // It is closed before the result is tested so that a refused file does not stay open.
    avio_closep(&reader);
    if (!format) return nullptr;
    return openWith(std::move(impl), url, format, false, spec.options, options, error);
}

std::unique_ptr<MediaInput> MediaInput::openData(QByteArray bytes, const Options& options, MediaError* error) {
    initialize();
    auto impl = std::make_unique<Impl>();
    if (!impl->packet || !impl->frame) {
        if (error) *error = MediaError::fromCode(AVERROR(ENOMEM));
        return nullptr;
    }
    // Allocated separately so that its address, which the reader keeps for its callbacks, holds
    // for as long as the input does.
    impl->memory = std::make_unique<Impl::Memory>();
    impl->memory->bytes = std::move(bytes);
    constexpr int kBufferSize = 32 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer) impl->reader.reset(avio_alloc_context(buffer, kBufferSize, 0, impl->memory.get(), &Impl::readMemory, nullptr, &Impl::seekMemory));
    if (!impl->reader) {
        // The buffer still belongs to this function if the reader could not be made; if the buffer
        // itself failed, freeing null does nothing.
        av_free(buffer);
        if (error) *error = MediaError::fromCode(AVERROR(ENOMEM));
        return nullptr;
    }
    // With no name to go by, the kind rests on the bytes alone.
    const AVInputFormat* format = allowedFormat(impl->reader.get(), "", error);
    if (!format) return nullptr;
    return openWith(std::move(impl), QByteArray(), format, false, {}, options, error);
}

// The shared last part of each open. Limits go onto the context before the library opens anything
// with it, the header is checked before probing decodes anything, and decoders are opened last,
// when the stream parameters are complete. Any early return destroys `impl` and with it all that
// was opened so far.
std::unique_ptr<MediaInput> MediaInput::openWith(std::unique_ptr<Impl> impl, const QByteArray& url,
                                                 const AVInputFormat* inputFormat, bool device,
                                                 const QList<QPair<QString, QString>>& formatOptions,
                                                 const Options& options, MediaError* error) {
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        if (error) *error = MediaError::fromCode(AVERROR(ENOMEM));
        return nullptr;
    }
    // Moving the owning pointer does not move the Impl it points to, so this address stays right
    // after the input is handed to the caller.
    context->interrupt_callback = AVIOInterruptCB{&Impl::onInterrupt, impl.get()};
    if (!device) {
        // Whatever the file's reader would open besides it goes through the same two lists.
        context->format_whitelist = av_strdup(kFileFormats);
        // Both strings must come from the library's allocator, because the context owns them and
        // frees them, also when only one of the two copies worked.
        context->protocol_whitelist = av_strdup("file");
        if (!context->format_whitelist || !context->protocol_whitelist) {
            avformat_free_context(context);
            if (error) *error = MediaError::fromCode(AVERROR(ENOMEM));
            return nullptr;
        }
    }
    if (options.nonBlocking) context->flags |= AVFMT_FLAG_NONBLOCK;
    if (impl->reader) {
        context->pb = impl->reader.get();
        // Tells the library not to close the reader with the input; Impl frees it afterwards.
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    Dictionary dictionary;
    for (const auto& [key, value] : formatOptions) dictionary.set(key, value);
    // On failure the library frees the context itself (not a reader of ours).
    const int opened = avformat_open_input(&context, url.constData(), inputFormat, dictionary.get());
    if (opened < 0) {
        if (error) *error = MediaError::fromCode(opened);
        return nullptr;
    }
    // From here on Impl owns the context, and the returns below close it without further steps.
    impl->format.reset(context);
    impl->device = device;
    if (!device) {
        // Pictures the header says are too large are refused before any is decoded; what the
        // header leaves open is found by decoding a little, with one thread per stream and
        // never a picture beyond the limit (a refusal there leaves the size unknown, which the
        // check afterwards does not catch).
        if (const std::optional<MediaError> refused = refusal(context)) {
            if (error) *error = *refused;
            return nullptr;
        }
        // The dictionaries own the options while the library wants a plain array of pointers, so
        // the pointers are lent out for the call and put back after it. Probing may add streams,
        // hence the second bound in the loop that puts them back.
        std::vector<Dictionary> streamOptions(context->nb_streams);
        std::vector<AVDictionary*> perStream(context->nb_streams, nullptr);
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            streamOptions[i].set(QStringLiteral("threads"), QStringLiteral("1"));
            streamOptions[i].set(QStringLiteral("max_pixels"), QString::number(kLargestPicturePixels));
            perStream[i] = *streamOptions[i].get();
        }
        const int found = avformat_find_stream_info(context, perStream.empty() ? nullptr : perStream.data());
        // The library may have replaced the lists; the replacements are freed with the rest.
        for (unsigned i = 0; i < context->nb_streams && i < perStream.size(); ++i) *streamOptions[i].get() = perStream[i];
        if (found < 0) {
            if (error) *error = MediaError::fromCode(found);
            return nullptr;
        }
        // Asked again because probing can fill in sizes and rates that the header left at 0.
        if (const std::optional<MediaError> refused = refusal(context)) {
            if (error) *error = *refused;
            return nullptr;
        }
    }
    if (options.video &&
        !impl->openDecoder(impl->video, AVMEDIA_TYPE_VIDEO, options.videoThreads, options.pictureBounds, error))
        return nullptr;
    if (options.audio && !impl->openDecoder(impl->audio, AVMEDIA_TYPE_AUDIO, 1, QSize(), error)) return nullptr;
    // Streams without a decoder are marked so that the reader can skip their packets; read() still
    // drops any that come through.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (int(i) != impl->video.index && int(i) != impl->audio.index) context->streams[i]->discard = AVDISCARD_ALL;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<MediaInput>(new MediaInput(std::move(impl)));
}

std::optional<MediaStreamInfo> MediaInput::video() const {
    if (m_impl->video.index < 0) return std::nullopt;
    return describe(m_impl->video.stream, m_impl->device);
}

std::optional<MediaStreamInfo> MediaInput::audio() const {
    if (m_impl->audio.index < 0) return std::nullopt;
    return describe(m_impl->audio.stream, m_impl->device);
}

std::vector<MediaStreamInfo> MediaInput::streams() const {
    std::vector<MediaStreamInfo> result;
    for (unsigned i = 0; i < m_impl->format->nb_streams; ++i) result.push_back(describe(m_impl->format->streams[i], m_impl->device));
    return result;
}

// A stream counts up to its end and not just for its length: one that starts at 2 s and lasts 10 s
// gives 12. A start before zero counts as zero, and streams without a length are passed over.
double MediaInput::durationSeconds() const {
    double longest = 0.0;
    for (unsigned i = 0; i < m_impl->format->nb_streams; ++i) {
        const AVStream* stream = m_impl->format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        const double length = seconds(stream->duration, stream->time_base);
        if (!std::isfinite(length) || length <= 0.0) continue;
        const double start = seconds(stream->start_time, stream->time_base);
        longest = std::max(longest, (std::isfinite(start) ? std::max(start, 0.0) : 0.0) + length);
    }
    if (longest > 0.0) return longest;
    const int64_t duration = m_impl->format->duration;
    // The container states its length in units of AV_TIME_BASE, a million to the second; its mark
    // for an unknown length is negative and so gives 0.
    return duration > 0 ? double(duration) / AV_TIME_BASE : 0.0;
}

// Each turn of the loop does one of three things, in this order: take a frame from the decoder
// that last got a packet, empty the decoders at the end of the input, or read one more packet.
// Taking frames first matters because one packet may yield several, and a decoder with frames
// waiting may refuse the next packet.
MediaFrame MediaInput::read(MediaError* error) {
    Impl& d = *m_impl;
    auto fail = [error](int code) {
        if (error) *error = MediaError::fromCode(code);
        return MediaFrame();
    };
    for (;;) {
        // Tested on each turn, so a device that keeps answering that it has nothing yet can still
        // be stopped. Nothing here clears the flag, so later reads and reads after a seek() end
        // the same way.
        if (d.interrupted.load()) return fail(AVERROR_EXIT);
        if (d.pending) {
            Impl::Decoder& decoder = *d.pending;
            const int received = avcodec_receive_frame(decoder.codec.get(), d.frame.get());
            if (received >= 0) {
                // Streams can change size midway, and the decoder's own limit counts only the
                // area: 16000 x 4000 is 64000000 pixels, under the limit of 67108864, yet too
                // wide.
                if (decoder.kind == MediaFrame::Kind::video && tooLarge(d.frame->width, d.frame->height)) {
                    const MediaError refused = MediaError::tooLargePicture(d.frame->width, d.frame->height);
                    av_frame_unref(d.frame.get());
                    d.pending = nullptr;
                    d.interrupted.store(true);  // nothing more is read from this file
                    if (error) *error = refused;
                    return MediaFrame();
                }
                // NaN when the library has no time for the frame.
                const double time = seconds(d.frame->best_effort_timestamp, decoder.stream->time_base);
                return MediaFrame::adopt(d.frame.get(), decoder.kind, time);
            }
            // The decoder has no frame to give now. EAGAIN means that it wants another packet, so
            // the loop goes on; the end code can come only after the flush below and marks it
            // finished.
            d.pending = nullptr;
            if (received == AVERROR_EOF) {
                decoder.finished = true;
            } else if (received != AVERROR(EAGAIN)) {
                return fail(received);
            }
            continue;
        }
        if (d.draining) {
            // Pictures are emptied completely before sound, so the last frames of the two do not
            // come interleaved. The end is reported once each opened decoder is finished, and
            // again on each later call until a seek().
            Impl::Decoder* next = nullptr;
            for (Impl::Decoder* decoder : {&d.video, &d.audio})
                if (decoder->index >= 0 && !decoder->finished) {
                    next = decoder;
                    break;
                }
            if (!next) return fail(AVERROR_EOF);
            if (!next->flushed) {
                // A null packet starts the emptying and must be sent once only; the flag keeps
                // later turns from sending it again.
                next->flushed = true;
                avcodec_send_packet(next->codec.get(), nullptr);
            }
            d.pending = next;
            continue;
        }
        const int read = av_read_frame(d.format.get(), d.packet.get());
        if (read == AVERROR_EOF) {
            d.draining = true;
            continue;
        }
        if (read == AVERROR(EAGAIN)) {
            // A device opened without blocking has nothing yet.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (read < 0) return fail(read);
        Impl::Decoder* decoder = d.decoderFor(d.packet->stream_index);
        if (!decoder) {
            av_packet_unref(d.packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(decoder->codec.get(), d.packet.get());
        // The decoder keeps its own reference to what it needs, so the packet is released whether
        // or not it was accepted, ready for the next read.
        av_packet_unref(d.packet.get());
        // A damaged packet (a corrupt camera frame) is passed over; the stream goes on.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return fail(sent);
        d.pending = decoder;
    }
}

bool MediaInput::seek(double seconds, MediaError* error) {
    Impl& d = *m_impl;
    // Key pictures decide where decoding can start, so the picture stream leads when there is one,
    // and sound follows to wherever that lands.
    const Impl::Decoder& guide = d.video.index >= 0 ? d.video : d.audio;
    if (d.device || guide.index < 0 || !std::isfinite(seconds)) {
        if (error) *error = MediaError::fromCode(AVERROR(EINVAL));
        return false;
    }
    // Times before zero become zero. The rest goes through microseconds into the stream's own
    // units: 1.5 s is 1500000, which in a time base of 1/90000 is 135000.
    const int64_t target =
        av_rescale_q(std::llround(std::max(seconds, 0.0) * AV_TIME_BASE), AV_TIME_BASE_Q, guide.stream->time_base);
    if (const int result = av_seek_frame(d.format.get(), guide.index, target, AVSEEK_FLAG_BACKWARD); result < 0) {
        if (error) *error = MediaError::fromCode(result);
        return false;
    }
    // Frames held from the old place are thrown away, and the end marks are cleared so that a file
    // read to its end can be read again. This happens only after the seek succeeded; a failed one
    // leaves the decoders as they were.
    for (Impl::Decoder* decoder : {&d.video, &d.audio}) {
        if (decoder->index < 0) continue;
        avcodec_flush_buffers(decoder->codec.get());
        decoder->flushed = false;
        decoder->finished = false;
    }
    d.pending = nullptr;
    d.draining = false;
    return true;
}

// Only sets the flag, so it does not wait for a running read() to return.
void MediaInput::interrupt() { m_impl->interrupted.store(true); }

double MediaInput::clockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
