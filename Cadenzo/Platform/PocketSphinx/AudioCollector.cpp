#include "AudioCollector.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The floor under the noise level (−100 dBFS), so digital silence does not make every
// rounding error count as sound.
constexpr double kLowestNoise = 1e-5;

double rootMeanSquare(std::span<const float> samples) {
    double sum = 0.0;
    for (const float s : samples)
        if (std::isfinite(s)) sum += double(s) * double(s);
    return std::sqrt(sum / double(samples.size()));
}

}  // namespace

void AudioCollector::hear(std::span<const float> samples, double sampleRate) {
    if (samples.empty()) return;
    const double level = rootMeanSquare(samples);
    const double seconds = double(samples.size()) / sampleRate;
    const bool sound = m_noise >= 0.0 && level > kSoundOverNoise * m_noise;
    if (m_noise < 0.0 || level < m_noise) m_noise = std::max(level, kLowestNoise);
    else m_noise *= std::pow(10.0, kNoiseRiseDecibelsPerSecond * seconds / 20.0);
    m_secondsSinceSound = sound ? 0.0 : m_secondsSinceSound + seconds;
}

std::vector<AudioCollector::Piece> AudioCollector::add(std::span<const float> samples, double sampleRate) {
    std::vector<Piece> complete;
    if (m_collecting.sampleRate != sampleRate) {
        if (auto piece = take()) complete.push_back(std::move(*piece));
        m_collecting.sampleRate = sampleRate;
    }
    // Sound makes the short length apply at once: a long quiet piece it joins goes out with it.
    if (m_quietSeconds > m_minimumSeconds) hear(samples, sampleRate);
    m_collecting.samples.insert(m_collecting.samples.end(), samples.begin(), samples.end());
    const double length = m_secondsSinceSound < kHoldAfterSoundSeconds ? m_minimumSeconds : m_quietSeconds;
    if (double(m_collecting.samples.size()) >= length * sampleRate)
        if (auto piece = take()) complete.push_back(std::move(*piece));
    return complete;
}

std::optional<AudioCollector::Piece> AudioCollector::take() {
    if (m_collecting.samples.empty()) return std::nullopt;
    Piece piece{std::exchange(m_collecting.samples, {}), m_collecting.sampleRate};
    return piece;
}
