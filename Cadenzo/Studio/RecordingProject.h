#pragma once

#include "Caption.h"
#include "ExportSettings.h"
#include "Framing.h"
#include "RecordingStep.h"

#include "Scripts/ScriptAlias.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One script turned into steps to record, with their takes, the framing, the export
// settings and the film's captions. A plain value: copied, never shared. Stored as
// <Projects>/<id>/project.json by ProjectStore.
struct RecordingProject {
    QUuid id;                                // also the name of its folder
    QString title;
    QList<RecordingStep> steps;              // recording order, which is the film's order
    QList<ScriptAlias> aliases;              // the script's spoken aliases
    std::optional<QUuid> scriptID;           // the script it was made from
    std::optional<QString> scriptText;       // the text the steps were last cut from
    std::optional<QStringList> splitBefore;  // the split keys of that cut
    QList<Caption> captions;                 // empty when none were made
    std::optional<QString> captionsMadeFrom; // selectedTakesSignature() of the captions' takes
    Framing framing;
    ExportSettings exportSettings;           // stored as "export"
    QDateTime createdAt;
    QDateTime updatedAt;                     // set by whoever changes the project

    // A new project with a fresh id, no script and `now` as both time stamps.
    static RecordingProject make(QString title, const QDateTime& now);

    // What the captions are made from: "v3|<autoTrim>|<padding>|" and, for every step with a
    // selected take, "<take id>:<trimIn>:<trimOut or -1.0>", the entries joined with ",".
    // Numbers are written in their shortest round-trip form with at least one decimal.
    QString selectedTakesSignature() const;

    // The project re-cut from `text` by `splitBefore` (see StepSplitter). A new step whose
    // text equals an old step's (first unused match, in order) takes over that step's id,
    // takes and selection. `removed` holds the takes of the old steps nobody took over; when
    // there are any, the captions are emptied. The caller deletes the removed takes' files
    // and saves.
    struct Resplit;
    Resplit resplit(const QString& text, const QStringList& splitBefore) const;

    // Replaces every number that is not finite with a usable one (a duration or start by 0,
    // a trim end by none, a framing centre or the padding by its default, caption times by
    // the caption's start or 0), so that one bad value cannot make every later save fail.
    // Returns whether anything was replaced.
    bool sanitizeNumbers();

    friend bool operator==(const RecordingProject& a, const RecordingProject& b);
};

struct RecordingProject::Resplit {
    RecordingProject project;
    QList<Take> removed;
};

// The shortest decimal text that reads back as the same 64-bit value, with at least one digit
// after the point ("0.3", "12.0", "-1.0"); far from 1 an exponent form ("1e-07").
QString shortestDecimal(double value);
