/*
 * Extrapolates the reading position from confirmed words: confirm() moves the anchor and adjusts
 * the rate, and the two const queries add a capped advance to that anchor.
 */
#include "ReadingPredictor.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kHistorySeconds = 5.0;
constexpr double kMinRateSpan = 1.5;
}  // namespace

void ReadingPredictor::confirm(int word, double at) {
    const double w = word;
    if (w == confirmedWord) return;
    confirmedWord = w;
    confirmedAt = at;
    spokenSinceConfirm = 0;

    history.push_back({at, w});
    std::erase_if(history, [at](const Confirmation& c) { return at - c.time > kHistorySeconds; });

    // The entry just pushed has age 0 and survives the erase, so front() exists.
    const Confirmation& first = history.front();
    const double span = at - first.time;
    if (span >= kMinRateSpan && first.word < w) {
        const double measured = std::clamp((w - first.word) / span, minRate, maxRate);
        // Each measurement closes half the gap: 6 words in 2 s measure 3.0, taking a rate of 2.3
        // to 2.65.
        rate += 0.5 * (measured - rate);
    }
}

double ReadingPredictor::elapsed(double now) const {
    return countsSpokenTime ? spokenSinceConfirm : std::max(now - confirmedAt, 0.0);
}

double ReadingPredictor::predictedWord(double now, bool speaking, bool recentWords) const {
    if (confirmedWord < 0 || !speaking) return confirmedWord;
    const double e = elapsed(now);
    double cap = std::min(lead, stallLead);
    // With the defaults and e = 2.2 the cap is 4 + 2.3 * 1.0 = 6.3 words, which limits the raw
    // advance of 2.3 * 3.2 = 7.36.
    if (recentWords && e > stallDelay) cap = std::min(lead + rate * (e - stallDelay), stallLead);
    return confirmedWord + std::min(rate * (e + latency), cap);
}

int ReadingPredictor::underlinedWord(double now, bool speaking) const {
    if (confirmedWord < 0 || !speaking) return int(confirmedWord);
    const double e = elapsed(now);
    return int(std::floor(confirmedWord + std::min(rate * (e + latency), underlineLead)));
}

void ReadingPredictor::reset() {
    ReadingPredictor fresh;
    fresh.lead = lead;
    fresh.stallLead = stallLead;
    fresh.latency = latency;
    *this = std::move(fresh);
}
