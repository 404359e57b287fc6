#pragma once

#include "Studio/RecordingStep.h"
#include "Studio/StudioModel.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the step list shows of a step and offers in its menu, as plain functions.
namespace StepListContent {

// A split item shows at most this many characters of the sentence it cuts before.
inline constexpr int kSplitTitleLength = 40;

// The step's text as the row previews it: its paragraphs without cue headings and slide
// markers, spoken forms by their display text, joined with single spaces.
QString preview(const QString& stepText);
// "1", "2", ...: the row's number for the step at 0-based `index`.
QString number(int index);
// The localised take count.
QString takes(int count);
bool hasStarredTake(const RecordingStep& step);

// One possible cut of a step: before its sentence `sentence` (from 1), titled with the
// sentence's beginning as written: a longer sentence ends with its last whole word that fits,
// followed by an ellipsis.
struct SplitItem {
    QString title;
    int sentence = 0;
    friend bool operator==(const SplitItem&, const SplitItem&) = default;
};
// Line breaks read as blanks; one item for every sentence from the second on.
QList<SplitItem> splitItems(const QString& stepText);

// The context menu of the step at `index`. Merge, split and re-split change steps only while
// the studio is idle, so outside idle the menu is still offered with all three disabled.
struct Menu {
    bool mergeEnabled = false;   // there is a next step to merge with
    bool splitEnabled = false;   // the step has at least two sentences
    QList<SplitItem> splits;
    bool resplitEnabled = false;
    friend bool operator==(const Menu&, const Menu&) = default;
};
Menu menu(const QList<RecordingStep>& steps, int index, const StudioModel::Phase& phase);

// The split keys that cut the script into steps of about 35 words.
QStringList resplitKeys(const QString& scriptText);

}  // namespace StepListContent
