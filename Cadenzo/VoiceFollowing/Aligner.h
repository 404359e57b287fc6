#pragma once

#include "ScriptToken.h"
#include "SpokenToken.h"
#include "TrackedScript.h"

#include "Scripts/FormattedLine.h"
#include "Scripts/ScriptAlias.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class TokenIndex;

// The cursor into a tracked script: on every transcript update it finds the script word being
// read by a local alignment of the newest spoken words against a window around the cursor,
// falls back to re-anchoring earlier in the script and to a single step onto the next word,
// and otherwise keeps its place and says whether the reader counts as lost. Main thread only.
// The token builders and the similarity it compares with are its static members.
class Aligner {
public:
    // Display text → spoken text of the script's aliases; the display texts in their canonical
    // composition (NFC), under which they are looked for in the script's words.
    using AliasMap = QHash<QString, QString>;

    struct Result {
        std::optional<int> word;  // index into script().wordPositions of the word being read
        bool lost = false;
        bool moved = false;
        friend bool operator==(const Result&, const Result&) = default;
    };

    struct Alignment {
        int position = 0;    // window index of the script token aligned with the newest matched spoken word
        int matched = 0;     // matched pairs on the path
        int contiguous = 0;  // matched pairs in the unbroken run at the path's end
        friend bool operator==(const Alignment&, const Alignment&) = default;
    };

    explicit Aligner(TrackedScript script);
    ~Aligner();
    Aligner(const Aligner&) = delete;
    Aligner& operator=(const Aligner&) = delete;

    // One step with the spoken tokens of the newest transcript (oldest first, fillers included).
    Result advance(const QList<SpokenToken>& spoken, bool speaking, double now);

    // The steps advance() is made of. The window is script().tokens[windowStart, windowEnd).
    std::optional<Alignment> alignQuery(std::span<const SpokenToken* const> query, int windowStart, int windowEnd);
    std::optional<Result> reanchor(std::span<const SpokenToken* const> query, int windowStart, double now);
    std::optional<Result> stepToNextWord(std::span<const SpokenToken* const> query, double now);

    const TrackedScript& script() const { return m_script; }
    int cursor() const { return m_cursor; }
    // Moves the cursor to a token (−1 = no position); a value outside the tokens is clamped.
    void setCursor(int cursor);
    double lostAfter() const { return m_lostAfter; }
    void setLostAfter(double seconds) { m_lostAfter = seconds; }
    double lastMatchTime() const { return m_lastMatchTime; }
    std::optional<double> speakingSince() const { return m_speakingSince; }
    int singleSteps() const { return m_singleSteps; }
    bool stepsOnNextWord() const { return m_stepsOnNextWord; }
    int queryLength() const { return m_queryLength; }
    int lookBehind() const { return m_lookBehind; }
    int lookAhead() const { return m_lookAhead; }
    double widenAfter() const { return m_widenAfter; }

    // --- tokens ---

    // The ten spoken words never used to search the script, in normalised form.
    static const QSet<QString>& fillerWords();
    // The tokens of the prompter's lines; `cueLines` are the indices of the lines that open cues.
    static TrackedScript buildTrackedScript(const QList<FormattedLine>& lines, const QList<int>& cueLines,
                                            const QList<ScriptAlias>& aliases);
    // Display text → spoken text, the first alias winning among equal display texts.
    static AliasMap aliasMap(const QList<ScriptAlias>& aliases);
    static QList<ScriptToken> scriptTokens(const QString& word, int index, const AliasMap& aliases);
    static QList<SpokenToken> spokenTokens(QStringView transcript);
    // Tokens of recognised words, each with the index of the word its first piece came from;
    // a number phrase may span words.
    static QList<std::pair<SpokenToken, int>> spokenTokens(const QStringList& words);
    static QStringList soundKeys(const QStringList& keys);
    static QStringList alikeKeys(const QStringList& keys);
    // A score from 0 to 1; 0.75 and above counts as a match.
    static double tokenSimilarity(const ScriptToken& script, const SpokenToken& spoken);

private:
    int wordOf(int token) const { return m_script.tokens[token].word; }
    int lineOfToken(int token) const;
    Result resultAtCursor(bool moved) const;

    TrackedScript m_script;
    int m_cursor = -1;
    double m_lastMatchTime = 0;
    std::optional<double> m_speakingSince;
    int m_singleSteps = 0;
    bool m_stepsOnNextWord = true;
    int m_queryLength = 8;
    int m_lookBehind = 5;
    int m_lookAhead = 40;
    double m_widenAfter = 3.0;
    double m_lostAfter = 1.5;

    // The script's comparable forms, interned once, and storage reused by every alignment.
    std::unique_ptr<TokenIndex> m_index;
    std::vector<double> m_rowAbove, m_row, m_similarityRow;
    std::vector<unsigned char> m_directions;
};
