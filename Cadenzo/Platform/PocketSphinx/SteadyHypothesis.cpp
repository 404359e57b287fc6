#include "SteadyHypothesis.h"

SteadyHypothesis::SteadyHypothesis(const QStringList& script) : m_script(script) {
    for (int k = 0; k < int(script.size()); ++k) m_positions[script[k]].append(k);
}

void SteadyHypothesis::startUtterance(const QString& before) {
    m_before = before;
    m_lastWord.clear();
    m_lastStart = -1;
    m_lastSeen = 0;
}

bool SteadyHypothesis::continuesScript(const QString& previous, const QString& word) const {
    if (previous.isEmpty() || m_script.isEmpty()) return true;
    const auto places = m_positions.constFind(previous);
    if (places == m_positions.constEnd()) return false;
    for (const int at : *places)
        for (int k = at + 1; k <= at + kInOrderReach && k < int(m_script.size()); ++k)
            if (m_script[k] == word) return true;
    return false;
}

QStringList SteadyHypothesis::settled(const QList<Word>& words, int frames) {
    QStringList out;
    for (const Word& word : words) out << word.text;
    if (words.isEmpty()) return out;
    const Word& last = words.back();
    if (last.text != m_lastWord || last.startFrame != m_lastStart) {
        m_lastWord = last.text;
        m_lastStart = last.startFrame;
        m_lastSeen = frames;
    }
    if (frames - m_lastSeen < kSteadyFrames) out.removeLast();
    // A word out of the script's order stands once the word after it continues the script from
    // it (the reader went elsewhere) or from the word before it (one word misheard), or once two
    // words follow it.
    for (qsizetype k = 0; k < out.size(); ++k) {
        const QString& previous = k > 0 ? out[k - 1] : m_before;
        if (continuesScript(previous, out[k])) continue;
        const bool confirmed = k + 2 < out.size() ||
                               (k + 1 < out.size() &&
                                (continuesScript(out[k], out[k + 1]) || continuesScript(previous, out[k + 1])));
        if (!confirmed) {
            out.erase(out.begin() + k, out.end());
            break;
        }
    }
    return out;
}
