#pragma once

#include "Caption.h"

#include <QList>
#include <QString>

// The two caption documents written beside an exported film, produced in memory. Captions
// are written in the order and with the times given: nothing is sorted, merged or checked.
// Every line that reads right to left (its first strong letter, isolates ignored, is Hebrew
// or Arabic, or it has no letter at all) is preceded by U+200F so players start it from the
// right; the line itself is written unchanged.

// "HH:MM:SS<separator>mmm": the time clamped below at 0 (not-a-number counts as 0), to the
// nearest millisecond with halves away from zero; hours are not wrapped and print with as
// many digits as they need.
QString subtitleTimestamp(double seconds, const QString& separator);

// "WEBVTT", a blank line, then the cues ("start --> end" with "." and the lines), one blank
// line between cues, and a final line feed.
QString webVTT(const QList<Caption>& captions);

// The cues numbered from 1 ("start --> end" with ","), one blank line between cues, and a
// final line feed; no header.
QString srt(const QList<Caption>& captions);
