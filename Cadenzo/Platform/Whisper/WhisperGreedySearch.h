#pragma once

#include <optional>
#include <vector>

class WhisperDecoder;

// Greedy decoding at temperature 0: the prompt runs in one pass, then the most likely token is
// taken until the end token or the length limit. No token is suppressed.
struct WhisperGreedySearch {
    std::vector<int> tokens;        // after the prompt, without the end token
    double sumLogProb = 0;          // over the chosen tokens, the end token included
    double noSpeechProb = 0;        // probability of the no-speech token at the start token
    std::vector<float> firstLogits; // logits after the prompt

    // `decoder` must have just been started on a window. `startIndex` is the position of the start token in the prompt.
    static WhisperGreedySearch run(WhisperDecoder& decoder, const std::vector<int>& prompt, int startIndex,
                                   int sampleLength, int endToken, std::optional<int> noSpeechToken);
};
