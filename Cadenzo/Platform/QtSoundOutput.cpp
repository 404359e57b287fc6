/*
 * Plays sound pulled from a callback on the default output device. start() picks a format, opens
 * the sink and starts a timer; at each tick feed() measures the free room, pulls that many mono
 * frames and writes them converted. The sink, its device pointer, the timer and the callback are
 * dropped together by stop(), and the other methods take a null sink as stopped. The timer needs a
 * running event loop on the thread that called start().
 */
#include "SoundOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <optional>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// How often the device's free room is filled.
constexpr int kFeedMs = 10;

// Plays the source's mono floats in the device's format, every channel the same: the sink is
// fed as it makes room, from a timer on the main thread.
class QtSoundOutput final : public SoundOutput {
public:
    ~QtSoundOutput() override { stop(); }

    bool start(int sampleRate, Pull pull) override {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return false;
        std::optional<QAudioFormat> chosen;
        // The first supported combination wins: float before 16 bits, then mono before stereo. The
        // sample rate is not negotiated, so a device that refuses all four makes start() fail.
        for (const QAudioFormat::SampleFormat sampleFormat : {QAudioFormat::Float, QAudioFormat::Int16}) {
            for (const int channels : {1, 2}) {
                QAudioFormat format;
                format.setSampleRate(sampleRate);
                format.setChannelCount(channels);
                format.setSampleFormat(sampleFormat);
                if (!chosen && device.isFormatSupported(format)) chosen = format;
            }
        }
        if (!chosen) return false;
        m_format = *chosen;
        m_pull = std::move(pull);
        m_sink = std::make_unique<QAudioSink>(device, m_format);
        // The bytes of 1,000,000 microseconds: stereo floats at 48000 Hz make 48000 * 2 * 4 =
        // 384000.
        m_bytesPerSecond = m_format.bytesForDuration(1000000);
        m_device = m_sink->start();
        if (!m_device) {
            stop();
            return false;
        }
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { feed(); });
        m_timer->start(kFeedMs);
        // Fills the buffer at once instead of waiting for the first tick.
        feed();
        return true;
    }

    void setPaused(bool paused) override {
        if (!m_sink) return;
        if (paused) m_sink->suspend();
        else m_sink->resume();
    }

    void stop() override {
        // The timer goes first, so no tick meets a sink being torn down. m_device belongs to the
        // sink and would dangle after the reset.
        m_timer.reset();
        if (m_sink) m_sink->stop();
        m_sink.reset();
        m_device = nullptr;
        m_pull = nullptr;
    }

    double playedSeconds() const override {
        if (!m_sink) return 0.0;
        // What was handed to the device, less what still waits in its buffer.
        const double handed = double(m_sink->processedUSecs()) / 1e6;
        // With 1.5 s handed over and 38400 bytes waiting at 384000 bytes per second, 1.4 s have
        // been played.
        const double waiting =
            m_bytesPerSecond > 0 ? double(std::max<qsizetype>(0, m_sink->bufferSize() - m_sink->bytesFree())) / m_bytesPerSecond : 0.0;
        return std::max(0.0, handed - waiting);
    }

private:
    void feed() {
        if (!m_sink || !m_device || !m_pull) return;
        const int frameBytes = m_format.bytesPerFrame();
        // Whole frames only: 4100 free bytes at 8 bytes per frame give 512 frames, and 4 bytes
        // stay free.
        const auto frames = std::size_t(frameBytes > 0 ? m_sink->bytesFree() / frameBytes : 0);
        if (frames == 0) return;
        // Zeroed first, so that frames the callback leaves unwritten are silent.
        m_mono.assign(frames, 0.0f);
        m_pull(m_mono.data(), frames);
        const int channels = m_format.channelCount();
        m_bytes.resize(qsizetype(frames) * frameBytes);
        char* data = m_bytes.data();
        for (std::size_t i = 0; i < frames; ++i) {
            // A sample that is not a number (a damaged file's audio) plays as silence.
            const float value = std::isfinite(m_mono[i]) ? std::clamp(m_mono[i], -1.0f, 1.0f) : 0.0f;
            for (int c = 0; c < channels; ++c) {
                // Channels are interleaved: in 16-bit stereo, frame 3, channel 1 starts at byte (3
                // * 2 + 1) * 2 = 14.
                char* at = data + (i * std::size_t(channels) + std::size_t(c)) * std::size_t(m_format.bytesPerSample());
                if (m_format.sampleFormat() == QAudioFormat::Float) {
                    std::memcpy(at, &value, sizeof value);
                } else {
                    // The clamp above keeps this within -32767 to 32767, so the conversion cannot
                    // overflow.
                    const auto sample = qint16(value * 32767.0f);
                    std::memcpy(at, &sample, sizeof sample);
                }
            }
        }
        m_device->write(m_bytes);
    }

    QAudioFormat m_format;
    Pull m_pull;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_device = nullptr;  // the sink's
    std::unique_ptr<QTimer> m_timer;
    qint64 m_bytesPerSecond = 0;
    std::vector<float> m_mono;
    QByteArray m_bytes;
};

}  // namespace

std::unique_ptr<SoundOutput> makeSystemSoundOutput() { return std::make_unique<QtSoundOutput>(); }
