/*
 * Wraps the given function in the shared holder that the audio thread calls.
 */
#include "VoiceInputTap.h"

void VoiceInputTap::setSink(AudioSink sink) {
    // Wrapped, an empty function would pass deliver()'s check and throw when called.
    if (!sink) {
        m_state.setSink(nullptr);
        return;
    }
    auto audioSink = std::make_shared<VoiceAudioSink>();
    audioSink->call = [sink = std::move(sink)](std::vector<float> samples, double sampleRate) { sink(samples, sampleRate); };
    m_state.setSink(std::move(audioSink));
}

bool VoiceInputTap::isSpeaking() const { return m_state.output().isSpeaking; }
