#pragma once

#include "VoiceFollowing/TrackingEngineChoice.h"

#include <QString>

#include <optional>

// The voice and tracking preferences under the "voice." keys, read in one call with the
// defaults that apply when a key was never written. Nothing caches it: every consumer loads
// it afresh.
struct VoiceSettings {
    std::optional<QString> deviceUID;          // the chosen microphone; absent: the default input
    double margin = 9.0;                       // dB above the floor a voiced frame must be
    std::optional<double> calibratedFloorDB;
    std::optional<double> calibratedSpeechDB;
    bool followVoice = true;                   // voice-driven scrolling
    bool adaptiveSpeed = true;                 // pace follows the syllable rate
    int silenceHintSeconds = 6;                // 0 turns the hint off
    bool trackWords = true;                    // word-by-word following
    std::optional<TrackingEngineChoice> trackingEngine;   // absent: the automatic choice

    // Reads the application's settings store. Never fails.
    static VoiceSettings load();

    friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};
