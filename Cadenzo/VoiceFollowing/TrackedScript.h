#pragma once

#include "ScriptToken.h"

#include <QList>
#include <QStringList>

// Where a script word sits in the prompter: its line (an index into the whole list of
// formatted lines) and its index among the words of that line.
struct WordPosition {
    int line = 0;
    int inLine = 0;
    friend bool operator==(const WordPosition&, const WordPosition&) = default;
};

// The script as the aligner follows it. Every token's `word` indexes `wordPositions` and
// never decreases along `tokens`; `cueTokenStarts` holds, for every line that opens a cue in
// line order, the number of tokens before that line.
struct TrackedScript {
    QList<ScriptToken> tokens;
    QList<WordPosition> wordPositions;
    QList<int> cueTokenStarts;
    // For every script word, what a reader says for it: the word as written, or for a word that
    // holds an alias's display text, the rest of the word and then the alias's spoken text.
    QStringList readAloud;

    friend bool operator==(const TrackedScript&, const TrackedScript&) = default;
};
