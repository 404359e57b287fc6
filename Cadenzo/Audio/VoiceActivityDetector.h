#pragma once

#include "VoiceFrame.h"

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Decides, frame by frame, whether the microphone hears the presenter speaking. Blocks of
// mono samples of any length are cut into non-overlapping frames of `frameLength()` samples;
// a frame is voiced when its level stands above the noise floor, it is periodic at a voice
// pitch, its energy is spread over time, enough of it lies in the speech band and it is not a
// single tone. Speech starts after a run of voiced frames and ends a fixed time after the
// last one.
//
// Used by one thread at a time (the audio thread in the application).
class VoiceActivityDetector {
public:
    struct Settings {
        double margin = 9.0;             // dB above the floor a voiced frame must be
        double voicing = 0.45;           // least normalised autocorrelation peak
        int onsetFrames = 3;             // voiced frames in a row that start speech
        double maxConcentration = 0.35;  // largest share of energy in the loudest eighth
        double minBandShare = 0.12;      // least share of energy in 300…3400 Hz
        double maxTonality = 0.97;       // largest share of band energy around one frequency
        double hangover = 0.6;           // seconds speech lasts after the last voiced frame
        std::optional<double> fixedFloorDB;  // a calibrated floor replaces the adaptive one
        std::optional<double> speechDB;      // a calibrated speech level, reference of `level`

        friend bool operator==(const Settings&, const Settings&) = default;
    };

    VoiceActivityDetector(double sampleRate, const Settings& settings);
    ~VoiceActivityDetector();
    VoiceActivityDetector(const VoiceActivityDetector&) = delete;
    VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

    // Appends the block, analyses every complete frame in order and returns the newest result
    // (the previous one when the block completes no frame).
    const VoiceFrame& process(std::span<const float> samples);

    const Settings& settings() const { return m_settings; }
    // Takes effect from the next analysed frame.
    void setSettings(const Settings& settings) { m_settings = settings; }

    double sampleRate() const { return m_sampleRate; }
    int frameLength() const { return m_frameLength; }
    const VoiceFrame& current() const { return m_current; }

private:
    struct Fft;

    void analyse(const float* frame);
    void spectralStep(double& periodicity, double& bandShare, double& tonality);
    double concentration() const;
    void updateFloor(double db);
    void trackSyllables(bool voiced, bool speaking, double db);
    double syllableRate() const;

    Settings m_settings;
    double m_sampleRate;
    int m_frameLength;
    double m_frameSeconds;
    int m_roomCapacity;      // 3 s worth of frames
    int m_speakingCapacity;  // 5 s worth of frames
    VoiceFrame m_current = VoiceFrame::idle();
    std::unique_ptr<Fft> m_fft;
    std::vector<float> m_window;
    std::vector<float> m_pending;
    std::size_t m_pendingStart = 0;
    std::vector<float> m_demeaned;
    int m_consecutiveVoiced = 0;
    double m_lastVoicedTime;
    double m_time = 0.0;
    double m_floorDB = -60.0;
    std::deque<double> m_envelope;
    double m_lastValley = 120.0;
    std::deque<double> m_peaks;
    std::deque<double> m_speakingTime;
    std::deque<double> m_roomLevels;
    std::vector<double> m_roomScratch;
    std::optional<double> m_risingFrom;
};
