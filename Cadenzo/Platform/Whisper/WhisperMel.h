#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class WhisperThreadPool;

// Whisper's log-mel spectrogram: 16 kHz audio, a 400-sample periodic Hann window every 160
// samples (frames centred on their hop, the start mirrored), power spectrum, Slaney-style mel
// filters, log10 clamped to 8 below the loudest value, then (x + 4) / 4.
class WhisperMel {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFftSize = 400;
    static constexpr int kHop = 160;
    static constexpr int kBins = kFftSize / 2 + 1;

    explicit WhisperMel(int melBins);
    ~WhisperMel();
    WhisperMel(const WhisperMel&) = delete;
    WhisperMel& operator=(const WhisperMel&) = delete;

    int melBins() const { return m_melBins; }

    // The spectrogram of `count` samples followed by silence, `frames` frames long, laid out
    // mel bin by mel bin ([melBins][frames]). The frames should cover the samples (at least
    // count / kHop of them): the loudest value is taken over the frames computed. With a pool,
    // blocks of frames are shared out over its threads.
    std::vector<float> compute(const float* samples, size_t count, size_t frames,
                               WhisperThreadPool* pool = nullptr) const;

    // The filter bank, [melBins][kBins].
    const std::vector<double>& filters() const { return m_filters; }

private:
    int m_melBins;
    std::vector<double> m_filters;
    std::vector<double> m_window;
    struct Plan;
    std::unique_ptr<Plan> m_plan;
};
