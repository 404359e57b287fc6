#pragma once

#include "VoiceActivityDetector.h"
#include "VoiceAudioSink.h"
#include "VoiceFrame.h"

#include "Platform/AudioBackend.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What the audio thread shares with the main thread. The newest frame, the settings waiting
// for the detector and the audio sink sit behind one lock each; no lock is taken while
// another is held, and the sink is called outside every lock. The detector and its initial
// settings belong to the audio thread while a capture runs; the main thread touches them only
// in configure(), before a capture starts.
class VoiceTapState {
public:
    // Main thread, any time.
    VoiceFrame output() const;
    void publish(const VoiceFrame& frame);
    // The detector takes these before analysing the next block; a newer call replaces an
    // older one that was not taken yet.
    void setPendingSettings(const VoiceActivityDetector::Settings& settings);
    // Installs (or with null removes) the sink that receives every block's samples.
    void setSink(std::shared_ptr<const VoiceAudioSink> sink);
    std::shared_ptr<const VoiceAudioSink> sink() const;

    // Main thread, while no capture runs: the next block builds a fresh detector from these.
    void configure(const VoiceActivityDetector::Settings& settings);

    // Audio thread: one captured block. Blocks without samples, channels or a sample rate
    // are ignored.
    void process(const AudioBlock& block);
    // Audio thread: analyses mono samples, hands them to the sink, then publishes the frame.
    void deliver(const float* samples, int count, double sampleRate);
    // Audio thread: whether the last frame analysed heard a voice, or speech not yet over: what
    // its listeners must hear without delay.
    bool hearsVoice() const { return m_hearsVoice; }

private:
    void ensureDetector(double sampleRate);

    mutable std::mutex m_outputLock;
    VoiceFrame m_output = VoiceFrame::idle();
    std::mutex m_pendingLock;
    std::optional<VoiceActivityDetector::Settings> m_pendingSettings;
    mutable std::mutex m_sinkLock;
    std::shared_ptr<const VoiceAudioSink> m_sink;

    std::unique_ptr<VoiceActivityDetector> m_detector;
    VoiceActivityDetector::Settings m_initialSettings;
    std::vector<float> m_channel;
    bool m_hearsVoice = false;
};
