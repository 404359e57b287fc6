#include "SpeechPauses.h"

#include <algorithm>
#include <cmath>

namespace {

// How fast (dB a frame) the quiet level rises and the voice's level falls when nothing sets them:
// a room that grows noisier is followed within seconds.
constexpr double kDrift = 0.03;
// Where between the quiet and the voice a frame still counts as quiet.
constexpr double kQuietShare = 0.25;
constexpr double kLowest = -100.0;

}  // namespace

void SpeechPauses::feed(const short* samples, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const double x = double(samples[k]) / 32768.0;
        m_sum += x * x;
        if (++m_filled < kFrameSamples) continue;
        frameEnded(std::max(kLowest, 10.0 * std::log10(m_sum / kFrameSamples + 1e-12)));
        m_sum = 0.0;
        m_filled = 0;
    }
}

void SpeechPauses::frameEnded(double level) {
    if (!m_started) {
        m_quiet = m_voice = level;
        m_started = true;
    }
    m_quiet = std::min(level, m_quiet + kDrift);
    m_voice = std::max(level, m_voice - kDrift);
    const double contrast = m_voice - m_quiet;
    const bool quiet = contrast >= kLeastContrast && level <= m_quiet + kQuietShare * contrast;
    m_quietFrames = quiet ? m_quietFrames + 1 : 0;
}
