/*
 * Follows a speaker through a script by keeping a cursor on the last script token reached, or -1
 * before the first. Each call of advance takes the newest spoken words and tries three ways in
 * turn: a local alignment in a window around the cursor, a stricter search of the text before that
 * window, and a single step on one exact word. The cursor, the time of the last match and the step
 * count carry over between calls, so calls must come in spoken order with times from one clock.
 */
#include "Aligner.h"

#include "TextCharacters.h"
#include "TokenIndex.h"

#include <algorithm>

namespace {

constexpr double kMatch = 0.75;
// A later cell must beat the best by this much, so rounding noise between equal scores cannot move
// the end of the alignment.
constexpr double kEndCellMargin = 1e-9;

// Direction codes of the trace-back matrix; bit 2 marks a cell whose pair is a match.
enum : unsigned char { kStop = 0, kDiagonal = 1, kUp = 2, kLeft = 3, kDirectionMask = 3, kMatchedBit = 4 };

}  // namespace

// The index has to be built from the member, because the parameter's contents have been moved away
// by then.
Aligner::Aligner(TrackedScript script) : m_script(std::move(script)), m_index(std::make_unique<TokenIndex>(m_script)) {}

Aligner::~Aligner() = default;

void Aligner::setCursor(int cursor) {
    // For an empty script the range is -1 to -1, so the cursor is -1 whatever was asked.
    m_cursor = std::clamp(cursor, -1, int(m_script.tokens.size()) - 1);
}

int Aligner::lineOfToken(int token) const {
    return token < 0 ? 0 : m_script.wordPositions[wordOf(token)].line;
}

Aligner::Result Aligner::resultAtCursor(bool moved) const {
    Result result;
    if (m_cursor >= 0) result.word = wordOf(m_cursor);
    result.moved = moved;
    return result;
}

Aligner::Result Aligner::advance(const QList<SpokenToken>& spoken, bool speaking, double now) {
    if (speaking) {
        if (!m_speakingSince) m_speakingSince = now;
    } else {
        m_speakingSince.reset();
    }

    QVarLengthArray<const SpokenToken*, 16> query;
    // Walking back from the newest word keeps fillers from using up the query length; the reversal
    // then restores spoken order. The pointers refer into spoken and hold only for this call.
    for (qsizetype k = spoken.size() - 1; k >= 0 && query.size() < m_queryLength; --k)
        if (!spoken[k].isFiller) query.push_back(&spoken[k]);
    std::reverse(query.begin(), query.end());
    const std::span<const SpokenToken* const> q(query.data(), query.size());

    const double sinceMatch = now - m_lastMatchTime;
    const int tokenCount = int(m_script.tokens.size());

    if (query.size() >= 2 && tokenCount > 0) {
        const int start = std::max(m_cursor - m_lookBehind, 0);
        int end = std::min(m_cursor + 1 + m_lookAhead, tokenCount);
        // After long speech without a match the window grows, first to the end of the cue holding
        // the next token, then one cue further. With cues starting at 0, 20 and 45 and the cursor
        // at 10, it reaches at least 20, later at least 45. When no such cue start is left, it
        // runs to the end of the script.
        if (speaking && m_speakingSince && now - *m_speakingSince > m_widenAfter && sinceMatch > m_widenAfter) {
            const int k = sinceMatch > 2 * m_widenAfter ? 1 : 0;
            int seen = 0;
            bool found = false;
            for (const int cueStart : m_script.cueTokenStarts) {
                if (cueStart <= m_cursor + 1) continue;
                if (seen++ == k) {
                    end = std::max(end, cueStart);
                    found = true;
                    break;
                }
            }
            if (!found) end = tokenCount;
        }

        if (const auto found = alignQuery(q, start, end)) {
            const int candidate = start + found->position;
            const int jump = candidate - m_cursor;
            // Two adjacent matches are enough near the cursor, but a jump of more than 15 tokens
            // needs three. A candidate more than one line back is refused here; only reanchor
            // moves the cursor backwards.
            const bool accepted = found->matched >= 2 && found->contiguous >= 2 && (jump <= 15 || found->matched >= 3)
                                  && lineOfToken(candidate) >= lineOfToken(m_cursor) - 1;
            if (accepted) {
                m_singleSteps = 0;
                m_lastMatchTime = now;
                // A match at or behind the cursor, as when a phrase is repeated, still counts as a
                // match for the timing but does not move the cursor back.
                if (candidate > m_cursor) {
                    m_cursor = candidate;
                    return resultAtCursor(true);
                }
                return resultAtCursor(false);
            }
        }
        if (const auto anchored = reanchor(q, start, now)) return *anchored;
    }

    // This is also tried with a single spoken word, which is too short for the alignment above.
    if (const auto stepped = stepToNextWord(q, now)) return *stepped;

    Result result = resultAtCursor(false);
    result.lost = speaking && sinceMatch > m_lostAfter;
    return result;
}

// Smith-Waterman local alignment with spoken words as rows and the script tokens of the half-open
// window as columns. The position returned is relative to windowStart. The score rows and
// directions are members overwritten by the next call, so the result holds plain numbers only.
std::optional<Aligner::Alignment> Aligner::alignQuery(std::span<const SpokenToken* const> query, int windowStart,
                                                      int windowEnd) {
    const int m = int(query.size());
    const int n = windowEnd - windowStart;
    if (n <= 0 || m == 0) return std::nullopt;

    QVarLengthArray<TokenIndex::Probe, 8> probes;
    for (const SpokenToken* token : query) probes.push_back(m_index->probe(*token));

    // Scores are kept for two rows only; a cell's score is above zero exactly when its
    // direction is not kStop, which is all the trace back needs.
    m_directions.resize(size_t(m) * size_t(n));
    m_rowAbove.assign(size_t(n) + 1, 0.0);
    m_row.assign(size_t(n) + 1, 0.0);
    m_similarityRow.resize(size_t(n));
    QVarLengthArray<double, 64> skipCost(n);
    for (int j = 0; j < n; ++j) skipCost[j] = m_index->skippable(windowStart + j) ? 0.2 : 1.0;

    for (int i = 1; i <= m; ++i) {
        m_index->similarities(probes[i - 1], windowStart, windowEnd, m_similarityRow.data());
        unsigned char* directions = m_directions.data() + size_t(i - 1) * size_t(n);
        const double* above = m_rowAbove.data();
        double* row = m_row.data();
        row[0] = 0.0;
        for (int j = 1; j <= n; ++j) {
            const double s = m_similarityRow[j - 1];
            const bool isMatch = s >= kMatch;
            // A pair of similarity 1 adds 2, one at the 0.75 threshold adds 1.25, and a mismatch
            // takes 1 away. Two exact matches around one ordinary skipped script token score 2 - 1
            // + 2 = 3.
            const double diagonal = above[j - 1] + (isMatch ? 3 * s - 1 : -1.0);
            const double up = above[j] - 0.7;
            const double left = row[j - 1] - skipCost[j - 1];
            const double h = std::max(std::max(0.0, diagonal), std::max(up, left));
            // Exact comparison works because h is a copy of one of these values. On a tie the
            // diagonal wins, pairing words instead of skipping them.
            unsigned char direction = h == 0 ? kStop : h == diagonal ? kDiagonal : h == up ? kUp : kLeft;
            if (isMatch) direction |= kMatchedBit;
            directions[j - 1] = direction;
            row[j] = h;
        }
        std::swap(m_rowAbove, m_row);
    }
    // Now m_rowAbove holds row m and m_row holds row m − 1.

    double best = 0;
    // The alignment may end on the last spoken word or the one before it, so a misheard or
    // unfinished last word does not spoil it. Equal scores go to the last word and the leftmost
    // column.
    int endRow = 0, endColumn = 0;
    for (int j = 1; j <= n; ++j) {
        if (m_rowAbove[j] > best + kEndCellMargin) {
            best = m_rowAbove[j];
            endRow = m;
            endColumn = j;
        }
    }
    if (m > 1) {
        for (int j = 1; j <= n; ++j) {
            if (m_row[j] > best + kEndCellMargin) {
                best = m_row[j];
                endRow = m - 1;
                endColumn = j;
            }
        }
    }
    if (!(best > 0)) return std::nullopt;

    int i = endRow, j = endColumn;
    // Stays true until the walk back meets a mismatch, a skipped spoken word or a script token
    // that is not skippable, so contiguous counts only the matches nearest the end.
    bool run = true;
    int matched = 0, contiguous = 0, position = -1;
    while (i >= 1 && j >= 1) {
        const unsigned char cell = m_directions[size_t(i - 1) * size_t(n) + size_t(j - 1)];
        const unsigned char direction = cell & kDirectionMask;
        if (direction == kStop) break;
        if (direction == kDiagonal) {
            if (cell & kMatchedBit) {
                ++matched;
                // The walk runs backwards, so the first match met is the furthest one in the
                // script.
                if (position < 0) position = j;
                if (run) ++contiguous;
            } else {
                run = false;
            }
            --i;
            --j;
        } else if (direction == kLeft) {
            if (!m_index->skippable(windowStart + j - 1)) run = false;
            --j;
        } else {
            run = false;
            --i;
        }
    }
    if (matched == 0) return std::nullopt;
    return Alignment{position - 1, matched, contiguous};
}

// Finds a speaker who has gone back beyond the window. It asks for four matches, the last three
// contiguous, because a longer stretch of text offers more chance likenesses.
std::optional<Aligner::Result> Aligner::reanchor(std::span<const SpokenToken* const> query, int windowStart, double now) {
    if (query.size() < 4 || windowStart < 1) return std::nullopt;
    const auto found = alignQuery(query, 0, std::min(windowStart, int(m_script.tokens.size())));
    if (!found || found->matched < 4 || found->contiguous < 3) return std::nullopt;
    // The search started at token 0, so this position is already an index into the script.
    m_cursor = found->position;
    m_lastMatchTime = now;
    return resultAtCursor(true);
}

std::optional<Aligner::Result> Aligner::stepToNextWord(std::span<const SpokenToken* const> query, double now) {
    // One such step is allowed until an accepted alignment sets the count back to zero, so chance
    // hits on single words cannot carry the cursor along.
    if (!m_stepsOnNextWord || m_singleSteps != 0 || query.empty()) return std::nullopt;
    const int next = m_cursor + 1;
    if (next < 0 || next >= int(m_script.tokens.size())) return std::nullopt;
    const ScriptToken& token = m_script.tokens[next];
    // The newest spoken word must score a full 1.0 against the next token, and tokens under three
    // characters are too common to tell anything alone.
    if (TextCharacters::characterCount(token.loose) < 3 || tokenSimilarity(token, *query.back()) != 1.0) return std::nullopt;
    m_cursor = next;
    m_singleSteps += 1;
    m_lastMatchTime = now;
    return resultAtCursor(true);
}
