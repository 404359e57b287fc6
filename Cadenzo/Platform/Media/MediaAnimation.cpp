/*
 * Reads an animated picture from memory one frame at a time, and writes a list of images as a
 * looping APNG. Reading pulls decoded frames through nextPicture(), which next() and skip() share,
 * so both move the same position forward and there is no way back. Writing has a fixed order:
 * check the images, open the encoder, describe the stream, write the header, encode, drain the
 * encoder, write the trailer. writeAnimatedPng() wraps that work and removes the file after a
 * failure.
 */
#include "MediaAnimation.h"

#include "MediaImage.h"
#include "MediaInput.h"
#include "MediaLibrary.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <QFile>

#include <cmath>
#include <cstring>

MediaAnimationReader::MediaAnimationReader(const QByteArray& bytes) : m_scaler(std::make_unique<MediaImageScaler>()) {
    if (bytes.isEmpty()) return;
    MediaInput::Options options;
    options.audio = false;
    options.videoThreads = 1;
    m_input = MediaInput::openData(bytes, options);
    // An empty m_input is the one sign that nothing is left to read; nextPicture() tests it, so no
    // separate failure flag is needed.
    if (!m_input || !m_input->video()) {
        m_input.reset();
        return;
    }
    const double rate = m_input->video()->frameRate;
    // A rate of zero or infinity would give a useless duration, so the 0.1 s default stays; 25
    // frames a second gives 0.04.
    if (rate > 0 && std::isfinite(rate)) m_frameSeconds = 1.0 / rate;
}

MediaAnimationReader::~MediaAnimationReader() = default;

std::optional<MediaAnimationReader::Frame> MediaAnimationReader::next() {
    const MediaFrame frame = nextPicture();
    if (frame.isNull()) return std::nullopt;
    QImage image = m_scaler->toImageWithAlpha(frame);
    // Unlike the end of the input, a failed conversion leaves m_input open, so a further call goes
    // on with the following picture.
    if (image.isNull()) return std::nullopt;
    return Frame{std::move(image), frame.timeSeconds()};
}

bool MediaAnimationReader::skip() { return !nextPicture().isNull(); }

MediaFrame MediaAnimationReader::nextPicture() {
    while (m_input) {
        MediaFrame frame = m_input->read();
        // Dropping the input ends the loop and makes every later call return a null frame at once.
        // Frames that are not video are passed over.
        if (frame.isNull()) m_input.reset();
        else if (frame.kind() == MediaFrame::Kind::video) return frame;
    }
    return {};
}

namespace {

struct OutputDeleter {
    void operator()(AVFormatContext* context) const {
        if (!context) return;
        // avio_closep() also clears pb, so after the explicit close at the end of a successful run
        // this does nothing; on an early return it closes the file.
        if (context->pb && context->oformat && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

bool encodeAnimatedPng(const QString& path, const std::vector<QImage>& frames, int delayNumerator, int delayDenominator,
                       MediaError* error, bool& created) {
    using namespace MediaLibrary;
    auto fail = [error](MediaError failure) {
        if (error) *error = std::move(failure);
        return false;
    };
    if (frames.empty()) return fail(MediaError::described(QStringLiteral("no frames to write")));
    if (delayNumerator <= 0 || delayDenominator <= 0) return fail(MediaError::described(QStringLiteral("the frame delay must be positive")));
    const QSize size = frames.front().size();
    if (size.isEmpty()) return fail(MediaError::described(QStringLiteral("the frames are empty")));
    // One encoder and one reused AVFrame, both sized from the first image, serve the whole list,
    // and the row copy below relies on that size.
    for (const QImage& image : frames)
        if (image.size() != size) return fail(MediaError::described(QStringLiteral("the frames differ in size")));

    initialize();
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* raw = nullptr;
    int result = avformat_alloc_output_context2(&raw, nullptr, "apng", file.constData());
    if (result < 0 || !raw) return fail(MediaError::fromCode(result < 0 ? result : AVERROR(ENOMEM)));
    std::unique_ptr<AVFormatContext, OutputDeleter> output(raw);

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_APNG);
    if (!encoder) return fail(MediaError::fromCode(AVERROR_ENCODER_NOT_FOUND));
    Codec codec(avcodec_alloc_context3(encoder));
    if (!codec) return fail(MediaError::fromCode(AVERROR(ENOMEM)));
    codec->width = size.width();
    codec->height = size.height();
    codec->pix_fmt = AV_PIX_FMT_RGBA;
    // One tick is one frame's delay, so the frame index can serve as its timestamp: with 1/25,
    // frames 0, 1 and 2 are shown at 0, 0.04 and 0.08 s.
    codec->time_base = AVRational{delayNumerator, delayDenominator};
    codec->framerate = AVRational{delayDenominator, delayNumerator};
    // Each row predicted by the filter that suits it best: smaller files for smooth artwork.
    av_opt_set(codec->priv_data, "pred", "mixed", 0);
    if ((result = avcodec_open2(codec.get(), encoder, nullptr)) < 0) return fail(MediaError::fromCode(result));

    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream) return fail(MediaError::fromCode(AVERROR(ENOMEM)));
    if ((result = avcodec_parameters_from_context(stream->codecpar, codec.get())) < 0) return fail(MediaError::fromCode(result));
    stream->time_base = codec->time_base;
    av_opt_set_int(output->priv_data, "plays", 0, 0);  // loop without end
    if ((result = avio_open(&output->pb, file.constData(), AVIO_FLAG_WRITE)) < 0) return fail(MediaError::fromCode(result));
    // Set only once the file is open for writing, so a failure before this point never makes the
    // caller delete a file that was already at the path.
    created = true;
    if ((result = avformat_write_header(output.get(), nullptr)) < 0) return fail(MediaError::fromCode(result));

    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!frame || !packet) return fail(MediaError::fromCode(AVERROR(ENOMEM)));
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = size.width();
    frame->height = size.height();
    if ((result = av_frame_get_buffer(frame.get(), 0)) < 0) return fail(MediaError::fromCode(result));

    auto writePackets = [&]() -> int {
        for (;;) {
            const int received = avcodec_receive_packet(codec.get(), packet.get());
            // Neither code is a failure: EAGAIN means the encoder wants another frame first, EOF
            // that it is fully drained.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return 0;
            if (received < 0) return received;
            if (packet->duration <= 0) packet->duration = 1;
            // Writing the header may have changed the stream's time base, so the packet's times
            // are converted from the encoder's ticks.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(output.get(), packet.get());
            if (written < 0) return written;
        }
    };

    for (size_t i = 0; i < frames.size(); ++i) {
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a buffer of its own before the pixels are overwritten.
        if ((result = av_frame_make_writable(frame.get())) < 0) return fail(MediaError::fromCode(result));
        const QImage rgba = frames[i].convertToFormat(QImage::Format_RGBA8888);
        // Copied row by row because either side may pad its rows; only width × 4 bytes of each are
        // pixels.
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(frame->data[0] + y * frame->linesize[0], rgba.constScanLine(y), size_t(size.width()) * 4);
        frame->pts = int64_t(i);
        if ((result = avcodec_send_frame(codec.get(), frame.get())) < 0) return fail(MediaError::fromCode(result));
        if ((result = writePackets()) < 0) return fail(MediaError::fromCode(result));
    }
    // A null frame tells the encoder that no more pictures come, which releases the packets it
    // held back; they must be written before the trailer.
    if ((result = avcodec_send_frame(codec.get(), nullptr)) < 0) return fail(MediaError::fromCode(result));
    if ((result = writePackets()) < 0) return fail(MediaError::fromCode(result));
    if ((result = av_write_trailer(output.get())) < 0) return fail(MediaError::fromCode(result));
    // Closed here rather than left to the deleter, so that an error in writing the last buffered
    // bytes is reported.
    if ((result = avio_closep(&output->pb)) < 0) return fail(MediaError::fromCode(result));
    return true;
}

}  // namespace

bool writeAnimatedPng(const QString& path, const std::vector<QImage>& frames, int delayNumerator, int delayDenominator,
                      MediaError* error) {
    bool created = false;
    const bool written = encodeAnimatedPng(path, frames, delayNumerator, delayDenominator, error, created);
    // A half-written file is not left behind.
    if (!written && created) QFile::remove(path);
    return written;
}
