#pragma once

#include "VoiceFrame.h"

#include <optional>
#include <vector>

// Turns the frames read during a calibration (a quiet phase, then a speaking phase) into a
// fixed noise floor and a speech level for the detector.
struct MicrophoneCalibration {
    struct Result {
        double floorDB = 0.0;
        double speechDB = 0.0;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Floor: the median level of the quiet frames (the upper one of an even count). Speech:
    // the 80th percentile of the voiced speaking-phase frames, floor + 30 without any, and at
    // least floor + 12. None without a quiet frame.
    static std::optional<Result> result(const std::vector<VoiceFrame>& quiet, const std::vector<VoiceFrame>& speech);
};
