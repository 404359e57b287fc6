#pragma once

#include "Take.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One stretch of the script, recorded as takes and placed in the film in step order.
struct RecordingStep {
    QUuid id;
    QString title;                        // cue name of its first sentence, or "Step n"
    QString text;                         // the script text it covers
    QList<Take> takes;                    // oldest first
    std::optional<QUuid> selectedTakeID;  // none: the default choice of selectedTake()

    // A new step with a fresh id, no takes and no selection.
    static RecordingStep make(QString title, QString text);

    // The take that counts for the film: the first take with the selected id; when there is
    // none (no selection, or the selected take is gone) the last take; none without takes.
    // The pointer is into `takes` and lives as long as the step is unchanged.
    const Take* selectedTake() const;

    friend bool operator==(const RecordingStep& a, const RecordingStep& b);
};
