#pragma once

#include "Caption.h"
#include "TimedWord.h"

#include "Scripts/ScriptAlias.h"
#include "VoiceFollowing/ScriptToken.h"
#include "VoiceFollowing/SpokenToken.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Turns the words the recogniser heard in a film into the film's captions. A caption shows the
// script's own words, written as the script writes them, wherever the heard words can be
// matched to the script; a heard word that matches nothing is shown as heard and its caption is
// flagged for review. Words are grouped into captions of at most about 20 characters and
// 3.2 seconds, each laid out in lines of at most 20 characters with directional isolates around
// runs of the other direction.
//
// Pure functions of their arguments: no state, any thread. The alignment compares every heard
// token with every script token, which for an hour-long film is a large table, so callers on the
// interface thread use buildInBackground().
namespace CaptionBuilder {

// One word of the caption track being built.
struct Item {
    QString text;
    double start = 0;
    double end = 0;
    bool said = false;  // the recogniser's word: no script word could stand for it

    friend bool operator==(const Item&, const Item&) = default;
};

inline constexpr int kLineCharacters = 20;
inline constexpr int kScriptLineCharacters = 32;
inline constexpr double kJoinGap = 0.45;
inline constexpr double kLongestCaption = 3.2;
inline constexpr double kEndPadding = 0.25;
inline constexpr double kShortestCaption = 0.3;
inline constexpr double kCaptionGap = 0.04;

// The captions of `words` (on the film's time line, in time order) against `script` (script text
// with markup, the steps' texts joined with line feeds) and its spoken aliases, in time order.
// No words give no captions.
QList<Caption> build(const QString& script, const QList<ScriptAlias>& aliases, const QList<TimedWord>& words);

// build() on the shared thread pool, handed back on the calling thread.
QCoro::Task<QList<Caption>> buildInBackground(QString script, QList<ScriptAlias> aliases, QList<TimedWord> words);

// The display lines of a caption's text: laid out at 20 characters a line (right to left where
// nothing decides), each line its units joined by blanks, a unit against the line's direction
// inside a directional isolate. A blank text gives no line.
QStringList captionLines(const QString& text);

// --- the steps of build(), exposed for their tests ---

// One heard word without isolates or direction marks, cut at spaces; its time shared among
// the pieces by their character counts. Nothing left: no word.
QList<TimedWord> splitWords(const TimedWord& word);

// The matched pairs (spoken index, script index), ascending, of a global alignment of all
// spoken tokens with a prefix of the script tokens.
std::vector<std::pair<int, int>> align(const QList<SpokenToken>& spoken, const QList<ScriptToken>& script);

// The sound key of words: the first key of each word's spoken form, as a sound, shin as samekh.
QString soundKey(const QStringList& words);
// Whether two runs of words sound alike by the longest common run of their sound keys.
bool soundsAlike(const QStringList& heard, const QStringList& written);

// Groups items into captions' worth (before the one-word fix).
QList<QList<Item>> group(const QList<Item>& items);
// Moves the last word of a long group onto a lone word that follows it closely.
void fixLoneWords(QList<QList<Item>>& groups);
// One caption from a group of items; a fresh id.
Caption caption(const QList<Item>& items);
// Ends cut to 3.2 s and to just before the next caption, then raised to at least 0.3 s.
QList<Caption> settleTimes(QList<Caption> captions);

}  // namespace CaptionBuilder
