#pragma once

#include "Scripts/FormattedLine.h"
#include "Scripts/TextDirection.h"
#include "Scripts/TextUnit.h"

#include <QList>
#include <QString>
#include <QStringList>

// Wrapping script text into formatted lines of a width in characters. Pure functions: they hold
// no state and may run on any thread.
//
// Breaks are chosen for the whole paragraph at once (not by greedy filling): the layout with the
// smallest total cost wins, which keeps lines even, avoids lines of a single word and prefers
// breaks after punctuation.

// Lays out each paragraph in order. Each paragraph's direction is detected from its first
// letter; `direction` serves paragraphs without letters. A paragraph that gives no line still
// uses up its index.
QList<FormattedLine> layoutLines(const QStringList& paragraphs, int maxChars, TextDirection direction);

// Splits `text` into paragraphs at every line break (LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029),
// trims space separators and tabs from both ends of each, drops the empty ones and lays out the
// rest at `width` characters.
QList<FormattedLine> layoutLines(QStringView text, int width, TextDirection direction);

// The units of one paragraph broken into lines, in reading order; empty for no units. A unit
// longer than `maxChars` made of several joined words is split into its words first; a single
// word stays whole, on a line of its own if need be.
QList<QList<TextUnit>> wrapUnits(const QList<TextUnit>& units, int maxChars);

// The line as it is shown: words of the script opposite to the line's direction sit inside a
// directional isolate (U+2066 in a right-to-left line, U+2067 in a left-to-right one, closed by
// U+2069), their leading and trailing punctuation outside it.
QString displayText(const FormattedLine& line);

// The last line that starts at or before unit `unit` of paragraph `paragraph` (or belongs to an
// earlier paragraph); 0 when none does. Finds the line to keep in view after a rewrap.
int lineIndex(const QList<FormattedLine>& lines, int paragraph, int unit);
