#pragma once

#include "Studio/Caption.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What the caption editor works out from the project's captions.
namespace CaptionEditorContent {

// The first caption (in stored order) whose interval holds `now`: start at or before it,
// end after it.
std::optional<QUuid> currentCaptionID(const QList<Caption>& captions, double now);
// The captions flagged for review.
int reviewCount(const QList<Caption>& captions);
// A row's time: minutes, seconds and milliseconds of the subtitle time ("01:15.500"); the
// hours are left out.
QString timeLabel(double seconds);
// The text an edit starts from: the lines without their directional isolates, joined with
// one blank.
QString editDraft(const Caption& caption);

}  // namespace CaptionEditorContent
