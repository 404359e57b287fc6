#pragma once

// One result of the voice-activity detector: how loud the current frame is, whether the
// presenter is speaking, and the measures behind that decision.
struct VoiceFrame {
    double db = -120.0;          // frame level, dB (RMS of the demeaned frame, at least 1e-7)
    double level = 0.0;          // 0…1 between the noise floor and the speech reference; 0 when not speaking
    bool isSpeaking = false;     // speaking decision after onset and hangover
    bool isVoiced = false;       // this frame passed all five voice tests
    double syllableRate = 0.0;   // syllables per second over the last 5 s: 0, or 1.5…9.0
    double floorDB = -60.0;      // noise floor in force for this frame, dB
    double bandShare = 0.0;      // share of spectral energy between 300 and 3400 Hz
    double tonality = 0.0;       // share of that band energy around its strongest bin

    // What a detector reports before its first frame, and voice input while not capturing.
    static constexpr VoiceFrame idle() { return VoiceFrame{}; }

    friend bool operator==(const VoiceFrame&, const VoiceFrame&) = default;
};
