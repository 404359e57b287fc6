/*
 * Runs a prompt through the decoder, then repeatedly picks the highest logit and feeds it back,
 * adding up log probabilities on the way.
 */
#include "Platform/Whisper/WhisperGreedySearch.h"

#include "Platform/Whisper/WhisperDecoder.h"
#include "Platform/Whisper/WhisperKernels.h"

#include <algorithm>
#include <cmath>

namespace {

// Subtracting the largest logit first keeps each exponent at or below zero, so nothing overflows:
// two logits of 100 give 100 + ln 2.
double logSumExp(const float* logits, size_t count) {
    const float top = *std::max_element(logits, logits + count);
    thread_local std::vector<float> exponentials;
    // A copy, because expSum overwrites its input.
    exponentials.assign(logits, logits + count);
    return top + std::log(double(WhisperKernels::best().expSum(exponentials.data(), count, top)));
}

}  // namespace

WhisperGreedySearch WhisperGreedySearch::run(WhisperDecoder& decoder, const std::vector<int>& prompt, int startIndex,
                                             int sampleLength, int endToken, std::optional<int> noSpeechToken) {
    WhisperGreedySearch result;
    // Every row is needed, since the no-speech probability is read at startIndex and not at the
    // last token.
    const std::vector<float> all = decoder.forward(prompt, true);
    const size_t vocabulary = all.size() / prompt.size();
    if (noSpeechToken && *noSpeechToken >= 0 && size_t(*noSpeechToken) < vocabulary) {
        const float* atStart = &all[size_t(startIndex) * vocabulary];
        result.noSpeechProb = std::exp(double(atStart[*noSpeechToken]) - logSumExp(atStart, vocabulary));
    }
    std::vector<float> logits(all.end() - long(vocabulary), all.end());
    result.firstLogits = logits;
    const int limit = std::min(sampleLength, decoder.capacity() - int(prompt.size()));
    for (int step = 0; step < limit; ++step) {
        const int next = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        result.sumLogProb += double(logits[size_t(next)]) - logSumExp(logits.data(), vocabulary);
        if (next == endToken) break;
        result.tokens.push_back(next);
        // After the last allowed token no further logits would be read, so that decoder pass is
        // skipped.
        if (step + 1 < limit) logits = decoder.forward({next}, false);
    }
    return result;
}
