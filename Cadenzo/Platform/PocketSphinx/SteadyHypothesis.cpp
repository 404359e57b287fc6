#include "SteadyHypothesis.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A short word says little about where it was said: it occurs all over a script.
bool isShort(const QString& word) { return word.size() <= 3; }

// Whether a follower that compares words by their letters would take one for the other: the
// same word, or one with a plural ending ("tonne" and "tonnes").
bool alike(const QString& a, const QString& b) {
    if (a == b) return true;
    const QString& shorter = a.size() < b.size() ? a : b;
    const QString& longer = a.size() < b.size() ? b : a;
    return shorter.size() >= 4 && longer.size() - shorter.size() <= 2 && longer.startsWith(shorter);
}

}  // namespace

SteadyHypothesis::SteadyHypothesis(const QStringList& script) : m_script(script) {
    for (int k = 0; k < int(script.size()); ++k) m_positions[script[k]].append(k);
}

void SteadyHypothesis::startUtterance() {
    m_lastWord.clear();
    m_lastStart = -1;
    m_lastSeen = 0;
}

int SteadyHypothesis::nextPlace(const QString& word, int place, Passing passing) const {
    for (int k = place + 1; k <= place + kInOrderReach && k < int(m_script.size()); ++k) {
        if (k >= 0 && m_script[k] == word) return k;
        if (passing == Passing::shortWords && k >= 0 && !isShort(m_script[k])) break;
    }
    return -1;
}

int SteadyHypothesis::relocation(const QStringList& words, qsizetype from, qsizetype end, int place) const {
    // Two distinctive words in a row are enough; otherwise three; one more for a return far back
    // or only a few words back.
    const auto distinctive = [&](const QString& word) { return !isShort(word) && m_positions.value(word).size() <= 1; };
    const qsizetype base = from + 1 < end && distinctive(words[from]) && distinctive(words[from + 1]) ? 2 : 3;
    // Of the places the words continue from, the one nearest the place reached; a nearer place
    // the words do not reach far enough to tell yet leaves it open.
    int best = -1, open = -1;
    for (const int at : m_positions.value(words[from])) {
        const bool nearBack = at < place && place - at <= kNearBack;
        // The return's words after its first, as a follower that compares letters would read them.
        const bool alsoAhead =
            nearBack && from + 2 < words.size() && readsOnAheadByLetters(words[from + 1], words[from + 2], place);
        const qsizetype needed = base + (place - at > kFarBack || nearBack ? 1 : 0) + (alsoAhead ? 1 : 0);
        if (from + needed > end) {
            if (open < 0 || std::abs(at - place) < std::abs(open - place)) open = at;
            continue;
        }
        int reached = at;
        qsizetype k = from + 1;
        for (; k < from + needed; ++k) {
            reached = nextPlace(words[k], reached, Passing::shortWords);
            if (reached < 0) break;
        }
        if (k < from + needed) continue;
        // A return whose confirming long word also reads on in order from the place reached is
        // more likely words misheard before that word ("keeps the notebook" heard as "had a
        // notebook", with "a notebook" read long before).
        if (at < place) {
            bool inOrderToo = false;
            for (qsizetype j = from + 1; j < from + needed && !inOrderToo; ++j)
                inOrderToo = !isShort(words[j]) && nextPlace(words[j], place) >= 0;
            if (inOrderToo) continue;
        }
        if (best < 0 || std::abs(at - place) < std::abs(best - place)) best = at;
    }
    if (open >= 0 && (best < 0 || std::abs(open - place) < std::abs(best - place))) return -2;
    return best;
}

bool SteadyHypothesis::readsOnAheadByLetters(const QString& word, const QString& next, int place) const {
    const int last = std::min(place + kPairReach, int(m_script.size()) - 1);
    for (int at = place + 1; at <= last; ++at) {
        if (!alike(m_script[at], word)) continue;
        for (int k = at + 1; k <= at + kInOrderReach && k <= last; ++k)
            if (alike(m_script[k], next)) return true;
    }
    return false;
}

bool SteadyHypothesis::readsOnAhead(const QString& word, const QString& next, int place) const {
    for (const int at : m_positions.value(word))
        if (at > place && at <= place + kPairReach && nextPlace(next, at) >= 0) return true;
    return false;
}

QStringList SteadyHypothesis::standing(const QStringList& words, bool lastIsGuess, bool open, int* place) const {
    if (m_script.isEmpty()) return words;
    QStringList out;
    int at = *place;
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QString& word = words[k];
        // In an open utterance a word read in order past a long word stands only once the word
        // after it goes on from it: the search guesses a short word it will find just ahead
        // ("the" after "speculative", two long words before it) well before the long words in
        // between are heard, and the word after such a guess is often a guess too ("the code").
        int next = nextPlace(word, at, Passing::shortWords);
        if (next < 0) {
            const int past = nextPlace(word, at);
            if (past >= 0 && (!open || (k + 1 < words.size() && nextPlace(words[k + 1], past) >= 0))) next = past;
        }
        if (next >= 0) {
            out << word;
            at = next;
            continue;
        }
        // The last word of an open utterance is still a guess: it confirms nothing.
        const int moved = relocation(words, k, lastIsGuess ? words.size() - 1 : words.size(), at);
        if (moved >= 0) {
            out << word;
            at = moved;
            continue;
        }
        // A word misheard between words read in order goes; the place stays. A follower would
        // look for it in the script, and the next place it occurs may be just ahead ("all the
        // in" heard for an aside before "In 1909 the", with "in" again ten words on). Unless it
        // reads on with the next word from a place just ahead: that waits for a word to tell.
        if (k + 1 < words.size() && nextPlace(words[k + 1], at) >= 0) {
            if (open && moved == -2 && readsOnAhead(word, words[k + 1], at)) break;
            continue;
        }
        // In doubt: an open utterance waits for the words that can tell; a word whose next words
        // continue neither from it nor from the place goes.
        if (open && moved == -2) break;
    }
    *place = at;
    return out;
}

QStringList SteadyHypothesis::settled(const QList<Word>& words, int frames) {
    QStringList texts;
    for (const Word& word : words) texts << word.text;
    if (words.isEmpty()) return texts;
    const Word& last = words.back();
    if (last.text != m_lastWord || last.startFrame != m_lastStart) {
        m_lastWord = last.text;
        m_lastStart = last.startFrame;
        m_lastSeen = frames;
    }
    // The last word is a guess until it has stayed; without it, the words before it are older.
    const bool steady = frames - m_lastSeen >= kSteadyFrames;
    if (!steady) texts.removeLast();
    int place = m_place;
    return standing(texts, steady, true, &place);
}

QStringList SteadyHypothesis::finished(const QStringList& words) {
    return standing(words, false, false, &m_place);
}
