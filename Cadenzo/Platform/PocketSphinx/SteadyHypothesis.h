#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Which recognised words to report while a script is read. The words are followed through the
// script: a word the reader says next stands at once, within a few words of the place the words
// before it reached. One of the last words of a result that stands anywhere else (a skip, a
// re-read, or a wrong guess of the search) stands only once the words after it continue the
// script from it (the last word of a partial result, itself a guess, confirms nothing; a return
// far back needs one word more); when they continue from the place reached instead it was
// misheard and goes (together with the next word it may read on from a place just ahead, where
// a follower would go: then it waits for a third word). Until the words tell, a partial result
// holds it back, and a finished utterance leaves it out. Such guesses are mostly short
// words ("the", "a", "of") that occur many times in a script, and a cursor that took them would
// jump ahead to the next place they occur and back. The search's last word is provisional too:
// it is reported once it has stayed the same (word and start frame) for a few frames.
// Pure logic: frames are the recogniser's 10 ms frames.
class SteadyHypothesis {
public:
    struct Word {
        QString text;
        int startFrame = 0;
    };

    // Frames the last word must stay unchanged before it is reported.
    static constexpr int kSteadyFrames = 3;
    // How far past the place reached a word may stand in the script and still count as read in
    // order (a recogniser often drops a short word). A word of an open utterance that passes a
    // long word needs the next word to go on from it, and a word that confirms the place of the
    // one before it may pass only short words: a recogniser seldom drops a long one.
    static constexpr int kInOrderReach = 3;
    // How far ahead two words read in order can take a follower's place on their own.
    static constexpr int kPairReach = 15;
    // A return further back than this many words is a rare thing for a reader, and a chance
    // likeness of a few words somewhere far behind is not: it needs one word more to stand.
    static constexpr int kFarBack = 30;
    // A return of no more than this many words lands where a follower has only just been and
    // takes as its own place. It needs one word more too; and one more again when its words
    // after the first also read on from just ahead to a follower that compares words by their
    // letters ("each tonne of ammonia" after "close", before "to 2.4 tonnes of": a follower
    // would take "tonne of" there until "releases" shows the return).
    static constexpr int kNearBack = 6;

    // `script`: the script's words in reading order, spelt as the recogniser spells them.
    explicit SteadyHypothesis(const QStringList& script = {});

    // A new utterance begins; the place reached in the script stays.
    void startUtterance();
    // The open utterance's words, oldest first, after `frames` frames: the words to report.
    QStringList settled(const QList<Word>& words, int frames);
    // The words of an utterance that has ended: the words to report. The place reached moves on.
    QStringList finished(const QStringList& words);

    // The script index of the last word reported in order; −1 before any.
    int place() const { return m_place; }

private:
    // The words that stand, and the place they reach. An open utterance stops at the first word
    // still in doubt; a finished one leaves such words out. `lastIsGuess`: the last word is the
    // search's current guess, which confirms nothing.
    QStringList standing(const QStringList& words, bool lastIsGuess, bool open, int* place) const;
    // Which script words a word read in order may pass.
    enum class Passing { any, shortWords };
    // The place of `word` just after `place` (within reach, passing only the words allowed), or −1.
    int nextPlace(const QString& word, int place, Passing passing = Passing::any) const;
    // Where the words from `from` up to `end` show the reader to be: the place of words[from]
    // nearest to `place` from which the words after it continue the script (one of them when
    // both words are long and found once in the script, else two), or −1; −2 when the words do
    // not go far enough yet to tell. A place behind `place` is not taken when one of the long
    // words after it also reads on in order from `place`.
    int relocation(const QStringList& words, qsizetype from, qsizetype end, int place) const;
    // Whether `word` followed by `next` reads the script on from a place of its own a little
    // ahead of `place`, where a follower would take them to.
    bool readsOnAhead(const QString& word, const QString& next, int place) const;
    // The same for a follower that compares words by their letters and takes a plural for its
    // singular.
    bool readsOnAheadByLetters(const QString& word, const QString& next, int place) const;

    QStringList m_script;
    QHash<QString, QList<int>> m_positions;  // word → its places in the script
    int m_place = -1;
    QString m_lastWord;  // the last word seen, its start frame, and the frame count when it appeared
    int m_lastStart = -1;
    int m_lastSeen = 0;
};
