#pragma once

#include "RecordingStep.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Cuts a script into the steps of a recording project. The script's paragraphs are cut into
// sentences ("units"); a list of split keys says before which units a step begins. A key is
// either a unit's text (a step begins at every unit with exactly that text) or "## " and a
// cue name (a step begins at the unit carrying that cue). Texts compare as Unicode text
// (canonically equivalent texts are equal). Pure functions; no input makes them fail.
namespace StepSplitter {

// Speaking time is estimated at this many words a second.
inline constexpr double kWordsPerSecond = 2.3;
// The segment editor's speaking-time preset (69 words) and the step list's re-split (35).
inline constexpr double kEditorStepSeconds = 30.0;
inline constexpr double kStepListSeconds = 35.0 / 2.3;

// One sentence of the script.
struct Unit {
    QString text;                // with its closing punctuation
    bool endsParagraph = false;  // the last sentence of its paragraph
    std::optional<QString> cue;  // on a paragraph's first sentence: the cue that begins there

    friend bool operator==(const Unit& a, const Unit& b);
};

// The sentences of `text`: each ends after ".", "!", "?" or "…" and is trimmed of spaces and
// tabs (not line breaks); a rest without closing punctuation is kept when not blank.
QStringList sentences(QStringView text);

// The number of runs of characters that are not white space (line breaks are white space).
qsizetype wordCount(QStringView text);

// The units of a script with markup, from its paragraphs and cues; a cue names the first
// sentence of its first paragraph (the first cue of a paragraph wins).
QList<Unit> units(QStringView script);

// The keys that begin a step at this unit: its text, then "## " + its cue when it has one.
QStringList keys(const Unit& unit);

// Presets: a step per cue (after the first unit), a step per paragraph, and steps of about
// `seconds` of speaking each.
QStringList cueSplits(QStringView script);
QStringList paragraphSplits(QStringView script);
QStringList durationSplits(QStringView script, double seconds);

// 0, then every later index whose unit has one of its keys among `splitBefore`; empty for
// no units. Keys that match no unit are ignored.
QList<qsizetype> startIndices(const QList<Unit>& units, const QStringList& splitBefore);

// The step text of units [from, to): the unit texts, each followed (except the last) by a
// line break when it ends a paragraph, else by a blank.
QString joinedText(const QList<Unit>& units, qsizetype from, qsizetype to);

// New steps cut from the script: fresh ids, no takes; each titled with the cue of its first
// unit, else the localised "studio.step %lld" with its number from 1.
QList<RecordingStep> steps(QStringView script, const QStringList& splitBefore);

// Step `index` takes in the next step's text after a line break and loses its takes and
// selection; the next step goes. An index without a next step changes nothing.
QList<RecordingStep> merge(QList<RecordingStep> steps, qsizetype index);

// Step `index` is cut before its sentence `sentence` (line breaks read as blanks) into two
// new steps without takes: the first keeps the title, the second gets the title + " ·".
// Sentence 0, one past the last, or a bad step index changes nothing.
QList<RecordingStep> split(QList<RecordingStep> steps, qsizetype index, qsizetype sentence);

}  // namespace StepSplitter
