#pragma once

#include "Platform/Whisper/WhisperTokenizer.h"

#include <string>
#include <utility>
#include <vector>

// Word times from a decoded window, by the method of Whisper's reference implementation: the
// cross-attention scores of the model's alignment heads over the prompt, the text and the end
// token are turned into probabilities over the audio positions, normalised across the tokens,
// median-filtered along the positions and averaged over the heads; a dynamic time warping of
// the text's rows against the positions then gives where each token begins, and a word spans
// from its first token's start to the next word's. Pure.
namespace WhisperAlignment {

inline constexpr int kMedianWidth = 7;
inline constexpr double kPositionsPerSecond = 50.0;

struct Word {
    std::string text;
    std::vector<int> tokens;
    double start = 0.0;  // seconds from the window's start
    double end = 0.0;
};

// The path of least total cost through a [rows][columns] matrix from the first cell to the
// last, moving down, right or diagonally: the row and column of every cell on it, in order.
std::pair<std::vector<int>, std::vector<int>> dtw(const std::vector<double>& cost, int rows, int columns);

// Each row of a [rows][columns] matrix through a running median of `width` values, the row
// mirrored at its ends; rows no longer than width ÷ 2 stay as they are.
std::vector<double> medianFilter(const std::vector<double>& values, int rows, int columns, int width);

// The words of tokens: pieces that decode to whole characters, a new word at a piece that
// begins with a space, is punctuation or is a special token (at or above `endToken`).
std::vector<Word> splitToWordTokens(const WhisperTokenizer& tokenizer, const std::vector<int>& tokens, int endToken);

// The words of `textTokens` with their times. `scores` holds one [tokens][positions] matrix a
// head, over the prompt (whose first `startLength` tokens are the start sequence), the text and
// the end token; only the first `audioPositions` positions are used.
std::vector<Word> wordTimes(const std::vector<std::vector<float>>& scores, int positions, int audioPositions,
                            int promptLength, int startLength, const WhisperTokenizer& tokenizer,
                            const std::vector<int>& textTokens, int endToken);

}  // namespace WhisperAlignment
