#pragma once

#include "VoiceFollowing/VoiceTap.h"

#include <vector>

// The microphone's tap as the word tracker sees it: the sink it holds and a speaking flag the
// test sets.
class FakeVoiceTap final : public VoiceTap {
public:
    void setSink(AudioSink sink) override {
        ++sinkChanges;
        this->sink = std::move(sink);
    }
    bool isSpeaking() const override { return speaking; }

    // One captured block, as the audio thread would hand it over.
    bool deliver(std::vector<float> samples, double sampleRate) const {
        if (!sink) return false;
        sink(samples, sampleRate);
        return true;
    }

    AudioSink sink;
    bool speaking = false;
    int sinkChanges = 0;
};
