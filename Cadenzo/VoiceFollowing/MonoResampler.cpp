#include "MonoResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A rate libswresample can work with: finite, positive and within its integer range.
bool usableRate(double rate) { return std::isfinite(rate) && rate >= 1.0 && rate <= double(INT_MAX); }

// Input is handed to the converter in pieces that keep its integer counts far from overflow.
constexpr qsizetype kMaxPiece = 1 << 22;

}  // namespace

void MonoResampler::ConverterDeleter::operator()(SwrContext* context) const { swr_free(&context); }

MonoResampler::MonoResampler(double outputRate) : m_outputRate(outputRate) {}

MonoResampler::~MonoResampler() = default;

qint64 MonoResampler::outputCapacity(qint64 count, double sampleRate, double outputRate) {
    return qint64(outputRate * double(count) / sampleRate + 64.0);
}

QList<float> MonoResampler::convert(const QList<float>& samples, double sampleRate) {
    if (sampleRate == m_outputRate) return samples;
    if (!usableRate(sampleRate) || !usableRate(m_outputRate)) return {};

    if (!m_converter || m_inputRate != sampleRate) {
        // A new rate replaces the converter together with whatever it still held.
        m_converter.reset();
        SwrContext* context = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        const int made = swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, int(std::lround(m_outputRate)), &mono,
                                             AV_SAMPLE_FMT_FLT, int(std::lround(sampleRate)), 0, nullptr);
        if (made < 0 || !context) return {};
        std::unique_ptr<SwrContext, ConverterDeleter> converter(context);
        if (swr_init(converter.get()) < 0) return {};
        m_converter = std::move(converter);
        m_inputRate = sampleRate;
    }

    QList<float> output;
    qsizetype written = 0;
    qsizetype offset = 0;
    do {
        const qsizetype piece = std::min(kMaxPiece, samples.size() - offset);
        // Room for this piece's share and what the converter may still hold back.
        const qsizetype room = outputCapacity(piece, sampleRate, m_outputRate);
        output.resize(written + room);
        const auto* in = reinterpret_cast<const uint8_t*>(samples.constData() + offset);
        auto* out = reinterpret_cast<uint8_t*>(output.data() + written);
        const int produced = swr_convert(m_converter.get(), &out, int(room), &in, int(piece));
        if (produced > 0) written += produced;
        offset += piece;
    } while (offset < samples.size());
    output.resize(written);
    return output;
}
