#include "AudioCollector.h"

#include <utility>

std::vector<AudioCollector::Piece> AudioCollector::add(std::span<const float> samples, double sampleRate) {
    std::vector<Piece> complete;
    if (m_collecting.sampleRate != sampleRate) {
        if (auto piece = take()) complete.push_back(std::move(*piece));
        m_collecting.sampleRate = sampleRate;
    }
    m_collecting.samples.insert(m_collecting.samples.end(), samples.begin(), samples.end());
    if (double(m_collecting.samples.size()) >= m_minimumSeconds * sampleRate)
        if (auto piece = take()) complete.push_back(std::move(*piece));
    return complete;
}

std::optional<AudioCollector::Piece> AudioCollector::take() {
    if (m_collecting.samples.empty()) return std::nullopt;
    Piece piece{std::exchange(m_collecting.samples, {}), m_collecting.sampleRate};
    return piece;
}
