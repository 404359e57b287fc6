#pragma once

#include <cstddef>

// How much of the encoder's 30 s context a window is encoded with. Whisper pads every window
// to 30 s (1500 encoder positions); a 4 s window would then spend seven eighths of the encoder
// on silence. We encode the window's own positions plus one second of the silence after it
// (50 positions), which keeps the end of speech visible to the model, and never more than
// the model's context. The decoder's cross-attention sees the same positions.
namespace WhisperAudioContext {

constexpr int kSamplesPerPosition = 320;   // two spectrogram hops of 160 samples
constexpr int kTrailingPositions = 50;     // one second of trailing silence

inline int positions(size_t samples, int maxPositions) {
    const size_t own = (samples + kSamplesPerPosition - 1) / kSamplesPerPosition;
    const size_t wanted = own + kTrailingPositions;
    return wanted < size_t(maxPositions) ? int(wanted) : maxPositions;
}

}  // namespace WhisperAudioContext
