#pragma once

#include "TextDirection.h"
#include "TextUnit.h"

#include <QList>
#include <QString>

// One wrapped line of script text as the prompter lays it out. Every line index that voice
// following stores or receives is an index into the prompter's whole list of lines,
// whatever the kind of the line.
struct FormattedLine {
    // `text` for a line of script words; `end` for the line that closes every layout and
    // carries no script words.
    enum class Kind { text, end };

    int id = 0;                          // index of the line in the laid-out list
    int paragraph = 0;                   // index of its source paragraph
    TextDirection direction = TextDirection::rtl;  // the paragraph's writing direction
    QList<TextUnit> units;               // the line's word units in reading order
    int firstUnit = 0;                   // index of the first unit among its paragraph's units
    Kind kind = Kind::text;

    // The units' texts (leading + core + trailing) joined by single spaces, without any
    // isolate marks; empty for a line without units.
    QString plainText() const;

    friend bool operator==(const FormattedLine&, const FormattedLine&) = default;
};
