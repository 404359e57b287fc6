#include "SoundOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Reads the source's mono floats and writes them in the device's format, every channel the same.
class PullDevice final : public QIODevice {
public:
    PullDevice(SoundOutput::Pull pull, QAudioFormat format) : m_pull(std::move(pull)), m_format(format) {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 16; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const int frameBytes = m_format.bytesPerFrame();
        if (frameBytes <= 0 || !m_pull) return 0;
        const auto frames = std::size_t(maxSize / frameBytes);
        if (frames == 0) return 0;
        m_mono.assign(frames, 0.0f);
        m_pull(m_mono.data(), frames);
        const int channels = m_format.channelCount();
        for (std::size_t i = 0; i < frames; ++i) {
            const float value = std::clamp(m_mono[i], -1.0f, 1.0f);
            for (int c = 0; c < channels; ++c) {
                char* at = data + (i * std::size_t(channels) + std::size_t(c)) * std::size_t(m_format.bytesPerSample());
                if (m_format.sampleFormat() == QAudioFormat::Float) {
                    std::memcpy(at, &value, sizeof value);
                } else {
                    const auto sample = qint16(value * 32767.0f);
                    std::memcpy(at, &sample, sizeof sample);
                }
            }
        }
        return qint64(frames) * frameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    SoundOutput::Pull m_pull;
    QAudioFormat m_format;
    std::vector<float> m_mono;
};

class QtSoundOutput final : public SoundOutput {
public:
    ~QtSoundOutput() override { stop(); }

    bool start(int sampleRate, Pull pull) override {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return false;
        std::optional<QAudioFormat> chosen;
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
        m_device = std::make_unique<PullDevice>(std::move(pull), *chosen);
        m_sink = std::make_unique<QAudioSink>(device, *chosen);
        m_bytesPerSecond = chosen->bytesForDuration(1000000);
        m_sink->start(m_device.get());
        if (m_sink->error() != QAudio::NoError && m_sink->state() == QAudio::StoppedState) {
            stop();
            return false;
        }
        return true;
    }

    void setPaused(bool paused) override {
        if (!m_sink) return;
        if (paused) m_sink->suspend();
        else m_sink->resume();
    }

    void stop() override {
        if (!m_sink) return;
        m_sink->stop();
        m_sink.reset();
        m_device.reset();
    }

    double playedSeconds() const override {
        if (!m_sink) return 0.0;
        // What was handed to the device, less what still waits in its buffer.
        const double handed = double(m_sink->processedUSecs()) / 1e6;
        const double waiting =
            m_bytesPerSecond > 0 ? double(std::max<qsizetype>(0, m_sink->bufferSize() - m_sink->bytesFree())) / m_bytesPerSecond : 0.0;
        return std::max(0.0, handed - waiting);
    }

private:
    std::unique_ptr<PullDevice> m_device;
    std::unique_ptr<QAudioSink> m_sink;
    qint64 m_bytesPerSecond = 0;
};

}  // namespace

std::unique_ptr<SoundOutput> makeSystemSoundOutput() { return std::make_unique<QtSoundOutput>(); }
