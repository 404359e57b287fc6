/*
 * Filters recognised words against a script, keeping those that fit its reading order or a place
 * found elsewhere in it. settled() handles growing partial results and works on a copy of the
 * place; finished() handles the final words and moves the stored place on. startUtterance()
 * forgets the last word's timing but keeps the place.
 */
#include "SteadyHypothesis.h"

namespace {

// A short word says little about where it was said: it occurs all over a script.
bool isShort(const QString& word) { return word.size() <= 3; }

}  // namespace

SteadyHypothesis::SteadyHypothesis(const QStringList& script) : m_script(script) {
    for (int k = 0; k < int(script.size()); ++k) m_positions[script[k]].append(k);
}

void SteadyHypothesis::startUtterance() {
    m_lastWord.clear();
    m_lastStart = -1;
    m_lastSeen = 0;
}

// Searches only the kInOrderReach words after `place`; from -1 the search starts at the first
// word.
int SteadyHypothesis::nextPlace(const QString& word, int place) const {
    for (int k = place + 1; k <= place + kInOrderReach && k < int(m_script.size()); ++k)
        if (k >= 0 && m_script[k] == word) return k;
    return -1;
}

// Gives -2 when more words are needed to decide and -1 when no place fits. Two short words in a
// row need a third to confirm them. Positions are stored in ascending order, so the earliest match
// wins.
int SteadyHypothesis::relocation(const QStringList& words, qsizetype from) const {
    if (from + 1 >= words.size()) return -2;
    const bool weak = isShort(words[from]) && isShort(words[from + 1]);
    if (weak && from + 2 >= words.size()) return -2;
    for (const int at : m_positions.value(words[from])) {
        const int second = nextPlace(words[from + 1], at);
        if (second < 0) continue;
        if (weak && nextPlace(words[from + 2], second) < 0) continue;
        return at;
    }
    return -1;
}

QStringList SteadyHypothesis::standing(const QStringList& words, bool open, int* place) const {
    if (m_script.isEmpty()) return words;
    QStringList out;
    int at = *place;
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QString& word = words[k];
        if (const int next = nextPlace(word, at); next >= 0) {
            out << word;
            at = next;
            continue;
        }
        const int moved = relocation(words, k);
        if (moved >= 0) {
            out << word;
            at = moved;
            continue;
        }
        // One word misheard between words read in order stands; the place stays.
        if (k + 1 < words.size() && nextPlace(words[k + 1], at) >= 0) {
            out << word;
            continue;
        }
        // Once the words are final, a doubtful one is dropped and the loop goes on.
        if (open) break;  // in doubt: wait for the words after it
    }
    *place = at;
    return out;
}

QStringList SteadyHypothesis::settled(const QList<Word>& words, int frames) {
    QStringList texts;
    for (const Word& word : words) texts << word.text;
    if (words.isEmpty()) return texts;
    const Word& last = words.back();
    // A changed text or start frame restarts the wait; the last word is held back until it has
    // stood for kSteadyFrames.
    if (last.text != m_lastWord || last.startFrame != m_lastStart) {
        m_lastWord = last.text;
        m_lastStart = last.startFrame;
        m_lastSeen = frames;
    }
    if (frames - m_lastSeen < kSteadyFrames) texts.removeLast();
    int place = m_place;
    return standing(texts, true, &place);
}

QStringList SteadyHypothesis::finished(const QStringList& words) {
    return standing(words, false, &m_place);
}
