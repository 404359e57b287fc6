/*
 * Reduces each captured block to one channel, runs the voice detector over it and leaves the
 * result for the main thread. process() readies the detector and applies waiting settings, then
 * deliver() analyses, feeds the sink and publishes. Detection itself runs without a lock.
 */
#include "VoiceTapState.h"

#include <cmath>

VoiceFrame VoiceTapState::output() const {
    std::lock_guard lock(m_outputLock);
    return m_output;
}

void VoiceTapState::publish(const VoiceFrame& frame) {
    std::lock_guard lock(m_outputLock);
    m_output = frame;
}

void VoiceTapState::setPendingSettings(const VoiceActivityDetector::Settings& settings) {
    std::lock_guard lock(m_pendingLock);
    m_pendingSettings = settings;
}

void VoiceTapState::setSink(std::shared_ptr<const VoiceAudioSink> sink) {
    std::lock_guard lock(m_sinkLock);
    m_sink = std::move(sink);
}

std::shared_ptr<const VoiceAudioSink> VoiceTapState::sink() const {
    std::lock_guard lock(m_sinkLock);
    return m_sink;
}

void VoiceTapState::configure(const VoiceActivityDetector::Settings& settings) {
    // Without a detector, ensureDetector() must build one from the new settings, and nothing
    // learned in the previous capture carries over.
    m_detector.reset();
    m_initialSettings = settings;
}

void VoiceTapState::ensureDetector(double sampleRate) {
    if (!m_detector || m_detector->sampleRate() != sampleRate)
        m_detector = std::make_unique<VoiceActivityDetector>(sampleRate, m_initialSettings);
}

void VoiceTapState::process(const AudioBlock& block) {
    const int channels = block.format.channels;
    const double rate = block.format.sampleRate;
    if (!block.samples || block.frames < 1 || channels < 1) return;
    // A block without a real sample rate cannot be analysed or resampled downstream.
    if (!std::isfinite(rate) || rate <= 0.0) return;

    ensureDetector(rate);
    std::optional<VoiceActivityDetector::Settings> pending;
    {
        std::lock_guard lock(m_pendingLock);
        // Swapping with an empty optional takes and clears the settings in one step, so they are
        // applied once.
        pending.swap(m_pendingSettings);
    }
    if (pending) m_detector->setSettings(*pending);

    // The loudest channel; on equal sums the lower index wins.
    int loudest = 0;
    if (channels > 1) {
        // Below any sum of squares, so channel 0 wins when all are silent.
        double best = -1.0;
        for (int c = 0; c < channels; ++c) {
            double squares = 0.0;
            for (int f = 0; f < block.frames; ++f) {
                // Samples are interleaved: with 2 channels, frame 3 of channel 1 is at index 7.
                const double v = block.samples[static_cast<std::size_t>(f) * channels + c];
                squares += v * v;
            }
            if (squares > best) {
                best = squares;
                loudest = c;
            }
        }
    }
    m_channel.resize(static_cast<std::size_t>(block.frames));
    for (int f = 0; f < block.frames; ++f) m_channel[f] = block.samples[static_cast<std::size_t>(f) * channels + loudest];
    deliver(m_channel.data(), block.frames, rate);
}

void VoiceTapState::deliver(const float* samples, int count, double sampleRate) {
    if (count < 1) return;
    ensureDetector(sampleRate);
    const VoiceFrame frame = m_detector->process(std::span<const float>(samples, static_cast<std::size_t>(count)));
    m_hearsVoice = frame.isSpeaking || frame.isVoiced;
    // The local pointer keeps the sink alive during the call, so a sink replaced meanwhile may
    // still receive this block.
    if (const auto receiver = sink(); receiver && receiver->call)
        receiver->call(std::vector<float>(samples, samples + count), sampleRate);
    publish(frame);
}
