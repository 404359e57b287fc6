#pragma once

#include <vector>

// Where the presenter is reading now. Recognisers report words late and in bursts; the
// predictor learns the reading rate from the confirmations of the last few seconds and
// extrapolates from the last confirmed word, within limits. Times are seconds of the scroll
// engine's clock.
struct ReadingPredictor {
    struct Confirmation {
        double time = 0;
        double word = 0;
        friend bool operator==(const Confirmation&, const Confirmation&) = default;
    };

    double lead = 4.0;               // words the prediction may run ahead of the confirmed word
    double stallLead = 8.0;          // the most it may run ahead while the tracker stalls on a word
    double stallDelay = 1.2;         // seconds after a confirmation before the lead starts to grow
    double minRate = 1.0;            // learned reading rate limits, words per second
    double maxRate = 4.5;
    bool countsSpokenTime = true;    // elapsed time is speaking time rather than clock time
    double latency = 1.0;            // recognition delay assumed behind every confirmation, seconds
    double confirmedWord = -1;       // last confirmed word (whole number); −1 = none yet
    double confirmedAt = 0;          // clock time of that confirmation
    double rate = 2.3;               // learned reading rate, words per second
    std::vector<Confirmation> history;  // confirmations of the last 5 seconds, oldest first
    double spokenSinceConfirm = 0;   // seconds of speech since the last confirmation
    double underlineLead = 1.0;      // words the underline may run ahead of the confirmed word

    // A new matched word at time `at`. A repeat of the confirmed word changes nothing.
    void confirm(int word, double at);

    // The word position the presenter is expected to be at (fractional). `recentWords`: the
    // tracker reported recognised words within the last 0.8 s.
    double predictedWord(double now, bool speaking, bool recentWords) const;

    // The word to underline; −1 before the first confirmation.
    int underlinedWord(double now, bool speaking) const;

    // Back to the initial values, keeping `lead`, `stallLead` and `latency`.
    void reset();

    friend bool operator==(const ReadingPredictor&, const ReadingPredictor&) = default;

private:
    double elapsed(double now) const;
};
