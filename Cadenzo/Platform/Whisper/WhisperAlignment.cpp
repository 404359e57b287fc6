/*
 * Finds when each word was spoken by matching text tokens to audio positions. wordTimes() drives
 * the rest: it turns the attention scores into one averaged matrix, smoothing each head with
 * medianFilter(), and gives the negated matrix to dtw() as costs. The position at which the path
 * enters a row becomes that row's time. splitToWordTokens() then groups the tokens, and the group
 * sizes pick the times that bound each word. No state is kept between calls.
 */
#include "Platform/Whisper/WhisperAlignment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace WhisperAlignment {

namespace {

constexpr char kPunctuation[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

std::string stripped(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return text.substr(first, last - first + 1);
}

bool isPunctuation(const std::string& text) {
    const std::string core = stripped(text);
    // As a substring of the punctuation characters, the way the reference tests it.
    return std::string(kPunctuation).find(core) != std::string::npos;
}

}  // namespace

std::pair<std::vector<int>, std::vector<int>> dtw(const std::vector<double>& cost, int rows, int columns) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::size_t width = std::size_t(columns) + 1;
    // The table has an extra row and column before the matrix. Only their shared corner is set to
    // zero and the rest of that border stays infinite, so a finite path has to begin at the first
    // cell.
    std::vector<double> total((std::size_t(rows) + 1) * width, infinity);
    std::vector<signed char> trace(total.size(), -1);
    total[0] = 0.0;
    for (int j = 1; j <= columns; ++j) {
        for (int i = 1; i <= rows; ++i) {
            const double c0 = total[std::size_t(i - 1) * width + std::size_t(j - 1)];
            const double c1 = total[std::size_t(i - 1) * width + std::size_t(j)];
            const double c2 = total[std::size_t(i) * width + std::size_t(j - 1)];
            double c;
            signed char t;
            if (c0 < c1 && c0 < c2) c = c0, t = 0;
            else if (c1 < c0 && c1 < c2) c = c1, t = 1;
            else c = c2, t = 2;
            total[std::size_t(i) * width + std::size_t(j)] = cost[std::size_t(i - 1) * std::size_t(columns) + std::size_t(j - 1)] + c;
            trace[std::size_t(i) * width + std::size_t(j)] = t;
        }
    }
    // The border's directions lead the walk back to the corner: left along the top row, up along
    // the first column.
    for (std::size_t j = 0; j < width; ++j) trace[j] = 2;
    for (int i = 0; i <= rows; ++i) trace[std::size_t(i) * width] = 1;
    std::vector<int> rowPath, columnPath;
    // The walk starts at the last cell and follows the stored moves backwards, hence the reversal
    // afterwards. For the 2 by 2 costs 1, 9, 9, 1 it yields rows 0, 1 and columns 0, 1, at a total
    // of 2.
    int i = rows, j = columns;
    while (i > 0 || j > 0) {
        rowPath.push_back(i - 1);
        columnPath.push_back(j - 1);
        const signed char t = trace[std::size_t(i) * width + std::size_t(j)];
        if (t == 0) --i, --j;
        else if (t == 1) --i;
        else --j;
    }
    std::reverse(rowPath.begin(), rowPath.end());
    std::reverse(columnPath.begin(), columnPath.end());
    return {rowPath, columnPath};
}

std::vector<double> medianFilter(const std::vector<double>& values, int rows, int columns, int width) {
    const int pad = width / 2;
    // Mirroring reaches up to `pad` cells past an end, so a row of `pad` cells or fewer would be
    // indexed outside itself.
    if (columns <= pad) return values;
    std::vector<double> out(values.size());
    std::vector<double> window(static_cast<std::size_t>(width));
    for (int r = 0; r < rows; ++r) {
        const double* row = &values[std::size_t(r) * std::size_t(columns)];
        for (int c = 0; c < columns; ++c) {
            for (int k = 0; k < width; ++k) {
                int at = c + k - pad;
                // With 10 columns and width 7, column 0 takes cells 3, 2, 1, 0, 1, 2, 3 and column
                // 9 takes 6, 7, 8, 9, 8, 7, 6.
                if (at < 0) at = -at;
                if (at >= columns) at = 2 * (columns - 1) - at;
                window[std::size_t(k)] = row[at];
            }
            std::nth_element(window.begin(), window.begin() + pad, window.end());
            out[std::size_t(r) * std::size_t(columns) + std::size_t(c)] = window[std::size_t(pad)];
        }
    }
    return out;
}

std::vector<Word> splitToWordTokens(const WhisperTokenizer& tokenizer, const std::vector<int>& tokens, int endToken) {
    static const std::string kReplacement = "\xEF\xBF\xBD";
    std::vector<Word> words;
    std::vector<int> current;
    for (int token : tokens) {
        current.push_back(token);
        const std::string piece = tokenizer.decode(current, false);
        // A character's bytes can be spread over several tokens. Until all are there the text
        // decodes with the replacement character U+FFFD, so tokens keep collecting.
        if (piece.find(kReplacement) != std::string::npos) continue;
        const bool special = current.front() >= endToken;
        const bool withSpace = !piece.empty() && piece.front() == ' ';
        // The first piece opens a word whatever it is, since there is no earlier one to extend.
        // The pieces " play", "ing" and "," become the words " playing" and ",".
        if (special || withSpace || isPunctuation(piece) || words.empty()) {
            words.push_back({piece, current, 0.0, 0.0});
        } else {
            words.back().text += piece;
            words.back().tokens.insert(words.back().tokens.end(), current.begin(), current.end());
        }
        current.clear();
    }
    return words;
}

std::vector<Word> wordTimes(const std::vector<std::vector<float>>& scores, int positions, int audioPositions,
                            int promptLength, int startLength, const WhisperTokenizer& tokenizer,
                            const std::vector<int>& textTokens, int endToken) {
    const int tokens = promptLength + int(textTokens.size()) + 1;
    const int frames = std::clamp(audioPositions, 1, positions);
    if (scores.empty() || textTokens.empty()) return {};
    for (const auto& head : scores)
        if (head.size() != std::size_t(tokens) * std::size_t(positions)) return {};

    // Per head: softmax over the positions, then each position normalised across the tokens,
    // then the median filter; the heads are averaged.
    std::vector<double> matrix(std::size_t(tokens) * std::size_t(frames), 0.0);
    std::vector<double> weights(matrix.size());
    for (const auto& head : scores) {
        for (int t = 0; t < tokens; ++t) {
            const float* row = &head[std::size_t(t) * std::size_t(positions)];
            // Subtracting the row's largest score makes the biggest exponent zero, so exp() can't
            // overflow: scores 1000 and 999 become 1 and 0.368, then 0.731 and 0.269.
            double largest = -std::numeric_limits<double>::infinity();
            for (int p = 0; p < frames; ++p) largest = std::max(largest, double(row[p]));
            double sum = 0.0;
            for (int p = 0; p < frames; ++p) sum += weights[std::size_t(t) * std::size_t(frames) + std::size_t(p)] = std::exp(double(row[p]) - largest);
            for (int p = 0; p < frames; ++p) weights[std::size_t(t) * std::size_t(frames) + std::size_t(p)] /= sum;
        }
        for (int p = 0; p < frames; ++p) {
            double mean = 0.0;
            for (int t = 0; t < tokens; ++t) mean += weights[std::size_t(t) * std::size_t(frames) + std::size_t(p)];
            mean /= tokens;
            double variance = 0.0;
            for (int t = 0; t < tokens; ++t) {
                const double d = weights[std::size_t(t) * std::size_t(frames) + std::size_t(p)] - mean;
                variance += d * d;
            }
            const double spread = std::sqrt(variance / tokens);
            for (int t = 0; t < tokens; ++t) {
                double& w = weights[std::size_t(t) * std::size_t(frames) + std::size_t(p)];
                w = (w - mean) / spread;
            }
        }
        const std::vector<double> filtered = medianFilter(weights, tokens, frames, kMedianWidth);
        for (std::size_t k = 0; k < matrix.size(); ++k) matrix[k] += filtered[k] / double(scores.size());
    }

    // The rows from the end of the start sequence to the text's last token, negated as costs.
    const int first = startLength, rows = tokens - 1 - startLength;
    std::vector<double> cost(std::size_t(rows) * std::size_t(frames));
    for (int r = 0; r < rows; ++r)
        for (int p = 0; p < frames; ++p)
            cost[std::size_t(r) * std::size_t(frames) + std::size_t(p)] = -matrix[std::size_t(first + r) * std::size_t(frames) + std::size_t(p)];
    const auto [rowPath, columnPath] = dtw(cost, rows, frames);

    std::vector<int> withEnd = textTokens;
    withEnd.push_back(endToken);
    std::vector<Word> words = splitToWordTokens(tokenizer, withEnd, endToken);
    if (words.size() <= 1) return {};
    std::vector<double> jumpTimes;
    // The path visits every row in turn, so this gives one time a row: rows 0, 1, 1, 2 with
    // columns 0, 0, 1, 2 give 0, 0 and 0.04 s.
    for (std::size_t k = 0; k < rowPath.size(); ++k)
        if (k == 0 || rowPath[k] != rowPath[k - 1]) jumpTimes.push_back(double(columnPath[k]) / kPositionsPerSecond);
    std::size_t boundary = 0;
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
        // Words of 2 and 1 tokens run from time 0 to time 2 and from time 2 to time 3. The last is
        // the end token's, which is why that token was appended.
        const std::size_t next = boundary + words[w].tokens.size();
        words[w].start = jumpTimes[std::min(boundary, jumpTimes.size() - 1)];
        words[w].end = jumpTimes[std::min(next, jumpTimes.size() - 1)];
        boundary = next;
    }
    words.pop_back();  // the end token
    return words;
}

}  // namespace WhisperAlignment
