/*
 * Derives a noise floor and a speech level from two sets of measured frames by sorting their
 * levels and picking by rank.
 */
#include "MicrophoneCalibration.h"

#include <algorithm>
#include <cmath>

std::optional<MicrophoneCalibration::Result> MicrophoneCalibration::result(const std::vector<VoiceFrame>& quiet,
                                                                           const std::vector<VoiceFrame>& speech) {
    // Frames of broken samples (a NaN or infinite level) carry no measurement.
    std::vector<double> levels;
    for (const auto& f : quiet)
        if (std::isfinite(f.db)) levels.push_back(f.db);
    if (levels.empty()) return std::nullopt;
    std::sort(levels.begin(), levels.end());
    // Sorted levels of −62, −60, −58 and −50 give index 2, so −58.
    const double floor = levels[levels.size() / 2];

    std::vector<double> voiced;
    for (const auto& f : speech)
        if (f.isVoiced && std::isfinite(f.db)) voiced.push_back(f.db);
    std::sort(voiced.begin(), voiced.end());
    // Ten voiced levels give index 8, the ninth lowest; a factor below 1 keeps the index inside
    // the list.
    double speechDB = voiced.empty() ? floor + 30.0 : voiced[static_cast<std::size_t>(voiced.size() * 0.8)];
    speechDB = std::max(speechDB, floor + 12.0);
    return Result{floor, speechDB};
}
