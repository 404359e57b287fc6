#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Which words of a recogniser's partial hypothesis are settled enough to report while a script
// is read. The search's last word is provisional: at the start of a spoken word it holds short
// guesses ("the", "a") that later frames replace, and such a guess matches many places of a
// script. So the last word is reported only once it has stayed the same (word and start frame)
// for a while, and a word that does not continue the script from the word before it (a skip, a
// re-read, or a wrong guess) only once the words after it show which it is; the utterance's final
// text is reported whole. Pure logic: frames are the recogniser's 10 ms frames.
class SteadyHypothesis {
public:
    struct Word {
        QString text;
        int startFrame = 0;
    };

    // Frames the last word must stay unchanged before it is reported.
    static constexpr int kSteadyFrames = 3;
    // How far ahead of the word before it a last word may stand in the script and still count
    // as read in order (a recogniser often drops a short word).
    static constexpr int kInOrderReach = 3;

    // `script`: the script's words in reading order, spelt as the recogniser spells them.
    explicit SteadyHypothesis(const QStringList& script = {});

    // A new utterance begins; `before` is the last word reported before it (empty: none).
    void startUtterance(const QString& before);
    // The open utterance's words, oldest first, after `frames` frames: the words to report.
    QStringList settled(const QList<Word>& words, int frames);

    // Whether `word` may follow `previous` when the script is read in order.
    bool continuesScript(const QString& previous, const QString& word) const;

private:
    QStringList m_script;
    QHash<QString, QList<int>> m_positions;  // word → its places in the script
    QString m_before;
    QString m_lastWord;  // the last word seen, its start frame, and the frame count when it appeared
    int m_lastStart = -1;
    int m_lastSeen = 0;
};
