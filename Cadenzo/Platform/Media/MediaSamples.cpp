/*
 * Decodes a file's sound and converts it to interleaved floats, appending to the caller's vector.
 * A reader pulls frames from its MediaInput and passes them to its converter, which builds a
 * resampler on the first frame and again when the source format changes. At the end of the input
 * the resampler is emptied once, and the read after that reports the end. The whole-file function
 * is a loop over the same reader.
 */
#include "MediaSamples.h"

#include "MediaInput.h"
#include "MediaLibrary.h"

using namespace MediaLibrary;

struct MediaSampleConverter::Impl {
    Resampler resampler;
    // The source format the resampler was made for.
    int format = -1;
    int rate = 0;
    AVChannelLayout layout{};
    ~Impl() { av_channel_layout_uninit(&layout); }

    // False as long as no resampler exists, so the first frame takes the same path as a change of
    // format.
    bool matches(const AVFrame* frame) const {
        return resampler && frame->format == format && frame->sample_rate == rate &&
               av_channel_layout_compare(&frame->ch_layout, &layout) == 0;
    }
};

MediaSampleConverter::MediaSampleConverter(int sampleRate, int channels)
    : m_impl(std::make_unique<Impl>()), m_sampleRate(sampleRate), m_channels(channels) {}

MediaSampleConverter::~MediaSampleConverter() = default;

namespace {

// Appends up to `room` converted frames; `in` null drains the resampler.
void drain(SwrContext* resampler, const uint8_t** in, int inCount, int room, int channels, std::vector<float>& out) {
    if (room <= 0) return;
    const std::size_t start = out.size();
    // Grows `out` to the most that can arrive, then cuts it back to what did: with room for 1,100
    // frames of 2 channels and 1,024 made, 2,048 floats remain added. A negative result, an error,
    // leaves `out` at its old length.
    out.resize(start + std::size_t(room) * channels);
    auto* target = reinterpret_cast<uint8_t*>(out.data() + start);
    const int made = swr_convert(resampler, &target, room, in, inCount);
    out.resize(start + std::size_t(std::max(made, 0)) * channels);
}

}  // namespace

bool MediaSampleConverter::convert(const MediaFrame& frame, std::vector<float>& out, MediaError* error) {
    const auto cannot = [error] {
        if (error) *error = MediaError::described(QStringLiteral("sound in a format that cannot be converted"));
        return false;
    };
    if (frame.kind() != MediaFrame::Kind::audio || m_sampleRate <= 0 || m_channels <= 0) return cannot();
    const AVFrame* source = frame.raw();
    // A rate no recorder makes is refused: two billion a second (a damaged header) would have
    // the resampler build its filters for half a minute, one a second would make every sample
    // of the block tens of thousands.
    if (!convertsRate(source->sample_rate)) {
        if (error) *error = MediaError::refusedSoundRate(source->sample_rate);
        return false;
    }
    if (!m_impl->matches(source)) {
        // The old resampler's held samples belong before this frame, so they are appended before
        // it is replaced.
        if (m_impl->resampler) flush(out);
        AVChannelLayout inLayout{};
        // Such a layout gives a channel count but no positions; the usual layout for that count
        // stands in for it.
        if (source->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, source->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&inLayout, &source->ch_layout) < 0)
            return cannot();
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, m_channels);
        SwrContext* context = nullptr;
        const int made = swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_FLT, m_sampleRate, &inLayout,
                                             AVSampleFormat(source->format), source->sample_rate, 0, nullptr);
        Resampler resampler(context);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
        // The old state goes before the new resampler is tried, so after a failure matches() is
        // false and the next frame starts afresh.
        m_impl->resampler.reset();
        av_channel_layout_uninit(&m_impl->layout);
        if (made < 0 || !resampler || swr_init(resampler.get()) < 0) return cannot();
        if (av_channel_layout_copy(&m_impl->layout, &source->ch_layout) < 0) return cannot();
        m_impl->resampler = std::move(resampler);
        m_impl->format = source->format;
        m_impl->rate = source->sample_rate;
    }
    // An upper bound that includes samples held from earlier calls; 1,024 frames at 44,100 become
    // about 1,115 at 48,000.
    const int room = swr_get_out_samples(m_impl->resampler.get(), source->nb_samples);
    // `extended_data` reaches all planes, even of planar sound with more channels than `data` has
    // entries.
    drain(m_impl->resampler.get(), const_cast<const uint8_t**>(source->extended_data), source->nb_samples, room,
          m_channels, out);
    return true;
}

void MediaSampleConverter::flush(std::vector<float>& out) {
    if (!m_impl->resampler) return;
    const int room = swr_get_out_samples(m_impl->resampler.get(), 0);
    drain(m_impl->resampler.get(), nullptr, 0, room, m_channels, out);
}

std::unique_ptr<MediaSampleReader> MediaSampleReader::open(const QString& path, int sampleRate, int channels,
                                                           MediaError* error) {
    MediaInput::Options options;
    options.video = false;
    auto input = MediaInput::open(MediaInputSpec{QString(), path, {}}, options, error);
    if (!input) return nullptr;
    if (!input->audio()) {
        if (error) *error = MediaError::fromCode(AVERROR_STREAM_NOT_FOUND);
        return nullptr;
    }
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<MediaSampleReader>(new MediaSampleReader(std::move(input), sampleRate, channels));
}

MediaSampleReader::MediaSampleReader(std::unique_ptr<MediaInput> input, int sampleRate, int channels)
    : m_input(std::move(input)), m_converter(sampleRate, channels) {}

MediaSampleReader::~MediaSampleReader() = default;

bool MediaSampleReader::read(std::vector<float>& out, MediaError* error) {
    if (m_flushed) {
        if (error) *error = MediaError::fromCode(AVERROR_EOF);
        return false;
    }
    // A local error lets the end be told from a failure even when the caller passes no `error`.
    MediaError readError;
    const MediaFrame frame = m_input->read(&readError);
    if (frame.isNull()) {
        if (!readError.isEnd()) {
            if (error) *error = readError;
            return false;
        }
        // What the resampler still holds is the last piece.
        m_flushed = true;
        // This call still succeeds, perhaps without adding anything; the next one reports the end.
        m_converter.flush(out);
        return true;
    }
    return m_converter.convert(frame, out, error);
}

std::optional<std::vector<float>> decodeAudioSamples(const QString& path, int sampleRate, int channels,
                                                     MediaError* error) {
    const auto reader = MediaSampleReader::open(path, sampleRate, channels, error);
    if (!reader) return std::nullopt;
    std::vector<float> samples;
    MediaError readError;
    // The loop stops at the end or at a failure; after a failure the samples gathered so far are
    // dropped.
    while (reader->read(samples, &readError)) {
    }
    if (!readError.isEnd()) {
        if (error) *error = readError;
        return std::nullopt;
    }
    return samples;
}
